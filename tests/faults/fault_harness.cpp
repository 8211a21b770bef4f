/*
 * Records what a repository holds before and after a git operation that is made to fail, and
 * checks that the failure lost nothing and left nothing behind. gather() takes the snapshot: file
 * contents as blob ids, locks, stashes and a textual state. checkAfterFailure() takes a second one
 * and compares it with the first, so the first has to be gathered before the faulted call. It also
 * looks for surviving child processes through /proc and for leftover temporary directories. The
 * rows to run are collected in one shared list, filled by Registrar objects.
 */
#include "tests/faults/fault_harness.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/platform/paths.hpp"
#include "tests/support/temp_dir.hpp"

namespace vell::test::faults {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The blob id that git gives each file below `directory` (links and special files left out), `skip`
// (a directory name) not entered.
std::set<std::string> fileBlobs(const TempRepo& repo, const std::string& directory, const std::string& skip) {
  // Paths are passed to git one per line, so file names here must not contain a newline.
  std::string paths;
  std::error_code error;
  // The error_code overloads end the walk instead of throwing; a missing directory gives an empty
  // set.
  for (auto it = fs::recursive_directory_iterator(directory, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->is_directory() && !it->is_symlink() && it->path().filename() == skip) {
      // Only cancels the descent; the loop's increment then goes on to the next sibling.
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && !it->is_symlink()) paths += it->path().string() + "\n";
  }
  if (paths.empty()) return {};
  // `--no-filters` hashes the bytes as they are on disk, so line-ending or attribute settings
  // cannot change an id. Without `-w` nothing is written to the object store, so hashing a file
  // does not make it count as saved.
  const auto ids = linesOf(repo.git({"hash-object", "--no-filters", "--stdin-paths"}, paths));
  return {ids.begin(), ids.end()};
}

// The blob ids of the index's entries.
std::set<std::string> indexBlobs(const TempRepo& repo) {
  std::set<std::string> ids;
  // A line reads "100644 <id> 0\t<path>": six digits of mode and a space put the id at offset 7.
  for (const auto& line : linesOf(repo.git({"ls-files", "--stage"}))) ids.insert(line.substr(7, 40));
  return ids;
}

// Every object id reachable from a ref, a reflog entry (stashes included) or the index.
std::set<std::string> reachableObjects(const TempRepo& repo) {
  std::set<std::string> ids;
  // `--reflog` brings in older stashes, which are only reflog entries of refs/stash. Trees and
  // blobs are listed as "<id> <path>", so only the first 40 characters are taken.
  for (const auto& line : linesOf(repo.git({"rev-list", "--objects", "--all", "--reflog", "--indexed-objects"}))) {
    ids.insert(line.substr(0, 40));
  }
  return ids;
}

std::string gitDirectory(const TempRepo& repo) {
  std::string directory = repo.git({"rev-parse", "--absolute-git-dir"});
  // Drops the newline that git prints.
  directory.pop_back();
  return directory;
}

std::map<std::string, std::string> lockFiles(const std::string& gitDir) {
  std::map<std::string, std::string> locks;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(gitDir, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->path().extension() == ".lock" && !it->is_directory()) {
      // Keyed by the path inside the git directory and stored with its bytes, so a lock replaced
      // by another of the same name is noticed too.
      locks[fs::relative(it->path(), gitDir).string()] = readFile(it->path().string());
    }
  }
  return locks;
}

std::string trashFiles() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // An unset variable gives "", for which gather() leaves the Trash out.
  return data == nullptr ? std::string() : std::string(data) + "/Trash/files";
}

std::vector<std::string> leftDirectories(const std::string& temporary) {
  std::vector<std::string> left;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(temporary, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("vell-process-") || name.starts_with("vell-agent-")) left.push_back(name);
  }
  return left;
}

