// Records and choices that the mutating and reporting operations take from the client or return to it:
// worktree details, the branch-deletion check, reset and commit-action choices with the reset context,
// remotes, the repository environment report, the staged-index snapshot, commit messages and
// identities, ignore rules, and the branch and remote actions.
//
// Plain values built with designated initializers (every field, in declaration order), except
// ResetContext, which only GitService builds. Equality and hashing come from core/model/record.hpp
// where a record has them: names, paths, object ids, diffs and file lists byte for byte; messages and
// people's names, addresses and URLs by canonical equivalence. GitCommitIdentity has a JSON form
// (to_json/from_json for nlohmann-json, and the text codings below); decoding throws VellError with a
// clear message. Pure, no I/O, thread-safe as values.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/model/raw_value.hpp"
#include "core/model/read_model.hpp"
#include "core/model/record.hpp"
#include "core/model/records.hpp"
#include "core/model/working_state.hpp"

namespace vell {

class GitService;
namespace detail {
struct GitAccess;
}

// Facts about one worktree of a repository.
struct WorktreeDetails {
  std::string gitDirectory;               // absolute path of the worktree's own git directory
  std::string indexPath;                  // absolute path of its index file
  bool isLinked;                          // its git directory is not the common directory
  std::optional<std::string> branch;      // absent when detached
  std::string head;                       // empty when unborn
  std::vector<FileChange> changes;        // changed and untracked paths
  std::optional<GitOperation> operation;  // the operation in progress in it, if any

  [[nodiscard]] auto fields() const {
    return std::tie(gitDirectory, indexPath, isLinked, branch, head, changes, operation);
  }
};

// What the client shows before deleting a local branch. The "against the default branch" and
// "against the upstream" fields are absent when there is nothing to compare with.
struct BranchDeletionCheck {
  GitRef ref;                                // the inspected local branch
  std::optional<std::string> currentBranch;  // absent when detached
  std::optional<std::string> defaultBranch;  // absent when none was found
  bool mergedIntoHead;                       // its commit is contained in HEAD
  std::int64_t unmergedFromHeadCount;        // its commits that HEAD does not contain
  std::optional<bool> mergedIntoDefault;
  std::optional<std::int64_t> unmergedFromDefaultCount;
  std::optional<std::string> upstreamName;  // absent when it has no upstream
  std::optional<bool> mergedIntoUpstream;
  std::optional<std::int64_t> unmergedFromUpstreamCount;

  // mergedIntoUpstream when present, else mergedIntoHead; the default branch never counts.
  [[nodiscard]] bool safeDeleteAllowed() const noexcept { return mergedIntoUpstream.value_or(mergedIntoHead); }

  [[nodiscard]] auto fields() const {
    return std::tie(ref, currentBranch, defaultBranch, mergedIntoHead, unmergedFromHeadCount, mergedIntoDefault,
                    unmergedFromDefaultCount, upstreamName, mergedIntoUpstream, unmergedFromUpstreamCount);
  }
};

enum class ResetMode { soft, mixed, hard };

template <>
struct RawValues<ResetMode> {
  static constexpr bool listsAllCases = true;
  static constexpr std::array<std::pair<ResetMode, std::string_view>, 3> table{{
      {ResetMode::soft, "soft"},
      {ResetMode::mixed, "mixed"},
      {ResetMode::hard, "hard"},
  }};
};

// What to do with a history commit.
enum class CommitAction { reset, revert, cherryPick };

template <>
struct RawValues<CommitAction> {
  static constexpr std::array<std::pair<CommitAction, std::string_view>, 3> table{{
      {CommitAction::reset, "reset"},
      {CommitAction::revert, "revert"},
      {CommitAction::cherryPick, "cherry-pick"},
  }};
};

// What a reset was prepared against; handed to the client for confirmation and back to the reset. Only
// GitService builds one, so a context always holds a capture the service made. No equality.
class ResetContext {
 public:
  [[nodiscard]] const std::string& root() const noexcept { return root_; }
  [[nodiscard]] const std::string& targetOID() const noexcept { return targetOID_; }
  // Changed paths other than untracked ones.
  [[nodiscard]] std::int64_t trackedChangeCount() const noexcept { return trackedChangeCount_; }
  // The working state captured when the reset was prepared.
  [[nodiscard]] const WorkingState& state() const noexcept { return state_; }

 private:
  friend class GitService;
  friend struct detail::GitAccess;

  ResetContext(std::string root, std::string targetOID, std::int64_t trackedChangeCount, WorkingState state)
      : root_(std::move(root)),
        targetOID_(std::move(targetOID)),
        trackedChangeCount_(trackedChangeCount),
        state_(std::move(state)) {}

  std::string root_;
  std::string targetOID_;
  std::int64_t trackedChangeCount_;
  WorkingState state_;
};

// One configured remote.
struct GitRemote {
  std::string name;  // also its id
  std::string fetchURL;
  std::string pushURL;  // the fetch URL when the remote has no separate push URL

