// GitService: the library's service object. Every Git query and change runs the `git` program given at
// creation, through one command core (a fixed argument prefix, accepted exit statuses, a time-out, an
// output limit and one failure rule). Gated operations run one at a time, in arrival order, through the
// service's OperationGate; the few read-only operations that say so run beside them.
//
// Every operation blocks the calling thread and takes a std::stop_token last; a stop request ends a
// waiting operation (CancellationError before a child starts, a VellError "操作已取消。" once a git child
// runs). Failures the library detects are VellError; platform errors pass through unchanged.
// Thread-safe: share one service by reference between threads; nothing is cached between calls.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <tuple>

#include "core/process/operation_gate.hpp"
#include "core/process/process_runner.hpp"

namespace vell {

namespace detail {
struct GitAccess;
}

struct WorktreeRevision {
  std::string root;                   // the worktree's top level
  std::optional<std::string> branch;  // absent for a detached HEAD
  std::string head;                   // empty before the first commit

  [[nodiscard]] auto fields() const { return std::tie(root, branch, head); }
};

class GitService {
 public:
  // `executable` is the git program's path; it is never resolved or checked here. The runner's
  // observer (tests only) sees every git child.
  explicit GitService(std::string executable, ProcessRunner runner = ProcessRunner{});
  GitService(const GitService&) = delete;
  GitService& operator=(const GitService&) = delete;

  [[nodiscard]] const std::string& executable() const noexcept { return git_; }

  // The number of commits on one page of history; a page read asks git for one more.
  static constexpr int historyPageSize = 50;

  // Gated: the worktree root of `path` (which must be that root), its branch and HEAD.
  WorktreeRevision worktreeRevision(const std::string& path, std::stop_token token = {});

  // ---- Repository snapshot and history (snapshot.cpp, history.cpp, search.cpp, compare.cpp) ----

 private:
  friend struct detail::GitAccess;

  ProcessRunner runner_;
  OperationGate gate_;
  std::string git_;
};

}  // namespace vell
