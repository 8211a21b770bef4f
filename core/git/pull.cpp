// The manual pull, the fast-forward decision and the integration of fetched work, with the pull's own
// automatic stash and the protection of ignored files. Git commands:
//   the captures, the idle guard and the ref-lock check (working_state.cpp, ref_locks.cpp), the source
//   check and the fetch (pull_context.cpp, fetch.cpp)    before and after every step that changes
//                                                        something: every difference stops the pull
//   rev-list --left-right --count, merge-base <head> <fetched>   where the branch stands (read-only)
//   ls-files --others --ignored --exclude-standard -z   the ignored files on disk (read-only)
//   ls-tree -r --name-only -z <target>                   the paths the target's tree holds (read-only)
//   rev-list --no-merges <target>..<head>                the local commits a rebase replays, handed to
//   diff-tree --stdin --root --no-commit-id --name-only -r -z   for the paths they touch (read-only)
//   stash push --include-untracked -m "Vell-pull-<UUID> | ..."   the automatic stash; patterns are not
//                                                        literal here, but no pathspec is passed
//   stash list --format=... -z                           finds that stash again by its token; after a
//                                                        failed or stopped push with a token that is
//                                                        never stopped, once the push has exited
//   -c merge.autostash=false merge --ff-only|--no-ff --no-edit --no-overwrite-ignore <fetched>,
//   -c rebase.autoStash=false rebase <fetched>           the integration, git's own automatic stash off,
//                                                        GIT_EDITOR=/usr/bin/true for merge and rebase
//   stash apply --index <oid>                            puts the local changes back; never a pop, so
//                                                        the stash stays whatever the apply does
// No integration writes a path where an ignored file lies, a directory over it or a file over its
// directory: ignored files are in no commit and no stash, so such a write would lose them for good.
// Object ids come from git itself (the fetch, the capture, the stash list), never from a caller's text,
// so none is read as an option. Once the automatic stash exists every failure names it; it is never
// dropped.
#include "core/git/pull.hpp"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>

#include "core/git/git_core.hpp"
#include "core/git/git_service.hpp"
#include "core/git/messages.hpp"
#include "core/git/no_editor.hpp"
#include "core/git/stash.hpp"
#include "core/model/error.hpp"
#include "core/platform/crypto.hpp"

namespace vell {

namespace detail {

namespace {

// Calls `visit` with every non-empty piece of a NUL-separated listing, in order, as views into it.
template <class Visit>
void forEachNulSeparated(std::string_view listing, Visit&& visit) {
  while (!listing.empty()) {
    const std::size_t end = listing.find('\0');
    const std::string_view piece = listing.substr(0, end);
    if (!piece.empty()) visit(piece);
    if (end == std::string_view::npos) break;
    listing.remove_prefix(end + 1);
  }
}

// The paths an integration could write and every directory above them, looked up by exact bytes. The
// views point into git's listings, which the caller keeps alive.
class CandidatePaths {
 public:
  void add(std::string_view path) {
    paths_.insert(path);
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
      directories_.insert(path.substr(0, slash));
    }
  }

  // The same path, a candidate below `path`, or a candidate that is a directory above it.
  [[nodiscard]] bool collidesWith(std::string_view path) const {
    if (paths_.contains(path) || directories_.contains(path)) return true;
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
      if (paths_.contains(path.substr(0, slash))) return true;
    }
    return false;
  }

 private:
  std::unordered_set<std::string_view> paths_;
  std::unordered_set<std::string_view> directories_;
};

}  // namespace

void protectIgnoredFiles(const CheckedRoot& root, const std::string& target,
                         const std::optional<std::string>& replayFrom) {
  const CommandResult ignored =
      command(root, GitCommand{.arguments = {"ls-files", "--others", "--ignored", "--exclude-standard", "-z"}});
  if (ignored.output.find_first_not_of('\0') == std::string::npos) return;

  CandidatePaths candidates;
  const CommandResult tree = command(root, GitCommand{.arguments = {"ls-tree", "-r", "--name-only", "-z", target}});
  forEachNulSeparated(tree.output, [&](std::string_view path) { candidates.add(path); });

  CommandResult replayed;
  if (replayFrom) {
    const CommandResult commits =
        command(root, GitCommand{.arguments = {"rev-list", "--no-merges", target + ".." + *replayFrom}});
    replayed = command(
        root, GitCommand{.arguments = {"diff-tree", "--stdin", "--root", "--no-commit-id", "--name-only", "-r", "-z"},
                         .input = commits.output});
    forEachNulSeparated(replayed.output, [&](std::string_view path) { candidates.add(path); });
  }

  // The outer loop runs over the ignored files, so the first of them in git's order that collides with any
  // candidate is the one named.
  std::optional<std::string> hit;
  forEachNulSeparated(ignored.output, [&](std::string_view path) {
    if (!hit && candidates.collidesWith(path)) hit = std::string(path);
  });
  if (hit) throw VellError(messages::ignoredFileAtRisk(*hit));
}

}  // namespace detail

