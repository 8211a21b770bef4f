// Child processes over posix_spawn and pidfds. A child is never reaped before its owner says so: while
// it is an unreaped zombie its pid (and so its process-group id) cannot be handed to another process,
// which is what makes a late kill(-pid, ...) safe, and what lets waitForGroupExit tell the members of
// its group by their group id.
#include "core/platform/spawn.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/platform/errno_error.hpp"

extern char** environ;

namespace vell {

using detail::throwErrno;

namespace {

constexpr mode_t kStreamMode = 0600;
constexpr const char* kInputTemporary = ".input.tmp";
constexpr const char* kStreamNames[] = {"input", "output", "error"};

UniqueFd createStream(int dirfd, const char* name, int access) {
  const int fd = ::openat(dirfd, name, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kStreamMode);
  if (fd < 0) {
    const int error = errno;
    throwErrno(error, std::string("create '") + name + "'");
  }
  UniqueFd owned(fd);
  // The umask must not narrow the mode.
  if (::fchmod(fd, kStreamMode) != 0) {
    const int error = errno;
    throwErrno(error, std::string("chmod '") + name + "'");
  }
  return owned;
}

}  // namespace

StreamFiles createStreamFiles(const PrivateDirectory& directory, std::string_view input) {
  const int dirfd = directory.fd.get();
  StreamFiles files;
  if (input.empty()) {
    // Nothing to write: created exclusively, the empty file is complete the moment it has its name.
    files.input = createStream(dirfd, "input", O_RDONLY);
  } else {
    // No fsync: the file lives only as long as the run, and nothing reads it after a crash.
    UniqueFd writer = createStream(dirfd, kInputTemporary, O_WRONLY);
    try {
      writeAll(writer.get(), input, "input");
    } catch (...) {
      ::unlinkat(dirfd, kInputTemporary, 0);
      throw;
    }
    writer.reset();
    if (::renameat(dirfd, kInputTemporary, dirfd, "input") != 0) {
      const int error = errno;
      ::unlinkat(dirfd, kInputTemporary, 0);
      throwErrno(error, "rename 'input'");
    }
    files.input = openFileAt(dirfd, "input");
  }
  files.output = createStream(dirfd, "output", O_RDWR);
  files.error = createStream(dirfd, "error", O_RDWR);
  return files;
}

StreamDirectory::StreamDirectory(const std::string& parent, std::string_view input)
    : directory_(createPrivateDirectory(parent, "vell-process-")) {
  try {
    files_ = createStreamFiles(directory_, input);
  } catch (...) {
    removeTree(directory_.path);
    throw;
  }
}

StreamDirectory::~StreamDirectory() {
  // The names go now, while the descriptors are still open: an unlink or rmdir of an open item only
  // drops its name, and the inode is freed by its last close, which the background closer makes.
  const int dirfd = directory_.fd.get();
  for (const char* name : kStreamNames) ::unlinkat(dirfd, name, 0);
  if (::rmdir(directory_.path.c_str()) != 0 && errno != ENOENT) removeTree(directory_.path);  // the child added more
  std::vector<UniqueFd> descriptors;
  for (UniqueFd* fd : {&files_.input, &files_.output, &files_.error, &directory_.fd}) {
    if (*fd) descriptors.push_back(std::move(*fd));
  }
  closeInBackground(std::move(descriptors));
}

namespace {

// One thread for the whole program that closes descriptors handed to it, in the order they came.
class Closer {
 public:
  Closer() : owner_(::getpid()), thread_([this] { loop(); }) {}
  ~Closer() {
    {
      const std::lock_guard lock(mutex_);
      shuttingDown_ = true;
    }
    changed_.notify_all();
    // A forked copy of the program has no such thread to wait for.
    if (::getpid() == owner_) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;

  // False when the caller must close them itself: in a forked copy the thread does not exist.
  bool add(std::vector<UniqueFd>& descriptors) {
    if (::getpid() != owner_) return false;
    {
      const std::lock_guard lock(mutex_);
      for (auto& fd : descriptors) queue_.push_back(std::move(fd));
    }
    changed_.notify_one();
    return true;
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return shuttingDown_ || !queue_.empty(); });
      std::deque<UniqueFd> batch;
      batch.swap(queue_);
      lock.unlock();
      batch.clear();  // the closes, outside the lock
      lock.lock();
      if (shuttingDown_ && queue_.empty()) return;
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<UniqueFd> queue_;
  bool shuttingDown_ = false;
  int owner_;
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace

void closeInBackground(std::vector<UniqueFd> descriptors) noexcept {
  try {
    static Closer closer;
    if (closer.add(descriptors)) return;
  } catch (const std::exception&) {
    // No thread to be had (or no memory for the queue): close them here, the caller waits.
  }
  descriptors.clear();
}

Bytes readFromStart(int fd, std::size_t size, const std::string& context) {
  Bytes data(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t count = ::pread(fd, data.data() + done, size - done, static_cast<off_t>(done));
    if (count < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      throwErrno(error, "read '" + context + "'");
    }
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  data.resize(done);
  return data;
}

std::vector<std::string> processEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

bool ChildProcess::running() const noexcept {
  if (!valid()) return false;
  pollfd watched{.fd = pidfd_.get(), .events = POLLIN, .revents = 0};
  for (;;) {
    const int ready = ::poll(&watched, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    return ready == 0;
  }
}

void ChildProcess::signalGroup(int signal) const noexcept {
  if (valid()) ::kill(-pid_, signal);
}

std::int32_t ChildProcess::reap() {
  if (!valid()) throwErrno(ECHILD, "wait for child");
  siginfo_t info{};
  for (;;) {
    if (::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED) == 0) break;
    const int error = errno;
    if (error == EINTR) continue;
    pid_ = -1;
    pidfd_.reset();
    throwErrno(error, "wait for child");
  }
  pid_ = -1;
  pidfd_.reset();
  if (info.si_code == CLD_EXITED) return info.si_status;
  return 128 + info.si_status;
}

namespace {

class FileActions {
 public:
  FileActions() {
    if (const int error = ::posix_spawn_file_actions_init(&actions_); error != 0) throwErrno(error, "spawn");
  }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

class SpawnAttributes {
 public:
  SpawnAttributes() {
    if (const int error = ::posix_spawnattr_init(&attributes_); error != 0) throwErrno(error, "spawn");
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
};

void check(int error, const char* context) {
  if (error != 0) throwErrno(error, context);
}

// When a spawn failed, tells whether the working directory is what stopped it: a directory that is
// missing, not a directory, or not searchable is named, so that the error does not read as if the
// program were missing. Returns when the directory is usable.
void checkWorkingDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    throwErrno(error, "working directory '" + directory + "'");
  }
  ::close(fd);
  if (::faccessat(AT_FDCWD, directory.c_str(), X_OK, AT_EACCESS) != 0) {
    const int error = errno;
    throwErrno(error, "working directory '" + directory + "'");
  }
}

// A detached child outlives the call that started it; a thread of its own reaps it, so that a
// long-running caller collects no zombies. When the caller exits first, init adopts it.
void reapWhenDone(pid_t pid) noexcept {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the child runs all the same, only its exit status stays unreaped.
  }
}

std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (const auto& text : texts) result.push_back(const_cast<char*>(text.c_str()));
  result.push_back(nullptr);
  return result;
}

}  // namespace

ChildProcess spawnChild(const SpawnRequest& request) {
  // A stream descriptor below 3 would be overwritten by the dup2 of another stream before its own
  // dup2 ran; lift such a descriptor above the standard ones first.
  int streams[3] = {request.input, request.output, request.error};
  UniqueFd lifted[3];
  for (int index = 0; index < 3; ++index) {
    if (streams[index] < 0 || streams[index] >= 3) continue;
    const int copy = ::fcntl(streams[index], F_DUPFD_CLOEXEC, 3);
    if (copy < 0) {
      const int error = errno;
      throwErrno(error, "dup");
    }
    lifted[index].reset(copy);
    streams[index] = copy;
  }

  FileActions actions;
  for (int target = 0; target < 3; ++target) {
    if (streams[target] < 0) {
      check(
          ::posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0),
          "spawn");
    } else {
      check(::posix_spawn_file_actions_adddup2(actions.get(), streams[target], target), "spawn");
    }
  }
  check(::posix_spawn_file_actions_addchdir_np(actions.get(), request.directory.c_str()), "spawn");
  check(::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3), "spawn");

