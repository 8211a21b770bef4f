// Checkout of a local branch, prepared and then performed. Git commands:
//   rev-parse --verify <full ref name>   the target still at the listed commit (read-only)
//   worktree list --porcelain -z         who else has the target checked out (read-only)
//   stash push [--include-untracked] -m "Vell-checkout-<UUID> | ..."   the stash resolution; patterns
//                                        are not literal here, but no pathspec is passed
//   stash list --format=... -z           finds that stash again by its token, also after a failed or
//                                        stopped push, with a token that is never stopped
//   restore --source=<HEAD> --staged --worktree, paths on standard input   the discard resolution;
//                                        never run over an untracked or ignored path it would replace
//   rev-parse --git-path HEAD.lock ...   where HEAD's and the branch's locks would be (read-only,
//                                        ref_locks.cpp): held by another program, the switch
//                                        would fail only after the changes were stashed or discarded
//   switch --no-guess --no-overwrite-ignore -- <name>   the switch; git refuses to overwrite local
//                                        files, ignored ones included
// plus the captures and the idle guard (working_state.cpp), before and after every step that changes
// something: nothing is retried, and every difference stops the operation. The checkout's own stash
// is never applied or dropped here; once it exists, every failure names it.
#include <algorithm>
#include <exception>
#include <set>
#include <type_traits>

#include "core/git/gated.hpp"
#include "core/git/git_arguments.hpp"
#include "core/git/git_core.hpp"
#include "core/git/messages.hpp"
#include "core/git/path_sets.hpp"
#include "core/git/stash.hpp"
#include "core/model/error.hpp"
#include "core/model/git_parser.hpp"
#include "core/model/ref_names.hpp"
#include "core/platform/crypto.hpp"
#include "core/platform/paths.hpp"