  [[nodiscard]] const std::string& id() const noexcept { return name; }
  [[nodiscard]] auto fields() const { return fieldTuple(name, canonical(fetchURL), canonical(pushURL)); }
};

// The repository environment report of the settings view; the last three fields are display texts.
// No equality.
struct RepositoryEnvironmentInfo {
  std::string root;
  std::string commonDirectory;
  bool isLinkedWorktree;
  std::vector<GitRemote> remotes;
  bool autoPullDisabled;
  std::optional<std::string> currentBranch;    // absent when detached
  std::optional<std::string> trackedUpstream;  // the remote-tracking branch followed; absent when none
  bool resetProtectionActive;                  // automatic updates are limited to fetching
  std::string gitignorePath;
  bool gitignoreExists;
  std::string excludePath;
  bool excludeExists;
  std::string hooksPath;
  std::vector<std::string> activeHooks;
  std::string commitGpgSign;
  std::string coreAutoCRLF;
  std::string coreIgnoreCase;
};

// The staged state a commit is made from and a commit message is generated for. The diff and the file
// list hold paths, so they compare byte for byte like every other name.
struct IndexSnapshot {
  std::string root;
  std::string head;                   // empty when unborn
  std::string tree;                   // the tree the index describes
  std::optional<std::string> branch;  // absent when detached
  std::string diff;                   // the staged diff
  std::string files;                  // the staged file list as git printed it

  [[nodiscard]] auto fields() const { return std::tie(root, head, tree, branch, diff, files); }
};

struct CommitMessage {
  std::string subject;
  std::string body;  // empty when there is none

  // `subject` alone when `body` is empty, else subject, two line feeds and body; nothing trimmed.
  [[nodiscard]] std::string text() const;

  [[nodiscard]] auto fields() const { return fieldTuple(canonical(subject), canonical(body)); }
};

// A name and e-mail address for commits. JSON form: {"name": ..., "email": ...}, both keys required.
struct GitCommitIdentity {
  std::string name;
  std::string email;

  [[nodiscard]] auto fields() const { return fieldTuple(canonical(name), canonical(email)); }
};

// Written only into ordered_json: a plain nlohmann::json object sorts its keys and would put "email"
// first. Embed an identity in an ordered_json document to keep "name" before "email".
void to_json(nlohmann::ordered_json& json, const GitCommitIdentity& identity);
// Throws VellError when the value is not an object, or "name" or "email" is missing or not a string.
// Other keys are ignored.
void from_json(const nlohmann::json& json, GitCommitIdentity& identity);
void from_json(const nlohmann::ordered_json& json, GitCommitIdentity& identity);

// The compact JSON text, "name" before "email". Ill-formed UTF-8 in a field is written as U+FFFD.
std::string encodeJson(const GitCommitIdentity& identity);
// Decodes exactly one JSON value from the whole text (trailing bytes other than white space are an
// error). Throws VellError.
GitCommitIdentity decodeGitCommitIdentity(std::string_view text);

// The identities that apply in a repository. No equality.
struct GitCommitIdentityDetails {
  GitCommitIdentity local;                     // from the repository's own configuration
  std::optional<GitCommitIdentity> author;     // absent when git cannot tell
  std::optional<GitCommitIdentity> committer;  // absent when git cannot tell
};

// The kind of ignore rule to add for a path.
enum class IgnoreRule { file, sameName, fileExtension, directory };

template <>
struct RawValues<IgnoreRule> {
  static constexpr bool listsAllCases = true;
  static constexpr std::array<std::pair<IgnoreRule, std::string_view>, 4> table{{
      {IgnoreRule::file, "file"},
      {IgnoreRule::sameName, "sameName"},
      {IgnoreRule::fileExtension, "fileExtension"},
      {IgnoreRule::directory, "directory"},
  }};
};

// How another commit is brought into the current branch.
enum class BranchAction { merge, rebase };

template <>
struct RawValues<BranchAction> {
  static constexpr std::array<std::pair<BranchAction, std::string_view>, 2> table{{
      {BranchAction::merge, "merge"},
      {BranchAction::rebase, "rebase"},
  }};
};

// The quick remote actions.
enum class RemoteAction { fetch, pull, push, stash };

template <>
struct RawValues<RemoteAction> {
  static constexpr std::array<std::pair<RemoteAction, std::string_view>, 4> table{{
      {RemoteAction::fetch, "fetch"},
      {RemoteAction::pull, "pull"},
      {RemoteAction::push, "push"},
      {RemoteAction::stash, "stash"},
  }};
};

}  // namespace vell

VELL_RECORD_HASH(vell::GitRemote);
VELL_RECORD_HASH(vell::IndexSnapshot);
VELL_RECORD_HASH(vell::CommitMessage);
