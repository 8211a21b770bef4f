/*
 * Builds a repository whose worktree is awkward to walk and whose hooks and settings name programs
 * that leave a trace when started. The constructor works in a fixed order: files outside the root,
 * the committed state, the worktree changes over it, and finally the programs, since an earlier
 * install could let the fixture's own git runs trigger them. A test can then read markers() to see
 * what was started and compare two treeState() results to see what changed. The deep tree exceeds
 * PATH_MAX, so creating, describing and removing it goes through directory descriptors, one name
 * at a time.
 */
#include "tests/support/hostile_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace vell::test {

namespace {

constexpr int kDeepLevels = 300;           // more than any fixed recursion limit of 256
constexpr std::size_t kDeepNameSize = 15;  // 300 * 16 bytes: well past PATH_MAX (4096)
constexpr std::string_view kDeepBottom = "bottom.txt";
constexpr std::string_view kOutsideFileContent = "outside file\n";
constexpr std::string_view kOutsideInnerContent = "outside inner\n";

// Takes errno on entry, so call it directly after the call that failed.
[[noreturn]] void fail(const std::string& context) {
  const int error = errno;
  throw std::system_error(error, std::generic_category(), context);
}

// A descriptor closed on every way out.
class Fd {
 public:
  // Accepts the -1 of a failed open as well; callers test get() before they use it.
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const noexcept { return fd_; }

