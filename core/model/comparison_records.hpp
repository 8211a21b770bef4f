// The two sides of one changed file for an external comparison tool: where they come from
// (FileComparisonSource), their captions (labels) and their bytes (FileComparison).
//
// Plain values without equality, hashing or an encoded form. Pure, no I/O, thread-safe as values.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "core/platform/bytes.hpp"

namespace vell {

// A staged change: the file in the tree of `head` against the index's stage-0 entry.
struct IndexComparison {
  std::string head;  // the HEAD object id the caller saw; empty before the first commit
};

// A change of a history commit: the file in its first parent against the file in the commit.
struct CommitComparison {
  std::string oid;
  std::optional<std::string> parent;  // absent for a root commit (an empty left side)
};

// An unstaged change: the index's stage-0 entry against the file in the worktree.
struct WorkingComparison {};

using FileComparisonSource = std::variant<IndexComparison, CommitComparison, WorkingComparison>;

struct ComparisonLabels {
  std::string left;
  std::string right;
};

// The captions of the two sides: "HEAD " and the first 8 characters of the head, or
// "空白（首次提交）" before the first commit, against "Index"; "父提交 " and the first 8 characters of
// the parent (nothing after it for a present, empty parent), or "空白（首个提交）" for a root commit,
// against the first 8 characters of the commit; "Index" against "Working Tree".
ComparisonLabels labels(const FileComparisonSource& source);

// Both sides complete and unchanged; each is valid UTF-8 without NUL bytes.
struct FileComparison {
  Bytes left;
  Bytes right;
};

}  // namespace vell
