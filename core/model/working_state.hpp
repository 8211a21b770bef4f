// WorkingState: a captured fingerprint of one worktree (HEAD, branch, git's raw status and index
// listings, and a content fingerprint of every path the status names). Two captures are equal exactly
// when none of these changed, which is the stale-state test of every guarded operation.
//
// Made only by the service's capture and never modified afterwards. Equality is its only capability (no
// hashing) and is byte for byte throughout, the map keys included: two paths that differ only in Unicode
// composition are two different files, and a changed composition must count as a change. Thread-safe as
// a value.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "core/model/record.hpp"
#include "core/platform/bytes.hpp"

namespace vell {

struct WorkingState {
  std::string head;                   // HEAD's object id; empty when the branch has no commit yet
  std::optional<std::string> branch;  // the current branch's short name; absent when detached
  Bytes status;                       // `status --porcelain=v1 -z` output exactly as git wrote it
  Bytes index;                        // `ls-files --stage -z` output exactly as git wrote it
  // Every path the status names (and every rename or copy source), relative to the root, mapped to its
  // content fingerprint: "missing", "symlink:" and the target, or the permissions, ":" and the SHA-256.
  std::map<std::string, std::string> contents;

  [[nodiscard]] auto fields() const { return std::tie(head, branch, status, index, contents); }
};

}  // namespace vell
