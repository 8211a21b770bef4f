// The staged state a commit is made from (IndexSnapshot) and the commit message (CommitMessage).
//
// Plain values built with designated initializers (every field, in declaration order). The snapshot's
// paths, diff and file list compare byte for byte; the message by canonical equivalence
// (core/model/record.hpp). Pure, no I/O, thread-safe as values.
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "core/model/record.hpp"

namespace vell {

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

}  // namespace vell

VELL_RECORD_HASH(vell::IndexSnapshot);
VELL_RECORD_HASH(vell::CommitMessage);
