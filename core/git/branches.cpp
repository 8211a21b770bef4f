// Branches: creating, renaming, inspecting before deletion and deleting local branches. Git commands:
//   check-ref-format --branch <name>                 git's judgement of a new name (read-only); the
//                                                     name is the word right after --branch, whatever
//                                                     it begins with
//   branch -- <name> [<from>]                         a new branch; git refuses an existing name
//   rev-parse --verify <full ref>                     where a branch points (read-only)
//   branch --track -- <local> <remote ref>            a new branch that tracks a remote-tracking branch
//   branch -m -- <old> <new>                          a rename; git moves the reflog, the configuration
//                                                     section and HEAD with it, and refuses an existing name
//   merge-base --is-ancestor, rev-list --count <a>..<b> --, rev-parse --verify --quiet
//                                                     containment and counts (read-only)
//   worktree list --porcelain -z                      the worktrees' branches (read-only)
//   branch -d / -D -- <name>                          the deletion; -d keeps git's unmerged check
//   rev-parse --git-path config.lock                  right before each change (read-only): every
//                                                     change may write the branch's configuration
//                                                     section after the ref (tracking keys by
//                                                     branch.autoSetupMerge, a rename, a removal), so
//                                                     none starts while another program holds the lock
// Every caller's value is a full ref name checked to begin with "refs/" or stands after "--", so none
// is read as an option. Each change is one git command, run only after the checks under the gate;
// nothing is retried or undone.
#include "core/git/branch_checks.hpp"
#include "core/git/gated.hpp"
#include "core/git/git_core.hpp"
#include "core/git/messages.hpp"
#include "core/model/error.hpp"
#include "core/model/git_parser.hpp"
#include "core/model/ref_names.hpp"
#include "core/model/text.hpp"
#include "core/platform/paths.hpp"