 private:
  int fd_;
};

int openDirectoryAt(int dirfd, const std::string& name) {
  // O_NOFOLLOW makes the open fail on a symbolic link, so neither the walk nor the removal
  // descends through a link to the files outside.
  return ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::vector<std::string> entriesOf(int dirfd) {
  // closedir() closes the descriptor it was given, so the listing works on a duplicate and the
  // caller keeps its own. The duplicate shares the read position, which is why callers pass a
  // freshly opened directory.
  const int listFd = ::dup(dirfd);
  if (listFd < 0) fail("dup");
  DIR* dir = ::fdopendir(listFd);
  if (dir == nullptr) {
    ::close(listFd);
    fail("fdopendir");
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// Removes `name` below `dirfd` and everything in it, by descriptor: no path grows with the depth.
void removeAt(int dirfd, const std::string& name) noexcept {
  // Files, FIFOs and links go here, a link without touching its target. A directory makes this
  // call fail and is emptied first; a missing name counts as done.
  if (::unlinkat(dirfd, name.c_str(), 0) == 0 || errno == ENOENT) return;
  const Fd child(openDirectoryAt(dirfd, name));
  if (child.get() < 0) return;
  try {
    // entriesOf() finishes the listing before the first removal, so readdir() never runs over a
    // directory that is being changed. One descriptor stays open per level of the recursion.
    for (const std::string& entry : entriesOf(child.get())) removeAt(child.get(), entry);
  } catch (const std::system_error&) {
    return;
  }
  ::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR);
}

std::string readAllAt(int dirfd, const std::string& name) {
  // O_NONBLOCK keeps the open from hanging should the name have become a FIFO with no writer since
  // it was examined.
  const Fd fd(::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) fail("open '" + name + "'");
  std::string data;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0) fail("read '" + name + "'");
    if (count == 0) return data;
    data.append(buffer, static_cast<std::size_t>(count));
  }
}

// Adds one entry for `name` and recurses into directories. `key` is the path below the root and
// serves only as map key and in messages, so its length does not matter to the system calls. An
// entry that vanishes between listing and examination throws, so the tree must be at rest.
void describeAt(int dirfd, const std::string& name, const std::string& key, TreeState& state) {
  struct stat attributes {};
  if (::fstatat(dirfd, name.c_str(), &attributes, AT_SYMLINK_NOFOLLOW) != 0) fail("lstat '" + key + "'");
  // Keeps the permission, set-id and sticky bits, printed in decimal: a 0644 file holding
  // "staged\n" is recorded as "file 420 staged\n". Times are not recorded, so a mere touch leaves
  // the state equal.
  const std::string mode = std::to_string(attributes.st_mode & 07777);
  switch (attributes.st_mode & S_IFMT) {
    case S_IFREG:
      state[key] = "file " + mode + " " + readAllAt(dirfd, name);
      return;
    case S_IFLNK: {
      std::vector<char> target(static_cast<std::size_t>(attributes.st_size) + 1);
      const ssize_t size = ::readlinkat(dirfd, name.c_str(), target.data(), target.size());
      if (size < 0) fail("readlink '" + key + "'");
      state[key] = "link " + std::string(target.data(), static_cast<std::size_t>(size));
      return;
    }
    case S_IFDIR: {
      state[key] = "directory " + mode;
      // Only the mode of the object store is recorded, so objects written there do not make two
      // states differ.
      if (key == ".git/objects") return;
      const Fd child(openDirectoryAt(dirfd, name));
      if (child.get() < 0) fail("open '" + key + "'");
      for (const std::string& entry : entriesOf(child.get())) {
        describeAt(child.get(), entry, key.empty() ? entry : key + "/" + entry, state);
      }
      return;
    }
    case S_IFIFO:
      state[key] = "fifo " + mode;
      return;
    default:
      state[key] = "other " + mode;
      return;
  }
}

// A program that appends `name` to the marker file, then does `rest`.
std::string markingProgram(const std::string& markerFile, std::string_view name, std::string_view rest) {
  // Appends, so the marker file holds one line per start, in order. Both the name and the path
  // land between single quotes unescaped and must not contain one.
  return "#!/bin/sh\nprintf '%s\\n' '" + std::string(name) + "' >> '" + markerFile + "'\n" + std::string(rest);
}

void writeProgram(const std::string& path, const std::string& text) {
  writeFile(path, text);
  // Git passes over a hook that is not executable, and nothing would be marked.
  if (::chmod(path.c_str(), 0755) != 0) fail("chmod '" + path + "'");
}

void makeFifo(const std::string& path) {
  if (::mkfifo(path.c_str(), 0644) != 0) fail("mkfifo '" + path + "'");
}

void makeLink(const std::string& target, const std::string& path) {
  if (::symlink(target.c_str(), path.c_str()) != 0) fail("symlink '" + path + "'");
}

// root/deep/<d * 15>/... kDeepLevels times, then the bottom file; returns its path below root.
std::string makeDeepTree(const std::string& root) {
  const std::string component(kDeepNameSize, 'd');
  std::string relative(HostileTree::kDeep);
  if (::mkdir((root + "/" + relative).c_str(), 0755) != 0) fail("mkdir '" + relative + "'");
  // Each level adds a slash and 15 letters, so 300 levels make 4800 bytes, too long for one path
  // argument. Every mkdirat() therefore names a single component relative to the innermost open
  // directory.
  std::vector<std::unique_ptr<Fd>> chain;
  chain.push_back(std::make_unique<Fd>(openDirectoryAt(AT_FDCWD, root + "/" + relative)));
  for (int level = 0; level < kDeepLevels; ++level) {
    if (chain.back()->get() < 0) fail("open '" + relative + "'");
    if (::mkdirat(chain.back()->get(), component.c_str(), 0755) != 0) fail("mkdirat '" + relative + "'");
    relative += "/" + component;
    // The parent must stay open until the child is opened from it. A failed open is noticed at the
    // start of the next round, or after the last round by the openat() of the bottom file.
    chain.push_back(std::make_unique<Fd>(openDirectoryAt(chain.back()->get(), component)));
    chain.erase(chain.begin());  // only the innermost descriptor is kept
  }
  const Fd bottom(
      ::openat(chain.back()->get(), std::string(kDeepBottom).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (bottom.get() < 0) fail("create the deep file");
  constexpr std::string_view content = "at the bottom\n";
  if (::write(bottom.get(), content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
    fail("write the deep file");
  }
  return relative + "/" + std::string(kDeepBottom);
}

// HEAD again, with a (meaningless) signature: whoever checks it starts gpg.program.
void signHead(const TempRepo& repo) {
  // Inserts a gpgsig header right after the committer line of the raw commit, stores the result as
  // a new object and moves HEAD to it. Tree and parents stay the same, so index and worktree still
  // match HEAD.
  std::string commit = repo.git({"cat-file", "commit", "HEAD"});
  const std::size_t committer = commit.find("\ncommitter ");
  const std::size_t end = commit.find('\n', committer + 1);
  if (committer == std::string::npos || end == std::string::npos) throw std::runtime_error("no committer line");
  commit.insert(end + 1, "gpgsig -----BEGIN PGP SIGNATURE-----\n \n -----END PGP SIGNATURE-----\n");
  std::string signedId = repo.git({"hash-object", "-t", "commit", "-w", "--stdin"}, commit);
  // Drops the newline that hash-object prints after the id.
  signedId.pop_back();
  repo.git({"update-ref", "HEAD", signedId});
}

}  // namespace

// The array size must equal the number of names: with fewer, the rest would be empty strings and
// the hook path would name the directory itself.
const std::array<std::string_view, 28> HostileTree::kHookNames = {
    "applypatch-msg",     "pre-applypatch",     "post-applypatch",       "pre-commit",       "pre-merge-commit",
    "prepare-commit-msg", "commit-msg",         "post-commit",           "pre-rebase",       "post-checkout",
    "post-merge",         "pre-push",           "pre-receive",           "update",           "proc-receive",
    "post-receive",       "post-update",        "reference-transaction", "push-to-checkout", "pre-auto-gc",
    "post-rewrite",       "sendemail-validate", "fsmonitor-watchman",    "p4-changelist",    "p4-prepare-changelist",
    "p4-post-changelist", "p4-pre-submit",      "post-index-change",
};

HostileTree::HostileTree(const TempRepo& repo) : repo_(repo) {
  // Outside the root: what the links lead to.
  writeFile(outsideFile(), kOutsideFileContent);
  writeFile(outsideDirectory() + "/inner.txt", kOutsideInnerContent);

  // The committed state.
  repo.write(kTrackedFifo, "fifo was a file\n");
  repo.write(kThroughLink, "inside inner\n");
  repo.write(kSwapped, "swapped was a file\n");
  repo.write(kTouched, "touched\n");
  for (const std::string_view name : kTrackedOddNames) repo.write(name, "odd committed\n");
  repo.commit("hostile base");
  signHead(repo);

  // The worktree over it.
  repo.remove(kTrackedFifo);
  makeFifo(repo.path(kTrackedFifo));
  makeFifo(repo.path(kUntrackedFifo));
  makeLink(outsideFile(), repo.path(kLinkToFile));
  makeLink(outsideDirectory(), repo.path(kLinkToDirectory));
  repo.remove(kLinkedParent);
  makeLink(outsideDirectory(), repo.path(kLinkedParent));
  repo.remove(kSwapped);
  repo.write(std::string(kSwapped) + "/inner", "inside the swapped directory\n");
  // The content stays as committed while the times no longer match the index, so git has to read
  // the file to find it unchanged.
  const timespec times[2] = {{.tv_sec = 1000000000, .tv_nsec = 0}, {.tv_sec = 1000000000, .tv_nsec = 0}};
  if (::utimensat(AT_FDCWD, repo.path(kTouched).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) fail("utimensat");
  for (const std::string_view name : kTrackedOddNames) repo.write(name, "odd changed\n");
  for (const std::string_view name : kUntrackedOddNames) repo.write(name, "odd untracked\n");
  repo.write(kStaged, "staged\n");
  repo.git({"add", "--", std::string(kStaged)});
  deepFile_ = makeDeepTree(repo.root());

  // Last: every program git could start. From here on no fixture git run may happen.
  const std::string hooksPath = repo.dir().mkdir("hooks-path");
  for (const std::string_view hook : kHookNames) {
    // Hooks go into both directories, so one is started whether or not core.hooksPath is honoured.
    // Both copies write the same name, so a marker does not tell which directory was used.
    writeProgram(repo.path(".git/hooks/" + std::string(hook)), markingProgram(markerFile(), hook, "exit 0\n"));
    writeProgram(hooksPath + "/" + std::string(hook), markingProgram(markerFile(), hook, "exit 0\n"));
  }
  const auto program = [&](std::string_view name, std::string_view rest) {
    const std::string path = repo.dir().path("program-" + std::string(name));
    writeProgram(path, markingProgram(markerFile(), name, rest));
    return path;
  };
  // The entries work together: log.showSignature makes git log check the signature added by
  // signHead(), and that check starts gpg.program.
  const std::vector<std::pair<std::string, std::string>> settings = {
      {"core.hooksPath", hooksPath},
      {"core.fsmonitor", program("fsmonitor", "exit 1\n")},
      {"diff.external", program("diff.external", "exit 0\n")},
      {"diff.hostile.command", program("diff.hostile.command", "exit 0\n")},
      {"diff.hostile.textconv", program("diff.hostile.textconv", "cat \"$1\"\n")},
      {"log.showSignature", "true"},
      {"gpg.program", program("gpg.program", "exit 1\n")},
  };
  for (const auto& [key, value] : settings) repo.git({"config", key, value});
  // Assigns the "hostile" diff driver to every path; without it the two diff.hostile settings
  // would not apply to any file.
  writeFile(repo.path(".git/info/attributes"), "* diff=hostile\n");
}

HostileTree::~HostileTree() {
  // Past PATH_MAX no path-based removal reaches the bottom, so the deep tree goes by descriptor.
  const Fd root(openDirectoryAt(AT_FDCWD, repo_.root()));
  if (root.get() >= 0) removeAt(root.get(), std::string(kDeep));
}

std::string HostileTree::outside() const { return repo_.dir().path("outside"); }
std::string HostileTree::outsideFile() const { return outside() + "/secret.txt"; }
std::string HostileTree::outsideDirectory() const { return outside() + "/dir"; }
std::string HostileTree::markerFile() const { return repo_.dir().path("markers"); }

std::string HostileTree::markers() const {
  // Programs create the file on their first start, so an empty result means that none has run.
  if (!std::filesystem::exists(markerFile())) return "";
  return readFile(markerFile());
}

// The root itself is recorded under the empty key, and entries below it under keys such as
// ".git/objects". A root that is a symbolic link yields a single "link" entry.
TreeState treeState(const std::string& root) {
  TreeState state;
  describeAt(AT_FDCWD, root, "", state);
  return state;
}

}  // namespace vell::test
