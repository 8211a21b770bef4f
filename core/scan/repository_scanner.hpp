// RepositoryScanner: finds the git repositories, linked worktrees and bare repositories below one or
// more folders, reporting its progress as it walks.
//
// The scanner lists directories itself and decides from the names of their entries whether a directory
// may be a repository (an entry ".git", or both "HEAD" and "objects"); it then asks git what the
// directory is, through short read-only probes (5-second time-out, GIT_OPTIONAL_LOCKS=0) run by the
// service's process runner. It never takes the service's operation gate, so a scan runs beside gated
// operations. Symbolic links below a root are never followed, ".git" directories are never entered, and
// bare repositories and git directories are not descended into. A directory that cannot be listed or
// classified becomes a RepositoryScanIssue and the walk goes on.
//
// Blocking: `scan` runs the walk on a thread of its own and waits for it; a stop request of the caller's
// token ends the scan at its next check (and stops a running probe) with CancellationError, the only
// failure of a scan. Thread-safe: a scanner keeps no state between scans, so several may run at once.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan/scan_records.hpp"

namespace vell {

class GitService;

class RepositoryScanner {
 public:
  // Called on the walk's thread, never twice at once, with the state as it stands; the walk waits for
  // it to return. The value is only valid during the call: copy what must outlive it. An exception
  // thrown by the callback ends the scan and passes through `scan` unchanged.
  using ProgressCallback = std::function<void(const RepositoryScanProgress&)>;

  // Uses only the service's git executable and process runner; `git` must outlive the scanner.
  explicit RepositoryScanner(const GitService& git) : git_(git) {}

  // Scans the roots (any form canonicalPath accepts; given order, duplicates allowed) and returns the
  // final state, which is also the last value handed to `progress`. Reports are made when a directory
  // holds a repository and otherwise at most once per 0.1 second, then once at the end. A cancelled
  // scan makes no final report and throws CancellationError.
  RepositoryScanProgress scan(const std::vector<std::string>& roots, const ProgressCallback& progress,
                              std::stop_token token = {}) const;

  // A leading tilde expanded, made absolute against the current directory, symbolic links resolved,
  // "." and ".." removed. Never fails; the path need not exist.
  static std::string canonicalPath(std::string_view path);

 private:
  const GitService& git_;
};

}  // namespace vell