  SpawnAttributes attributes;
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  check(::posix_spawnattr_setsigmask(attributes.get(), &none), "spawn");
  check(::posix_spawnattr_setsigdefault(attributes.get(), &all), "spawn");
  check(::posix_spawnattr_setflags(
            attributes.get(), static_cast<short>(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)),
        "spawn");

  const bool detached = request.mode == SpawnMode::detached;
  std::vector<char*> argv = pointers(request.arguments);
  std::vector<char*> envp = pointers(request.environment);
  pid_t pid = -1;
  if (const int error =
          ::posix_spawn(&pid, request.executable.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
      error != 0) {
    // posix_spawn reports the failed chdir and a failed exec alike; check the directory first.
    checkWorkingDirectory(request.directory);
    throwErrno(error, (detached ? "start '" : "launch '") + request.executable + "'");
  }
  if (detached) {
    reapWhenDone(pid);
    return {};
  }
  // Through syscall(): glibc 2.36 declares pidfd_open without C linkage for C++.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    const int error = errno;
    // Without a pidfd the child cannot be waited for as the runner does; do not leave it running.
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    throwErrno(error, "pidfd_open");
  }
  return {pid, UniqueFd(pidfd)};
}

WakeEvent::WakeEvent() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    throwErrno(error, "eventfd");
  }
  fd_.reset(fd);
}

