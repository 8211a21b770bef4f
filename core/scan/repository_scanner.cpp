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
// The walk is depth-first over an explicit stack. A directory's canonical path is its parent's plus its
// name, and it is opened by that path below an open anchor, its root or the last mount point crossed on
// the way down, with no symbolic link followed on the way (RESOLVE_BENEATH|RESOLVE_NO_SYMLINKS):
// nothing is resolved again per directory, and an entry that became a link, or lies below one that did,
// after it was listed is refused instead of followed. Only the anchors' descriptors stay open while
// their subdirectories wait, and a directory's own only while it is visited, so the descriptors the
// walk holds do not grow with the depth of the tree: a tree deeper than the free descriptors loses
// nothing. Listing keeps one buffer and the names of subdirectories only, and a directory on its root's
// own mount needs no fstat (see Directory), so a directory costs no more than in a plain
// opendir/readdir walk.
#include "core/scan/repository_scanner.hpp"

#include <algorithm>
#include <chrono>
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

std::string joinPath(const std::string& parent, std::string_view name) {
  std::string path;
  path.reserve(parent.size() + 1 + name.size());
  path += parent;
  if (parent != "/") path += '/';
  path += name;
  return path;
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
  // of its own. The common directory's answer is awaited first, so its failure is the one reported
  // whichever probe failed first: it stops the git-directory probe, which is waited for, and is thrown.
  // A failure of the git-directory probe leaves the common-directory probe to finish and is thrown
  // after it. The caller's token stops both.
  std::pair<Bytes, Bytes> locate(const std::string& path, const std::stop_token& token) const {
    std::stop_source second;
    const std::stop_callback forward(token, [&second] { second.request_stop(); });

    Bytes gitDirectory;
    std::exception_ptr gitDirectoryError;
    Bytes common;
    std::exception_ptr commonError;
    {
      const std::jthread probe([&] {
        try {
          gitDirectory = answer(path, {"rev-parse", "--absolute-git-dir"}, {0}, second.get_token());
        } catch (...) {
          gitDirectoryError = std::current_exception();
        }
      });
      try {
        common = answer(path, {"rev-parse", "--path-format=absolute", "--git-common-dir"}, {0}, token);
      } catch (...) {
        commonError = std::current_exception();
        second.request_stop();
      }
    }  // joins the git-directory probe
    if (commonError) std::rethrow_exception(commonError);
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

// A listed directory whose subdirectories wait on the stack. Every directory is opened below an anchor
// that stays open meanwhile: its walk's root, or the nearest directory above it that was reached across
// a mount point. The parent chain tells a directory that is its own ancestor, which only a mount can
// make (a bind mount of a folder inside itself); within the root's own mount the directories form a
// tree and need no such check, which spares them an fstat each.
struct Directory {
  std::shared_ptr<const Directory> parent;            // null for a root
  const Directory* anchor = nullptr;                  // null for an anchor; kept alive by `parent`
  std::size_t pathLength = 0;                         // its path is the first pathLength bytes of its descendants'
  bool tracked = false;                               // its root's Pending::tracked
  UniqueFd fd;                                        // of an anchor only
  mutable std::optional<DirectoryIdentity> identity;  // read when a check below a mount first needs it

  [[nodiscard]] const Directory& anchorOf() const { return anchor != nullptr ? *anchor : *this; }
};

struct Pending {
  std::shared_ptr<const Directory> parent;  // null for a root
  std::string path;                         // canonical: the parent's path and the entry's name
  bool tracked = false;                     // of a root: another root lies below it or above it
};

// A subdirectory (or an entry of unknown type) of the directory being visited, its name kept in
// Walk::childNames_.
struct Child {
  std::size_t offset = 0;
  std::size_t length = 0;
  EntryType type = EntryType::unknown;
};

// Whether `path` lies strictly below `ancestor` (both canonical).
bool isBelow(std::string_view path, std::string_view ancestor) {
  if (ancestor == "/") return path.size() > 1;
  return path.size() > ancestor.size() && path.starts_with(ancestor) && path[ancestor.size()] == '/';
}

class Walk {
 public:
  Walk(const Prober& prober, const RepositoryScanner::ProgressCallback& progress, std::stop_token token)
      : prober_(prober), progress_(progress), token_(std::move(token)) {}

  RepositoryScanProgress run(const std::vector<std::string>& roots) {
    // Canonical in the given order, then stacked in reverse so that the first root is taken up first.
    std::vector<std::string> canonical;
    canonical.reserve(roots.size());
    for (const auto& root : roots) canonical.push_back(canonicalPath(root));
    for (const auto& path : canonical) {
      // Paths below one root are distinct by construction (one name per entry, no link followed), so
      // only where two roots nest can one directory be met twice: the visited set needs no other path.
      const bool tracked = std::any_of(canonical.begin(), canonical.end(), [&path](const std::string& other) {
        return isBelow(other, path) || isBelow(path, other);
      });
      stack_.push_back(Pending{.parent = nullptr, .path = path, .tracked = tracked});
    }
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
    const std::string& path = item.path;
    const Directory* parent = item.parent.get();
    if ((parent == nullptr || parent->tracked) && !visited_.insert(path).second) return;
    ++state_.directoriesVisited;
    state_.currentPath = path;
    if (lastComponent(path) == ".git") return;

    Opened opened;
    Markers markers;
    try {
      opened = open(item);
      if (opened.fd) markers = list(opened.fd.get(), path);
    } catch (const std::system_error& error) {
      fail(path, error);
      return;
    }
    if (!opened.fd) return;  // its own ancestor

    bool found = false;
    bool descend = true;
    if (markers.git || (markers.head && markers.objects)) {
      try {
        Inspection inspection = prober_.inspect(path, markers.git, token_);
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

    if (descend) push(item, opened);

    const auto now = std::chrono::steady_clock::now();
    if (found || !lastReport_ || now - *lastReport_ >= kReportInterval) {
      checkCancelled(token_);
      if (progress_) progress_(state_);
      lastReport_ = std::chrono::steady_clock::now();
    }
  }

  struct Opened {
    UniqueFd fd;  // none for a directory that is its own ancestor, which is not listed
    std::optional<DirectoryIdentity> identity;
    bool anchor = false;  // its subdirectories are opened below it
  };

  // Opens a root by its path and any other directory below its parent's anchor, checking the
  // directories that a mount may have made their own ancestors.
  Opened open(const Pending& item) {
    if (!item.parent) {
      OpenedDirectory root = openDirectoryForWalk(item.path);
      return Opened{.fd = std::move(root.fd), .identity = root.identity, .anchor = true};
    }
    const Directory& anchor = item.parent->anchorOf();
    BeneathDirectory opened = openDirectoryBeneath(anchor.fd.get(), item.path, anchor.pathLength);
    if (opened.place == MountPlace::baseMount && anchor.parent == nullptr) {
      return Opened{.fd = std::move(opened.fd), .identity = std::nullopt, .anchor = false};
    }
    const DirectoryIdentity identity = identityOf(opened.fd.get(), item.path);
    if (isOwnAncestor(*item.parent, identity, item.path)) return Opened{};
    return Opened{.fd = std::move(opened.fd), .identity = identity, .anchor = opened.place == MountPlace::otherMount};
  }

  // Whether `identity` is that of one of the directories above `path`, from `parent` up. A directory
  // above whose identity was not needed yet is opened again for it; one that cannot be is not the same.
  static bool isOwnAncestor(const Directory& parent, const DirectoryIdentity& identity, const std::string& path) {
    for (const Directory* ancestor = &parent; ancestor != nullptr; ancestor = ancestor->parent.get()) {
      if (!ancestor->identity) {
        try {
          const Directory& anchor = ancestor->anchorOf();
          const std::string ancestorPath = path.substr(0, ancestor->pathLength);
          const BeneathDirectory again = openDirectoryBeneath(anchor.fd.get(), ancestorPath, anchor.pathLength);
          ancestor->identity = identityOf(again.fd.get(), ancestorPath);
        } catch (const std::system_error&) {
          continue;
        }
      }
      if (*ancestor->identity == identity) return true;
    }
    return false;
  }

  struct Markers {
    bool git = false;
    bool head = false;
    bool objects = false;
  };

  // Lists the directory: the candidate markers among all its entries, and in children_ those that may
  // be subdirectories, in listing order (".git" is never one).
  Markers list(int fd, const std::string& path) {
    Markers markers;
    children_.clear();
    childNames_.clear();
    reader_.start(fd, path);
    while (const auto entry = reader_.next()) {
      if (entry->name == ".git") {
        markers.git = true;
        continue;
      }
      markers.head = markers.head || entry->name == "HEAD";
      markers.objects = markers.objects || entry->name == "objects";
      if (entry->type != EntryType::directory && entry->type != EntryType::unknown) continue;
      children_.push_back(Child{.offset = childNames_.size(), .length = entry->name.size(), .type = entry->type});
      childNames_.append(entry->name);
    }
    return markers;
  }

  // Puts the subdirectories on the stack in listing order; links and other entries are left alone.
  void push(const Pending& item, Opened& opened) {
    const int fd = opened.fd.get();
    std::shared_ptr<const Directory> self;  // made when the first subdirectory needs it
    for (const Child& child : children_) {
      checkCancelled(token_);
      const std::string_view name = std::string_view(childNames_).substr(child.offset, child.length);
      std::string path = joinPath(item.path, name);
      EntryType type = child.type;
      if (type == EntryType::unknown) {
        try {
          type = entryTypeAt(fd, std::string(name), path);
        } catch (const std::system_error& error) {
          record(std::move(path), error.what());
          continue;
        }
      }
      if (type != EntryType::directory) continue;
      if (!self) self = makeDirectory(item, opened);
      stack_.push_back(Pending{.parent = self, .path = std::move(path), .tracked = false});
    }
  }

  // An anchor keeps its descriptor open for the walk below it; any other directory is closed once
  // listed.
  static std::shared_ptr<const Directory> makeDirectory(const Pending& item, Opened& opened) {
    auto directory = std::make_shared<Directory>();
    directory->parent = item.parent;
    directory->pathLength = item.path.size();
    directory->tracked = item.parent ? item.parent->tracked : item.tracked;
    directory->identity = opened.identity;
    if (opened.anchor) {
      directory->fd = std::move(opened.fd);
    } else {
      directory->anchor = &item.parent->anchorOf();
    }
    return directory;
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
  DirectoryReader reader_;
  std::vector<Child> children_;  // of the directory being visited
  std::string childNames_;       // their names, one after another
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