namespace vell {

namespace {

namespace messages = detail::messages;

constexpr double kStashPushTimeout = 180.0;
constexpr double kRestoreTimeout = 120.0;
constexpr double kSwitchTimeout = 120.0;
constexpr std::string_view kTokenPrefix = "Vell-checkout-";

// A capture later in the operation: the root check first, as every capture makes it.
WorkingState capture(const detail::CheckedRoot& root) {
  return detail::workingState(detail::validate(root, std::nullopt));
}

// The target is still the local branch it was listed as; the other worktree that has it checked out,
// if any.
std::optional<Worktree> checkTarget(const detail::CheckedRoot& root, const GitRef& target) {
  if (target.kind != RefKind::local || target.fullName != branchRef(target.name)) {
    throw VellError(messages::kCheckoutNotLocalBranch);
  }
  detail::validateRef(target.fullName);
  // A full name begins with "refs/": rev-parse cannot read it as an option.
  if (detail::line(root, {"rev-parse", "--verify", target.fullName}, accept::success) != target.oid) {
    throw VellError(messages::kCheckoutTargetMoved);
  }
  const CommandResult listing =
      detail::command(root, GitCommand{.arguments = {"worktree", "list", "--porcelain", "-z"}});
  for (Worktree& worktree : GitParser::worktrees(listing.output)) {
    worktree.path = canonicalPath(worktree.path);
    if (worktree.branch == target.name && worktree.path != root.given()) return worktree;
  }
  return std::nullopt;
}

void validateUnlocked(const detail::CheckedRoot& root, const CheckoutContext& context) {
  if (detail::workingState(root) != context.state()) throw VellError(messages::kCheckoutStateChanged);
  detail::requireIdle(root, context.state());
  if (checkTarget(root, context.target())) throw VellError(messages::kCheckoutTargetOccupied);
}

// ---- The resolutions ----

std::string stashMessage(const CheckoutContext& context, const std::string& token) {
  return token + " | " + context.branch().value_or("detached HEAD") + " -> " + context.target().name + " | HEAD " +
         context.head() + " | worktree " + context.root() + " | restore index with --index";
}

// Pushes the checkout's stash and finds it by its token whatever the push did; its object id.
std::string stashChanges(const detail::CheckedRoot& root, const CheckoutContext& context, bool includeUntracked) {
  if (context.head().empty()) throw VellError(messages::kCheckoutStashUnborn);
  const std::string token = std::string(kTokenPrefix) + randomUuid();
  GitArguments arguments{"stash", "push"};
  if (includeUntracked) arguments.add("--include-untracked");
  arguments.add("-m").add(stashMessage(context, token));

  std::exception_ptr pushFailure;
  try {
    detail::command(
        root,
        GitCommand{.arguments = arguments.build(), .timeout = kStashPushTimeout, .literalPaths = LiteralPaths::off});
  } catch (const std::exception&) {
    pushFailure = std::current_exception();
  }

  // The lookup reads only, with a token that is never stopped. A lookup that fails once is read again:
  // after an accepted push its failure would hide a stash that exists from the only message that can
  // name it.
  std::optional<std::string> found;
  std::exception_ptr lookupFailure;
  for (int attempt = 0; attempt < 2 && (attempt == 0 || lookupFailure); ++attempt) {
    try {
      found = detail::findStash(root.unstoppable(), token);
      lookupFailure = nullptr;
    } catch (const std::exception&) {
      lookupFailure = std::current_exception();
    }
  }

  if (!pushFailure) {
    if (lookupFailure) std::rethrow_exception(lookupFailure);
    if (!found) throw VellError(messages::kCheckoutNoStashCreated);
    return *found;
  }
  if (found) throw VellError(detail::describe(pushFailure) + messages::keptStashNote(*found));
  std::rethrow_exception(pushFailure);
}

// The tracked paths of the context (a rename's both sides), once each, in byte order.
std::vector<std::string> trackedPaths(const CheckoutContext& context) {
  std::set<std::string> paths;
  for (const FileChange& change : context.changes()) {
    if (change.untracked()) continue;
    for (const std::string& path : change.paths()) paths.insert(path);
  }
  return {paths.begin(), paths.end()};
}

void discardTracked(const detail::CheckedRoot& root, const CheckoutContext& context, const GitServiceOptions& options) {
  const std::vector<std::string> paths = trackedPaths(context);
  if (!paths.empty()) {
    if (context.head().empty()) throw VellError(messages::kCheckoutDiscardUnborn);
    // Restoring a path that an untracked or ignored one equals, holds or lies below would replace that
    // file with HEAD's copy or delete it (a file removed from the index only, then left as untracked,
    // is the common case): refuse before anything is thrown away.
    const std::vector<std::string> unprotected = detail::untrackedAndIgnoredPaths(root, context.state());
    const std::set<std::string> existing(unprotected.begin(), unprotected.end());
    if (const auto collision = detail::pathCollision(paths, existing, detail::volumeCaseSensitivity(options, root))) {
      throw VellError(messages::restoreWouldOverwrite(*collision));
    }
    // The paths go on standard input: thousands of long paths would pass Linux's argument limit.
    detail::command(root, withPathspecsOnInput(GitCommand{.arguments = {"restore", "--source=" + context.head(),
                                                                        "--staged", "--worktree"},
                                                          .timeout = kRestoreTimeout},
                                               paths));
  }
  const WorkingState after = capture(root);
  if (after.head != context.head() || after.branch != context.branch()) {
    throw VellError(messages::kCheckoutHeadMovedDuringDiscard);
  }
}

// Moves the context's untracked files to the Trash, each only while it is as captured; stops at the
// first one that changed or cannot be moved (those moved before stay in the Trash).
void trashUntracked(const detail::CheckedRoot& root, const CheckoutContext& context, const GitServiceOptions& options) {
  for (const FileChange& change : context.changes()) {
    if (!change.untracked()) continue;
    const std::string now = detail::contentFingerprint(root.topLevel(), change.path, root.token());
    const auto captured = context.state().contents.find(change.path);
    if (captured == context.state().contents.end() || captured->second != now) {
      throw VellError(messages::trashFileChanged(change.path));
    }
    if (root.token().stop_requested()) throw CancellationError{};
    options.moveToTrash(root.topLevel() + "/" + change.path);
  }
}

// ---- Before and at the switch ----

void checkBeforeSwitch(const detail::CheckedRoot& root, const CheckoutContext& context) {
  const WorkingState before = capture(root);
  if (before.head != context.head() || before.branch != context.branch()) {
    throw VellError(messages::kCheckoutBranchMovedDuringResolve);
  }
  for (const FileChange& change : GitParser::status(before.status)) {
    if (!change.untracked()) throw VellError(messages::kCheckoutTrackedChangesRemain);
  }
  detail::requireIdle(root, before);
  if (checkTarget(root, context.target())) throw VellError(messages::kCheckoutContextChangedBeforeSwitch);
  if (capture(root) != before) throw VellError(messages::kCheckoutContextChangedBeforeSwitch);
}

void switchBranch(const detail::CheckedRoot& root, const CheckoutContext& context) {
  detail::command(
      root, GitCommand{.arguments = {"switch", "--no-guess", "--no-overwrite-ignore", "--", context.target().name},
                       .timeout = kSwitchTimeout});
}

}  // namespace

CheckoutContext GitService::prepareCheckout(const std::string& path, const GitRef& target, std::stop_token token) {
  return gate_.perform(token, [&] {
    // Exactly the top level as git names it: a root given through a link or with another spelling is
    // not the worktree the client shows.
    if (detail::repository(commandLine_, path, RootRequirement::insideWorktree, token) != path) {
      throw VellError(messages::kCheckoutRootMoved);
    }
    const detail::CheckedRoot root = detail::validate(commandLine_, path, std::nullopt, token);
    WorkingState first = detail::workingState(root);
    detail::requireIdle(root, first);
    std::optional<Worktree> occupiedBy = checkTarget(root, target);
    if (capture(root) != first) throw VellError(messages::kCheckoutCaptureChanged);
    std::vector<FileChange> changes = GitParser::status(first.status);
    return CheckoutContext(path, target, std::move(changes), std::move(occupiedBy), std::move(first));
  });
}

void GitService::validateCheckout(const CheckoutContext& context, std::stop_token token) {
  gated(context.root(), std::nullopt, token, [&](const detail::CheckedRoot& root) { validateUnlocked(root, context); });
}

CheckoutResult GitService::checkout(const CheckoutContext& context, const CheckoutResolution& resolution,
                                    std::stop_token token) {
  return gated(context.root(), std::nullopt, token, [&](const detail::CheckedRoot& root) {
    validateUnlocked(root, context);
    if (context.isCurrentBranch()) return CheckoutResult{};
    detail::requireNoRefLocks(root, context.branch());

    if (const auto* stash = std::get_if<StashResolution>(&resolution)) {
      const std::string stashOID = stashChanges(root, context, stash->includeUntracked);
      detail::namingKeptStash(messages::keptStashNote(stashOID), [&] {
        checkBeforeSwitch(root, context);
        switchBranch(root, context);
      });
      return CheckoutResult{.stashOID = stashOID};
    }
    if (const auto* discard = std::get_if<DiscardResolution>(&resolution)) {
      discardTracked(root, context, options_);
      if (discard->trashUntracked) trashUntracked(root, context, options_);
    } else if (!context.changes().empty()) {
      throw VellError(messages::kCheckoutNotClean);
    }
    checkBeforeSwitch(root, context);
    switchBranch(root, context);
    return CheckoutResult{};
  });
}

}  // namespace vell