void WakeEvent::signal() const noexcept {
  const std::uint64_t one = 1;
  while (::write(fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void WakeEvent::drain() const noexcept {
  std::uint64_t count = 0;
  while (::read(fd_.get(), &count, sizeof count) < 0 && errno == EINTR) {
  }
}

namespace {

// What is left until the deadline, for ppoll; zero once it has passed.
timespec remainingUntil(std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  const auto left = std::max(nanoseconds::zero(), duration_cast<nanoseconds>(deadline - steady_clock::now()));
  return {.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000),
          .tv_nsec = static_cast<long>(left.count() % 1'000'000'000)};
}

}  // namespace

WaitOutcome waitForExit(const ChildProcess& child, const WakeEvent& wake,
                        std::optional<std::chrono::steady_clock::time_point> deadline) {
  for (;;) {
    pollfd watched[2] = {{.fd = child.pidfd(), .events = POLLIN, .revents = 0},
                         {.fd = wake.fd(), .events = POLLIN, .revents = 0}};
    timespec remaining{};
    timespec* timeout = nullptr;
    if (deadline) {
      remaining = remainingUntil(*deadline);
      timeout = &remaining;
    }
    const int ready = ::ppoll(watched, 2, timeout, nullptr);
    if (ready < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      throwErrno(error, "ppoll");
    }
    if (watched[0].revents != 0) return WaitOutcome::exited;
    if (watched[1].revents != 0) {
      wake.drain();
      return WaitOutcome::woken;
    }
    if (ready == 0) return WaitOutcome::deadline;
  }
}

namespace {

// The group id and state of a process as /proc/<pid>/stat gives them ("pid (comm) state ppid pgrp
// ..."; the command name may hold spaces and parentheses, so the fields are counted after its last
// ")"). Empty when the process is gone.
struct ProcessState {
  char state = '?';
  int group = -1;
};
std::optional<ProcessState> processState(int pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  char buffer[512];
  const ssize_t count = ::read(fd.get(), buffer, sizeof buffer - 1);
  if (count <= 0) return std::nullopt;
  const std::string_view text(buffer, static_cast<std::size_t>(count));
  const auto close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  ProcessState result;
  int parent = 0;
  const std::string rest(text.substr(close + 1));
  if (std::sscanf(rest.c_str(), " %c %d %d", &result.state, &parent, &result.group) != 3) return std::nullopt;
  return result;
}

bool hasExited(const ProcessState& state) { return state.state == 'Z' || state.state == 'X'; }

// Pidfds of the live processes in `group` besides `leader`; empty when there are none. Absent when
// /proc cannot be listed.
std::optional<std::vector<UniqueFd>> liveMembers(int group, int leader) {
  struct CloseDirectory {
    void operator()(DIR* directory) const noexcept { ::closedir(directory); }
  };
  const std::unique_ptr<DIR, CloseDirectory> proc(::opendir("/proc"));
  if (proc == nullptr) return std::nullopt;
  std::vector<UniqueFd> members;
  while (const dirent* entry = ::readdir(proc.get())) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == leader) continue;
    const auto before = processState(static_cast<int>(pid));
    if (!before || before->group != group || hasExited(*before)) continue;
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
    if (!pidfd) continue;  // gone meanwhile
    // The pid may have been reused between the two looks; the pidfd names whoever holds it now.
    const auto after = processState(static_cast<int>(pid));
    if (!after || after->group != group || hasExited(*after)) continue;
    members.push_back(std::move(pidfd));
  }
  return members;
}

}  // namespace

bool waitForGroupExit(const ChildProcess& leader, std::chrono::steady_clock::time_point deadline) {
  if (!leader.valid()) return true;
  for (;;) {
    // Look again after every exit: a member may have started another one meanwhile.
    const std::optional<std::vector<UniqueFd>> members = liveMembers(leader.pid(), leader.pid());
    if (!members) {
      std::this_thread::sleep_until(deadline);
      return false;
    }
    if (members->empty()) return true;
    std::vector<pollfd> watched;
    watched.reserve(members->size());
    for (const UniqueFd& member : *members) watched.push_back({.fd = member.get(), .events = POLLIN, .revents = 0});
    const timespec remaining = remainingUntil(deadline);
    const int ready = ::ppoll(watched.data(), watched.size(), &remaining, nullptr);
    if (ready == 0) return false;
    // One has exited, a signal came, or ppoll failed: look again, up to the deadline.
    if (ready < 0 && std::chrono::steady_clock::now() >= deadline) return false;
  }
}

}  // namespace vell