// /proc/<pid>/stat, or "" when the process is gone (also while it is being read: a plain stream
// would throw then).
std::string procStat(int pid) {
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[1024];
  // One read is enough: state and parent follow right after the short command name, well within
  // the buffer. A failed read gives -1 and so "".
  const ssize_t size = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return size > 0 ? std::string(buffer, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace

Evidence gather(const TempRepo& repo) {
  Evidence evidence;
  const std::string gitDir = gitDirectory(repo);
  // `.git` is skipped because stored objects are covered by the reachability listing below.
  evidence.heldBlobs = fileBlobs(repo, repo.root(), ".git");
  const auto indexed = indexBlobs(repo);
  evidence.heldBlobs.insert(indexed.begin(), indexed.end());
  // Copied once files and index are both in, so foundBlobs holds at least heldBlobs; reachable
  // objects and the Trash are then added to it alone.
  evidence.foundBlobs = evidence.heldBlobs;
  const auto reachable = reachableObjects(repo);
  evidence.foundBlobs.insert(reachable.begin(), reachable.end());
  if (const std::string trash = trashFiles(); !trash.empty() && fs::exists(trash)) {
    const auto trashed = fileBlobs(repo, trash, "");
    evidence.foundBlobs.insert(trashed.begin(), trashed.end());
  }
  evidence.locks = lockFiles(gitDir);
  for (const auto& id : linesOf(repo.git({"stash", "list", "--format=%H"}))) evidence.stashes.insert(id);
  // Read without git's optional index refresh: a status that writes the index would change the evidence.
  evidence.state = repo.git({"--no-optional-locks", "status", "--porcelain=v1", "-z", "--untracked-files=all"}) +
                   "\n--\n" + repo.git({"ls-files", "--stage", "-z"}) + "\n--\n" +
                   repo.run({"symbolic-ref", "-q", "HEAD"}).output +
                   repo.run({"rev-parse", "-q", "--verify", "HEAD"}).output + "\n--\n" +
                   repo.git({"for-each-ref", "--format=%(refname) %(objectname)"});
  return evidence;
}

// Scans until no descendant is left or the patience is used up, and returns the last scan's
// result. The deadline is tested after a scan, so a patience of 0 still looks once.
std::vector<int> liveDescendants(double patienceSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(patienceSeconds);
  const int self = static_cast<int>(::getpid());
  while (true) {
    // Parent links of every process; a zombie has exited and holds nothing but its table entry.
    std::map<int, int> parents;
    std::set<int> alive;
    if (DIR* proc = ::opendir("/proc")) {
      while (const dirent* entry = ::readdir(proc)) {
        // Names that are not numbers, such as "self", become 0 and are skipped.
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        const std::string text = procStat(pid);
        // The command name stands in parentheses and may itself contain spaces or ")", so only the
        // last ")" is a reliable mark. In "12 (a) b) S 7 ..." the text two characters after it is
        // "S 7 ...", state and parent.
        const auto close = text.rfind(')');
        // Also skips a process that vanished during the scan, whose text is empty.
        if (close == std::string::npos || close + 4 >= text.size()) continue;
        std::istringstream fields(text.substr(close + 2));
        char state = '?';
        int parent = 0;
        fields >> state >> parent;
        parents[pid] = parent;
        if (state != 'Z' && state != 'X') alive.insert(pid);
      }
      ::closedir(proc);
    }
    std::vector<int> found;
    for (const int pid : alive) {
      // Climbs from the parent, so this process does not count itself. An unknown pid reads as 0
      // and ends the climb; the hop limit ends it if links read at different moments form a loop.
      for (int up = parents[pid], hops = 0; up > 1 && hops < 64; up = parents[up], ++hops) {
        if (up == self) {
          found.push_back(pid);
          break;
        }
      }
    }
    if (found.empty() || std::chrono::steady_clock::now() >= deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void checkAfterFailure(const TempRepo& repo, const Evidence& before, const std::set<std::string>& kept, Fault fault,
                       const std::string& error, bool stashIsTheResult) {
  const Evidence after = gather(repo);

  // 1. Nothing lost: what the clean call keeps is still somewhere; a new stash is named.
  for (const auto& blob : kept) {
    EXPECT_TRUE(after.foundBlobs.contains(blob)) << "lost blob " << blob;
  }
  for (const auto& stash : after.stashes) {
    // A stash made before the failure may hold the user's changes, so the message has to give its
    // full id; the exception is a call whose purpose is the stash.
    if (!stashIsTheResult && !before.stashes.contains(stash)) {
      EXPECT_NE(error.find(stash), std::string::npos) << "the failure does not name the new stash " << stash;
    }
  }

  // 2. Nothing left: no process, no private directory, no lock the call made.
  EXPECT_EQ(liveDescendants(3.0), std::vector<int>{}) << "processes outlived the call";
  EXPECT_EQ(leftDirectories(temporaryDirectory()), std::vector<std::string>{});
  for (const auto& [name, bytes] : after.locks) {
    EXPECT_TRUE(before.locks.contains(name)) << "a lock was left: " << name;
  }

  // 3. Foreign locks untouched, byte for byte.
  for (const auto& [name, bytes] : before.locks) {
    const auto found = after.locks.find(name);
    // ASSERT leaves the function here, since the next line would dereference the end iterator.
    ASSERT_NE(found, after.locks.end()) << "a foreign lock was removed: " << name;
    EXPECT_EQ(found->second, bytes) << name;
  }

  // 4. A clear failure.
  std::string cause = error.substr(0, error.find("\n已创建的 Stash 保留，未自动应用："));
  cause = cause.substr(0, cause.find("\n自动 Stash 仍保留："));
  // A failure to put the pull's stash back says so first, then the failure's own text.
  if (const std::string restore = "远程提交已整合，但恢复本地文件时遇到问题。\n"; cause.starts_with(restore)) {
    cause = cause.substr(restore.size());
  }
  switch (fault) {
    case Fault::cancelBefore:
    case Fault::cancelAfter:
      EXPECT_EQ(cause, "操作已取消。");
      break;
    case Fault::timeOutAfter:
      // Only the beginning is compared, as the text goes on inside the bracket.
      EXPECT_TRUE(cause.starts_with("命令超时（")) << error;
      break;
    case Fault::killBefore:
    case Fault::killAfter:
    case Fault::exitAfter:
      EXPECT_FALSE(error.empty());
      break;
  }
}

std::vector<Row>& registry() {
  // A function-local static is built on first use. Registrars in other source files run during
  // static initialisation, in no fixed order between files, so a global vector might not exist
  // yet.
  static std::vector<Row> rows;
  return rows;
}

// Rows are copied, because the initializer list's array does not outlive the constructor call.
Registrar::Registrar(std::initializer_list<Row> rows) { registry().insert(registry().end(), rows.begin(), rows.end()); }

}  // namespace vell::test::faults