namespace {

namespace messages = detail::messages;

constexpr double kIntegrationTimeout = detail::kHistoryOperationTimeout;  // stash push and apply too
constexpr std::string_view kTokenPrefix = "Vell-pull-";

// ---- The automatic stash ----

// Pushes the pull's own stash and finds it by its token; its object id. When the push fails or is
// stopped, or the lookup fails, the stash may exist all the same: a second lookup that nothing stops,
// made once the push has exited, names it in the push's (or the lookup's) error.
std::string pushAutomaticStash(const detail::CheckedRoot& root, const PullContext& context) {
  if (context.head().empty()) throw VellError(messages::kPullStashUnborn);
  if (detail::recapture(root) != context.state()) throw VellError(messages::kPullChangedBeforeStash);
  const std::string token = std::string(kTokenPrefix) + randomUuid();
  const std::string message =
      token + " | " + context.branch() + " | HEAD " + context.head() + " | worktree " + context.root();

  std::optional<std::string> found;
  std::exception_ptr failure;
  try {
    detail::command(root, GitCommand{.arguments = {"stash", "push", "--include-untracked", "-m", message},
                                     .timeout = kIntegrationTimeout,
                                     .literalPaths = LiteralPaths::off});
    found = detail::findStash(root, token);
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  if (!failure) {
    if (!found) throw VellError(messages::kPullNoStashCreated);
    return *found;
  }
  std::optional<std::string> kept;
  try {
    kept = detail::findStash(root.unstoppable(), token);
  } catch (const std::exception&) {
    std::rethrow_exception(failure);
  }
  if (!kept) std::rethrow_exception(failure);
  throw VellError(detail::describe(failure) + messages::pullKeptStash(*kept));
}

// ---- The integration ----

// The last checks before the integration command: HEAD and branch as in the context, and the tree as
// captured (without a stash) or clean (with one); no operation, conflict or lock; the fetched commit
// still the tracking ref's.
void checkBeforeIntegration(const detail::CheckedRoot& root, const PullContext& context, const std::string& fetched,
                            bool stashed) {
  const WorkingState now = detail::recapture(root);
  const bool treeAsExpected = stashed ? now.status.empty() : now == context.state();
  if (now.head != context.head() || now.branch != context.branch() || !treeAsExpected) {
    throw VellError(messages::kPullChangedBeforeIntegration);
  }
  detail::requireIdle(root, now);
  // git changes the index and the worktree of a merge or rebase before it moves the ref: a held HEAD or
  // branch lock would leave half of the integration done.
  detail::requireNoRefLocks(root, context.branch());
  detail::validateFetchedTarget(root, context, fetched);
}

void integrate(const detail::CheckedRoot& root, const std::string& fetched, PullStrategy strategy) {
  switch (strategy) {
    case PullStrategy::fastForward:
      detail::command(root, GitCommand{.arguments = {"-c", "merge.autostash=false", "merge", "--ff-only",
                                                     "--no-overwrite-ignore", fetched},
                                       .timeout = kIntegrationTimeout});
      return;
    case PullStrategy::merge:
      detail::command(root, GitCommand{.arguments = {"-c", "merge.autostash=false", "merge", "--no-ff", "--no-edit",
                                                     "--no-overwrite-ignore", fetched},
                                       .timeout = kIntegrationTimeout,
                                       .environment = detail::noEditor()});
      return;
    case PullStrategy::rebase:
      detail::command(root, GitCommand{.arguments = {"-c", "rebase.autoStash=false", "rebase", fetched},
                                       .timeout = kIntegrationTimeout,
                                       .environment = detail::noEditor()});
      return;
  }
}

// After the integration the branch is still the context's and the tree is clean, so that the stash
// goes back onto exactly what was integrated.
void checkAfterIntegration(const detail::CheckedRoot& root, const PullContext& context) {
  const WorkingState now = detail::recapture(root);
  if (now.branch != context.branch() || !now.status.empty()) {
    throw VellError(messages::kPullChangedAfterIntegration);
  }
}

}  // namespace

std::optional<std::string> GitService::integratePull(const detail::CheckedRoot& caller, const PullContext& context,
                                                     const std::string& fetched, PullStrategy strategy,
                                                     bool autoStash) {
  // The first capture makes the root check again; every later run goes through the root it checked.
  const detail::CheckedRoot root = detail::validate(caller, std::nullopt);
  if (detail::workingState(root) != context.state()) throw VellError(messages::kPullStateChanged);
  detail::requireIdle(root, context.state());
  // A held HEAD or branch lock would fail the stash push after it saved the changes, or the
  // integration half-way (below): refused before anything changes.
  detail::requireNoRefLocks(root, context.branch());
  detail::validateFetchedTarget(root, context, fetched);
  const bool replays = strategy == PullStrategy::rebase && !context.head().empty();
  detail::protectIgnoredFiles(root, fetched, replays ? std::optional(context.head()) : std::nullopt);

  if (context.hasChanges() && !autoStash && strategy != PullStrategy::fastForward) {
    throw VellError(messages::kPullCommitFirst);
  }
  if (!context.hasChanges() || !autoStash) {
    // A fast-forward over local changes runs with them in place: git refuses one that would overwrite
    // them, and its text is reported.
    checkBeforeIntegration(root, context, fetched, false);
    integrate(root, fetched, strategy);
    return std::nullopt;
  }

  const std::string stash = pushAutomaticStash(root, context);
  const std::string note = messages::pullKeptStash(stash);
  detail::namingKeptStash(note, [&] {
    checkBeforeIntegration(root, context, fetched, true);
    integrate(root, fetched, strategy);
    checkAfterIntegration(root, context);
  });
  try {
    detail::command(root, GitCommand{.arguments = {"stash", "apply", "--index", stash},
                                     .timeout = kIntegrationTimeout,
                                     .literalPaths = LiteralPaths::off});
  } catch (const std::exception& error) {
    throw VellError(std::string(messages::kPullRestoreFailed) + error.what() + note);
  }
  return stash;
}

PullResult GitService::fastForward(const detail::CheckedRoot& root, const PullContext& context,
                                   const std::string& fetched, bool autoStash) {
  const auto byFastForward = [&] {
    return PullIntegrated{.stash = integratePull(root, context, fetched, PullStrategy::fastForward, autoStash)};
  };
  if (context.head().empty()) return byFastForward();
  if (context.head() == fetched) return PullUpToDate{};

  const std::string upstream = context.upstreamName();
  std::optional<UpstreamDifference> difference = detail::upstreamDifference(root, context.head(), fetched, upstream);
  if (!difference) throw VellError(messages::kPullRelationUnreadable);
  if (difference->upstreamOnly == 0) return PullUpToDate{};
  if (difference->localOnly < 1) return byFastForward();

  const CommandResult base = detail::command(
      root, GitCommand{.arguments = {"merge-base", context.head(), fetched}, .accepted = accept::noCommonBase});
  if (base.status != 0) throw VellError(messages::pullNoCommonBase(upstream));
  return PullDivergence(context, std::move(*difference), fetched);
}

std::optional<std::string> GitService::pullBody(const PullContext& context, const PullOptions& options,
                                                std::stop_token token) {
  // Names git holds compare byte for byte: a spelling that differs only in composition is another name.
  if (options.remote != context.source().remote || options.branch != context.defaultBranch()) {
    throw VellError(messages::pullWrongSource(context.upstreamName()));
  }
  if (context.hasChanges() && !options.autoStash) throw VellError(messages::kPullLocalChanges);

  const detail::CheckedRoot root = detail::validate(commandLine_, context.root(), std::nullopt, std::move(token));
  if (detail::workingState(root) != context.state()) throw VellError(messages::kPullStateChanged);
  detail::requireIdle(root, context.state());
  // Refused before the fetch: a held lock would stop the integration anyway, after the tracking ref moved.
  detail::requireNoRefLocks(root, context.branch());
  detail::validatePullSource(root, context);

  const std::string fetched = detail::fetchUpstream(
      root, context.source(), {.tags = options.fetchTags, .prune = options.prune, .automatic = false});
  if (detail::recapture(root) != context.state()) throw VellError(messages::kPullChangedDuringFetch);
  detail::validatePullSource(root, context);
  detail::requireIdle(root, context.state());

  PullResult result = fastForward(root, context, fetched, options.autoStash);
  if (auto* integrated = std::get_if<PullIntegrated>(&result)) return std::move(integrated->stash);
  if (std::holds_alternative<PullUpToDate>(result)) return std::nullopt;
  if (options.strategy == PullStrategy::fastForward) throw VellError(messages::kPullDiverged);
  return integratePull(root, context, fetched, options.strategy, options.autoStash);
}

std::optional<std::string> GitService::pull(const PullContext& context, const PullOptions& options,
                                            std::stop_token token) {
  return gate_.perform(token, [&] { return pullBody(context, options, token); });
}

std::optional<std::string> GitService::resolvePull(const PullDivergence& divergence, BranchAction action,
                                                   bool autoStash, std::stop_token token) {
  return gate_.perform(token, [&] {
    const PullContext& context = divergence.context();
    // The integration's first capture makes the root check.
    const detail::CheckedRoot root = detail::uncheckedRoot(commandLine_, context.root(), token);
    const PullStrategy strategy = action == BranchAction::rebase ? PullStrategy::rebase : PullStrategy::merge;
    return integratePull(root, context, divergence.upstreamOID(), strategy, autoStash);
  });
}

}  // namespace vell
