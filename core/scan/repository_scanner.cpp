// The repository scanner's walk and probes.
//
// Git commands run here, all read-only plumbing in the directory being classified, with
// GIT_OPTIONAL_LOCKS=0 so that they never take the index lock or refresh anything:
//   rev-parse --is-inside-work-tree --is-bare-repository --is-inside-git-dir   what the directory is
//   rev-parse --show-toplevel                  whether a ".git" entry belongs to this directory
//   rev-parse --path-format=absolute --git-common-dir   the repository shared by all its worktrees
//   rev-parse --absolute-git-dir               this work tree's own git directory (main or linked)
//   symbolic-ref --quiet HEAD                  the branch, if HEAD names one
// No probe passes "-c safe.directory=*": git's refusal of a repository owned by someone else is an
// issue of the scan, in git's own words.
//
// The walk is depth-first over an explicit stack. A directory below a root is opened by name relative
// to its parent's open descriptor with O_NOFOLLOW, and its canonical path is its parent's plus its
// name: nothing is resolved again per directory, and an entry that became a link after it was listed is
// refused instead of followed. A parent's descriptor stays open while children of it wait on the stack,
// so the walk holds at most one descriptor per level of the current path.
#include "core/scan/repository_scanner.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "core/git/git_service.hpp"
#include "core/model/error.hpp"
#include "core/model/text.hpp"
#include "core/platform/bytes.hpp"
#include "core/platform/directory_walk.hpp"
#include "core/platform/paths.hpp"
#include "core/scan/messages.hpp"