namespace vell {

namespace {

// git's status 1 of `merge-base --is-ancestor` is "not contained".
constexpr AcceptedStatuses kNotAncestor{0, 1};

constexpr std::string_view kDefaultBranchCandidates[] = {"main", "master"};

// The branch `ref` (a checked full name) still points at `expected`, else "目标分支已变化，请刷新后重试。";
// a branch that is gone fails with git's text.
void requireBranchAt(const detail::CheckedRoot& root, const std::string& ref, const std::string& expected) {
  if (detail::line(root, {"rev-parse", "--verify", ref}, accept::success) != expected) {
    throw VellError(detail::messages::kBranchMoved);
  }
}

struct Containment {
  bool merged;
  std::int64_t unmergedCount;
};

// The commits of `branch` that `base` lacks, as `rev-list --count` prints them; 0 for output that is
// not a number (the empty output of status 128).
std::int64_t countCommits(const detail::CheckedRoot& root, const std::string& range) {
  const std::string text = detail::line(root, {"rev-list", "--count", range, "--"}, accept::noSuchRef);
  return GitParser::integer(trimWhitespace(text)).value_or(0);
}

Containment containment(const detail::CheckedRoot& root, const std::string& branch, const std::string& base) {
  const CommandResult ancestor = detail::command(
      root, GitCommand{.arguments = {"merge-base", "--is-ancestor", branch, base}, .accepted = kNotAncestor});
  if (ancestor.status == 0) return Containment{.merged = true, .unmergedCount = 0};
  return Containment{.merged = false, .unmergedCount = countCommits(root, base + ".." + branch)};
}

bool refExists(const detail::CheckedRoot& root, const std::string& ref) {
  return detail::command(
             root, GitCommand{.arguments = {"rev-parse", "--verify", "--quiet", ref}, .accepted = accept::noSuchObject})
             .status == 0;
}

std::string lastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

}  // namespace

void detail::requireBranchName(const CheckedRoot& root, const std::string& name) {
  if (rawLine(root, {"check-ref-format", "--branch", name}, accept::success) != name) {
    throw VellError(messages::branchNameInvalid(name));
  }
}

void detail::requireCurrentBranch(const CheckedRoot& root, const std::optional<std::string>& expected) {
  if (head(root).branch != expected) throw VellError(messages::kSourceBranchChanged);
}

void GitService::createBranch(const std::string& root, const BranchCreation& request, std::stop_token token) {
  gated(root, request.expectedHead, token, [&](const detail::CheckedRoot& checked) {
    detail::requireCurrentBranch(checked, request.expectedBranch);
    detail::requireBranchName(checked, request.name);
    std::vector<std::string> arguments = {"branch", "--", request.name};
    if (request.from) {
      detail::validateRef(*request.from);
      arguments.push_back(*request.from);
    }
    detail::requireNoConfigLock(checked);
    detail::command(checked, GitCommand{.arguments = std::move(arguments)});
  });
}

void GitService::createTrackingBranch(const std::string& root, const std::string& localName, const GitRef& remoteRef,
                                      std::stop_token token) {
  if (remoteRef.kind != RefKind::remote || !remoteRef.fullName.starts_with(kRemoteRefPrefix)) {
    throw VellError(detail::messages::kRemoteBranchRequired);
  }
  detail::validateRef(remoteRef.fullName);
  gated(root, std::nullopt, token, [&](const detail::CheckedRoot& checked) {
    if (detail::line(checked, {"rev-parse", "--verify", remoteRef.fullName}, accept::success) != remoteRef.oid) {
      throw VellError(detail::messages::kRemoteBranchChanged);
    }
    detail::requireBranchName(checked, localName);
    detail::requireNoConfigLock(checked);
    detail::command(checked, GitCommand{.arguments = {"branch", "--track", "--", localName, remoteRef.fullName}});
  });
}

void GitService::renameBranch(const std::string& root, const BranchRename& request, std::stop_token token) {
  if (request.oldName.empty() || request.newName.empty() || request.oldName == request.newName) {
    throw VellError(detail::messages::kNewBranchNameRequired);
  }
  gated(root, std::nullopt, token, [&](const detail::CheckedRoot& checked) {
    const std::string ref = branchRef(request.oldName);
    detail::validateRef(ref);
    requireBranchAt(checked, ref, request.expectedOID);
    detail::requireBranchName(checked, request.newName);
    detail::requireNoConfigLock(checked);
    detail::command(checked, GitCommand{.arguments = {"branch", "-m", "--", request.oldName, request.newName}});
  });
}

BranchDeletionCheck GitService::inspectBranchDeletion(const std::string& root, const GitRef& ref,
                                                      std::stop_token token) {
  if (ref.kind != RefKind::local) throw VellError(detail::messages::kLocalBranchOnly);
  detail::validateRef(ref.fullName);
  // The upstream goes to git as a revision too, where a value that begins with "-" would be an option.
  const bool hasUpstream = ref.upstreamRef && !ref.upstreamRef->empty();
  if (hasUpstream) detail::validateRef(*ref.upstreamRef);

  return gated(root, std::nullopt, token, [&](const detail::CheckedRoot& checked) {
    const detail::Head current = detail::head(checked);
    BranchDeletionCheck check{.ref = ref,
                              .currentBranch = current.branch,
                              .defaultBranch = std::nullopt,
                              .mergedIntoHead = false,
                              .unmergedFromHeadCount = 0,
                              .mergedIntoDefault = std::nullopt,
                              .unmergedFromDefaultCount = std::nullopt,
                              .upstreamName = std::nullopt,
                              .mergedIntoUpstream = std::nullopt,
                              .unmergedFromUpstreamCount = std::nullopt};

    // 1. Against HEAD; before the first commit every commit of the branch is one HEAD lacks.
    if (current.objectId.empty()) {
      check.unmergedFromHeadCount = countCommits(checked, ref.fullName);
    } else {
      const Containment inHead = containment(checked, ref.fullName, "HEAD");
      check.mergedIntoHead = inHead.merged;
      check.unmergedFromHeadCount = inHead.unmergedCount;
    }

    // 2. Against the upstream, while it exists; one outside refs/remotes/ keeps its full name.
    if (hasUpstream && refExists(checked, *ref.upstreamRef)) {
      const std::string& upstream = *ref.upstreamRef;
      check.upstreamName = upstream.starts_with(kRemoteRefPrefix) ? upstream.substr(kRemoteRefPrefix.size()) : upstream;
      const Containment inUpstream = containment(checked, ref.fullName, upstream);
      check.mergedIntoUpstream = inUpstream.merged;
      check.unmergedFromUpstreamCount = inUpstream.unmergedCount;
    }

    // 3. Against the first default branch that is neither HEAD's branch nor the inspected one.
    for (const std::string_view candidate : kDefaultBranchCandidates) {
      if (current.branch == candidate || ref.name == candidate) continue;
      const std::string candidateRef = branchRef(candidate);
      if (!refExists(checked, candidateRef)) continue;
      const Containment inDefault = containment(checked, ref.fullName, candidateRef);
      check.defaultBranch = std::string(candidate);
      check.mergedIntoDefault = inDefault.merged;
      check.unmergedFromDefaultCount = inDefault.unmergedCount;
      break;
    }
    return check;
  });
}

void GitService::deleteBranch(const std::string& root, const BranchDeletion& request, std::stop_token token) {
  gated(root, std::nullopt, token, [&](const detail::CheckedRoot& checked) {
    const std::string& name = request.name;
    const std::string ref = branchRef(name);
    detail::validateRef(ref);
    requireBranchAt(checked, ref, request.expectedOID);
    if (detail::head(checked).branch == name) throw VellError(detail::messages::kCurrentBranchUndeletable);

    // Every worktree counts, detached, bare and prunable ones too: only the branch is compared.
    const CommandResult listing =
        detail::command(checked, GitCommand{.arguments = {"worktree", "list", "--porcelain", "-z"}});
    for (const Worktree& worktree : GitParser::worktrees(listing.output)) {
      if (worktree.branch == name) {
        throw VellError(detail::messages::checkedOutElsewhere(name, lastComponent(canonicalPath(worktree.path))));
      }
    }

    // git deletes the ref first and then, with the lock held, leaves the branch's section behind
    // for the next branch of that name, reporting success.
    detail::requireNoConfigLock(checked);
    if (request.force) {
      detail::command(checked, GitCommand{.arguments = {"branch", "-D", "--", name}});
      return;
    }
    const CommandResult deletion =
        detail::command(checked, GitCommand{.arguments = {"branch", "-d", "--", name}, .accepted = {0, 1}});
    if (deletion.status == 0) return;
    const std::string text = trimWhitespace(deletion.error.empty() ? deletion.text() : deletion.errorText());
    const std::string folded = fullLowercase(text);
    for (const std::string_view refusal : {"not fully merged", "not yet merged", "is not merged"}) {
      if (folded.find(refusal) != std::string::npos) throw VellError(BranchNotMerged{.name = name, .detail = text});
    }
    throw VellError(text.empty() ? detail::messages::deleteFailed(name) : text);
  });
}

}  // namespace vell
