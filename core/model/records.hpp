// The core records that carry what git reports through the whole library: FileChange (one changed
// path), GitRef with RefKind (a branch, remote-tracking branch or tag), Commit and Worktree.
//
// Plain immutable values built with designated initializers (every field, in declaration order).
// Equality and std::hash come from core/model/record.hpp: names that git or the file system holds
// (paths, ref, branch and upstream names, object ids) compare byte for byte, because two names that
// differ only in Unicode composition are two different files or refs; people's names and addresses,
// subjects, bodies and reasons compare by canonical equivalence. Derived properties are computed on
// each call; none throws except through memory exhaustion. Thread-safe as values.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/model/raw_value.hpp"
#include "core/model/record.hpp"

namespace vell {

// An instant as git prints it: whole seconds since the Unix epoch (UTC).
using Instant = std::chrono::sys_seconds;

// One entry of git's short status (two status columns and a path); also a changed path of a history
// commit or a stash. The status letters are kept as code points (a byte 0x80-0xFF is U+0080-U+00FF).
struct FileChange {
  std::string path;                         // relative to the worktree root, "/"-separated; after a rename
  std::optional<std::string> originalPath;  // before a rename or copy; absent otherwise
  char32_t index;                           // git's X letter: ' ', '?', 'U' or another status letter
  char32_t working;                         // git's Y letter

  [[nodiscard]] const std::string& id() const noexcept { return path; }
  [[nodiscard]] bool untracked() const noexcept;   // "??"
  [[nodiscard]] bool staged() const noexcept;      // not untracked, index neither ' ' nor '!'
  [[nodiscard]] bool unstaged() const noexcept;    // untracked, or working is not ' '
  [[nodiscard]] bool conflicted() const noexcept;  // a 'U' in either column, "AA" or "DD"
  // '?' when untracked, '!' when conflicted (this system's marker), else the index letter when staged,
  // else the worktree letter.
  [[nodiscard]] char32_t status() const noexcept;
  // The last component of `path` (trailing "/" ignored).
  [[nodiscard]] std::string name() const;
  // `path` without its last component; empty for a top-level path (and instead of ".").
  [[nodiscard]] std::string directory() const;
  // `path`, then `originalPath` when present.
  [[nodiscard]] std::vector<std::string> paths() const;

  [[nodiscard]] auto fields() const { return std::tie(path, originalPath, index, working); }
};

enum class RefKind { local, remote, tag };

template <>
struct RawValues<RefKind> {
  static constexpr std::array<std::pair<RefKind, std::string_view>, 3> table{{
      {RefKind::local, "local"},
      {RefKind::remote, "remote"},
      {RefKind::tag, "tag"},
  }};
};

// One ref as for-each-ref lists it.
struct GitRef {
  std::string fullName;  // "refs/heads/...", "refs/remotes/..." or "refs/tags/..."
  std::string name;      // fullName without its kind's prefix
  std::string oid;       // for an annotated tag, the tag object's id
  RefKind kind;
  std::string upstream;                    // the upstream's short name; empty when there is none
  std::optional<std::string> peeledOID;    // an annotated tag's target; absent for every other ref
  std::optional<std::string> upstreamRef;  // the upstream's full name; absent when there is none

  [[nodiscard]] const std::string& id() const noexcept { return fullName; }
  // The commit to show or compare: peeledOID when present, else oid.
  [[nodiscard]] const std::string& commitOID() const noexcept { return peeledOID ? *peeledOID : oid; }
  // upstreamRef without "refs/remotes/" ("origin/main"); absent when the upstream is not a
  // remote-tracking branch.
  [[nodiscard]] std::optional<std::string> trackedRemote() const;

  [[nodiscard]] auto fields() const { return std::tie(fullName, name, oid, kind, upstream, peeledOID, upstreamRef); }
};

// One commit as the ten-field log format prints it.
struct Commit {
  std::string oid;
  std::vector<std::string> parents;  // in git's order; empty for a root commit
  std::string author;
  std::string authorEmail;  // as recorded, not validated
  Instant authoredAt;
  std::string authoredTimestamp;  // the author date exactly as git printed it (strict ISO 8601)
  std::string committer;
  std::string committerEmail;
  Instant committedAt;
  std::string committedTimestamp;
  std::string subject;  // as git prints it, not trimmed
  std::string body;     // as git prints it, not trimmed; empty when the message has only a subject

  [[nodiscard]] const std::string& id() const noexcept { return oid; }

  [[nodiscard]] auto fields() const {
    return fieldTuple(oid, parents, canonical(author), canonical(authorEmail), authoredAt, authoredTimestamp,
                      canonical(committer), canonical(committerEmail), committedAt, committedTimestamp,
                      canonical(subject), canonical(body));
  }
};

// One worktree (the main one, a linked one, or the bare repository itself) as git lists it.
struct Worktree {
  std::string path;                   // absolute, "~" expanded, links resolved, standardized
  std::optional<std::string> branch;  // short name; absent when detached, bare or outside refs/heads/
  std::string head;                   // HEAD's object id; empty when git gave none
  bool bare;
  bool locked;
  bool prunable;
  std::optional<std::string> lockReason;   // absent when not locked or the reason is empty
  std::optional<std::string> pruneReason;  // absent when not prunable or the reason is empty

  [[nodiscard]] const std::string& id() const noexcept { return path; }
  // The last component of `path`; "/" for the file-system root.
  [[nodiscard]] std::string name() const;
  // `branch`; else "尚无提交" when `head` is empty; else "Detached HEAD · " and 8 characters of `head`.
  [[nodiscard]] std::string branchLabel() const;

  [[nodiscard]] auto fields() const {
    return fieldTuple(path, branch, head, bare, locked, prunable, canonical(lockReason), canonical(pruneReason));
  }
};

}  // namespace vell

VELL_RECORD_HASH(vell::FileChange);
VELL_RECORD_HASH(vell::GitRef);
VELL_RECORD_HASH(vell::Commit);
VELL_RECORD_HASH(vell::Worktree);