namespace vell {

namespace {

constexpr double kProbeTimeout = 5.0;
constexpr std::size_t kKeptIssues = 100;
constexpr auto kReportInterval = std::chrono::milliseconds(100);

void checkCancelled(const std::stop_token& token) {
  if (token.stop_requested()) throw CancellationError{};
}

std::string joinPath(const std::string& parent, const std::string& name) {
  if (parent == "/") return parent + name;
  return parent + "/" + name;
}

std::string_view lastComponent(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct Inspection {
  std::optional<DiscoveredRepository> discovered;
  bool stopsDescent = false;
};

// Runs the probes of one candidate directory.
class Prober {
 public:
  explicit Prober(const GitService& git) : git_(git.commandLine()) {}

  Inspection inspect(const std::string& path, bool hasMarker, const std::stop_token& token) const {
    const std::string state =
        line(path, {"rev-parse", "--is-inside-work-tree", "--is-bare-repository", "--is-inside-git-dir"}, {0}, token);
    bool bare = false;
    if (state == "false\nfalse\ntrue") {
      return Inspection{.discovered = std::nullopt, .stopsDescent = true};  // inside a git directory
    } else if (state == "false\ntrue\ntrue") {
      bare = true;
    } else if (state == "true\nfalse\nfalse" && hasMarker) {
      const Bytes topLevel = answer(path, {"rev-parse", "--show-toplevel"}, {0}, token);
      if (canonicalPath(topLevel) != path) throw VellError(std::string(messages::kGitResolvesToEnclosing));
    } else {
      // A directory inside a work tree that merely holds "HEAD" and "objects", or an answer we do not
      // know: not a repository, and its subdirectories are still walked.
      return Inspection{.discovered = std::nullopt, .stopsDescent = false};
    }

    auto [common, gitDirectory] = locate(path, token);
    std::string commonDirectory = canonicalPath(common);
    if (bare) {
      return Inspection{
          .discovered = DiscoveredRepository{.path = path,
                                             .commonDirectory = std::move(commonDirectory),
                                             .kind = RepositoryKind::bare,
                                             .branch = std::nullopt},
          .stopsDescent = true,
      };
    }
    const RepositoryKind kind =
        canonicalPath(gitDirectory) == commonDirectory ? RepositoryKind::repository : RepositoryKind::worktree;
    // Status 1 with no output is a detached HEAD.
    const std::string ref = line(path, {"symbolic-ref", "--quiet", "HEAD"}, {0, 1}, token);
    constexpr std::string_view kHeads = "refs/heads/";
    std::optional<std::string> branch;
    if (ref.starts_with(kHeads)) branch = ref.substr(kHeads.size());
    return Inspection{
        .discovered =
            DiscoveredRepository{
                .path = path, .commonDirectory = std::move(commonDirectory), .kind = kind, .branch = std::move(branch)},
        .stopsDescent = false,
    };
  }

 private:
  // The common directory and the git directory, probed side by side: the second probe runs on a thread
  // of its own. Both share one stop source that the caller's token also stops; the first probe to fail
  // stops the other, both are waited for, and the first failure is thrown (the other one's failure is
  // only the consequence of being stopped).
  std::pair<Bytes, Bytes> locate(const std::string& path, const std::stop_token& token) const {
    std::stop_source pair;
    const std::stop_callback forward(token, [&pair] { pair.request_stop(); });

    Bytes gitDirectory;
    std::exception_ptr gitDirectoryError;
    bool gitDirectoryFailedFirst = false;
    Bytes common;
    std::exception_ptr commonError;
    bool commonFailedFirst = false;
    {
      std::jthread second([&] {
        try {
          gitDirectory = answer(path, {"rev-parse", "--absolute-git-dir"}, {0}, pair.get_token());
        } catch (...) {
          gitDirectoryError = std::current_exception();
          gitDirectoryFailedFirst = pair.request_stop();
        }
      });
      try {
        common = answer(path, {"rev-parse", "--path-format=absolute", "--git-common-dir"}, {0}, pair.get_token());
      } catch (...) {
        commonError = std::current_exception();
        commonFailedFirst = pair.request_stop();
      }
    }  // joins the second probe
    if (commonError && (commonFailedFirst || !gitDirectoryFailedFirst)) std::rethrow_exception(commonError);
    if (gitDirectoryError) std::rethrow_exception(gitDirectoryError);
    return {std::move(common), std::move(gitDirectory)};
  }

  // A probe's answer as text: decoded, ill-formed sequences replaced.
  std::string line(const std::string& directory, const std::vector<std::string>& arguments, AcceptedStatuses accepted,
                   const std::stop_token& token) const {
    return decodeUtf8Lenient(answer(directory, arguments, accepted, token));
  }

  // One probe in `directory`: standard output without one final line feed, as bytes; a status outside
  // `accepted` fails with git's own text by the command core's rule. Paths that git prints stay bytes:
  // a directory name need not be UTF-8 here, and a decoded copy would name another directory.
  Bytes answer(const std::string& directory, const std::vector<std::string>& arguments, AcceptedStatuses accepted,
               const std::stop_token& token) const {
    const GitCommand command{.arguments = arguments,
                             .timeout = kProbeTimeout,
                             .accepted = accepted,
                             .environment = {{"GIT_OPTIONAL_LOCKS", "0"}}};
    return withoutFinalLineFeed(git_.run(directory, command, token).output);
  }

  const GitCommandLine& git_;
};

// A listed directory whose subdirectories wait on the stack. Its descriptor opens them; the parent
// chain tells a directory that is its own ancestor (a bind mount of a folder inside itself).
struct Directory {
  std::string path;
  UniqueFd fd;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::shared_ptr<const Directory> parent;
};

struct Pending {
  std::shared_ptr<const Directory> parent;  // null for a root
  std::string name;                         // the entry's name, or a root's canonical path
};

class Walk {
 public:
  Walk(const Prober& prober, const RepositoryScanner::ProgressCallback& progress, std::stop_token token)
      : prober_(prober), progress_(progress), token_(std::move(token)) {}

  RepositoryScanProgress run(const std::vector<std::string>& roots) {
    // Canonical in the given order, then stacked in reverse so that the first root is taken up first.
    for (const auto& root : roots) stack_.push_back(Pending{.parent = nullptr, .name = canonicalPath(root)});
    std::reverse(stack_.begin(), stack_.end());
    while (!stack_.empty()) {
      checkCancelled(token_);
      Pending item = std::move(stack_.back());
      stack_.pop_back();
      visit(item);
    }
    checkCancelled(token_);
    if (progress_) progress_(state_);
    return std::move(state_);
  }

 private:
  void visit(const Pending& item) {
    std::string path = item.parent ? joinPath(item.parent->path, item.name) : item.name;
    if (!visited_.insert(path).second) return;
    ++state_.directoriesVisited;
    state_.currentPath = path;
    if (lastComponent(path) == ".git") return;

    OpenedDirectory opened;
    std::vector<DirectoryEntry> entries;
    try {
      opened =
          item.parent ? openDirectoryForWalkAt(item.parent->fd.get(), item.name, path) : openDirectoryForWalk(path);
      if (isOwnAncestor(item.parent, opened)) return;
      entries = listDirectory(opened.fd.get(), path);
    } catch (const std::system_error& error) {
      fail(path, error);
      return;
    }

    bool hasMarker = false;
    bool hasHead = false;
    bool hasObjects = false;
    for (const auto& entry : entries) {
      hasMarker = hasMarker || entry.name == ".git";
      hasHead = hasHead || entry.name == "HEAD";
      hasObjects = hasObjects || entry.name == "objects";
    }

    bool found = false;
    bool descend = true;
    if (hasMarker || (hasHead && hasObjects)) {
      try {
        Inspection inspection = prober_.inspect(path, hasMarker, token_);
        if (inspection.discovered) {
          state_.repositories.push_back(std::move(*inspection.discovered));
          found = true;
        }
        descend = !inspection.stopsDescent;
      } catch (const VellError& error) {
        fail(path, error);
      } catch (const std::system_error& error) {
        fail(path, error);
      }
    }

    if (descend) push(item, path, opened, entries);

    const auto now = std::chrono::steady_clock::now();
    if (found || !lastReport_ || now - *lastReport_ >= kReportInterval) {
      checkCancelled(token_);
      if (progress_) progress_(state_);
      lastReport_ = std::chrono::steady_clock::now();
    }
  }

  // Puts the subdirectories on the stack in listing order; links and other entries are left alone.
  void push(const Pending& item, const std::string& path, OpenedDirectory& opened,
            std::vector<DirectoryEntry>& entries) {
    const int fd = opened.fd.get();
    std::shared_ptr<const Directory> self;  // made when the first subdirectory needs it
    for (auto& entry : entries) {
      if (entry.name == ".git") continue;
      checkCancelled(token_);
      EntryType type = entry.type;
      if (type == EntryType::unknown) {
        try {
          type = entryTypeAt(fd, entry.name, joinPath(path, entry.name));
        } catch (const std::system_error& error) {
          record(joinPath(path, entry.name), error.what());
          continue;
        }
      }
      if (type != EntryType::directory) continue;
      if (!self) {
        self = std::make_shared<const Directory>(Directory{.path = path,
                                                           .fd = std::move(opened.fd),
                                                           .device = opened.device,
                                                           .inode = opened.inode,
                                                           .parent = item.parent});
      }
      stack_.push_back(Pending{.parent = self, .name = std::move(entry.name)});
    }
  }

  static bool isOwnAncestor(const std::shared_ptr<const Directory>& parent, const OpenedDirectory& opened) {
    for (const Directory* ancestor = parent.get(); ancestor != nullptr; ancestor = ancestor->parent.get()) {
      if (ancestor->device == opened.device && ancestor->inode == opened.inode) return true;
    }
    return false;
  }

  // A directory's failure: a cancelled scan ends with the cancellation, never with an issue.
  void fail(const std::string& path, const std::exception& error) {
    checkCancelled(token_);
    record(path, error.what());
  }

  void record(std::string path, const char* message) {
    ++state_.issueCount;
    if (state_.issues.size() >= kKeptIssues) return;
    state_.issues.push_back(RepositoryScanIssue{.path = std::move(path), .message = message});
  }

  const Prober& prober_;
  const RepositoryScanner::ProgressCallback& progress_;
  std::stop_token token_;
  std::vector<Pending> stack_;
  std::unordered_set<std::string> visited_;
  RepositoryScanProgress state_;
  std::optional<std::chrono::steady_clock::time_point> lastReport_;  // none before the first report
};

}  // namespace

RepositoryScanProgress RepositoryScanner::scan(const std::vector<std::string>& roots, const ProgressCallback& progress,
                                               std::stop_token token) const {
  const Prober prober(git_);
  std::optional<RepositoryScanProgress> result;
  std::exception_ptr failure;
  {
    // The walk gets the caller's token itself, so a stop request reaches it and its probes directly.
    std::jthread walker([&] {
      try {
        Walk walk(prober, progress, token);
        result = walk.run(roots);
      } catch (...) {
        failure = std::current_exception();
      }
    });
  }
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

std::string RepositoryScanner::canonicalPath(std::string_view path) { return vell::canonicalPath(path); }

}  // namespace vell
