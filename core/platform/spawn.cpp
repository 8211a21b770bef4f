// Child processes over posix_spawn and pidfds. A child is never reaped before its owner says so: while
// it is an unreaped zombie its pid (and so its process-group id) cannot be handed to another process,
// which is what makes a late kill(-pid, ...) safe.
#include "core/platform/spawn.hpp"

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
#include <cstdlib>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/platform/errno_error.hpp"

extern char** environ;

namespace vell {

namespace {

using detail::throwErrno;

constexpr mode_t kStreamMode = 0600;

}  // namespace

namespace {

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

void removeStreamDirectory(const PrivateDirectory& directory) noexcept {
  const int dirfd = directory.fd.get();
  for (const char* name : kStreamNames) ::unlinkat(dirfd, name, 0);
  if (::rmdir(directory.path.c_str()) == 0 || errno == ENOENT) return;
  removeTree(directory.path);  // something else was put inside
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

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::unique_ptr<char, decltype(&std::free)> current(::getcwd(nullptr, 0), &std::free);
  if (current == nullptr) {
    const int error = errno;
    throwErrno(error, "getcwd");
  }
  std::string result = current.get();
  if (result.empty() || result.back() != '/') result += '/';
  return result + path;
}

bool isExecutableFile(const std::string& path) noexcept {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) return false;
  return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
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
    if (streams[index] >= 3) continue;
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
    check(::posix_spawn_file_actions_adddup2(actions.get(), streams[target], target), "spawn");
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

  std::vector<char*> argv = pointers(request.arguments);
  std::vector<char*> envp = pointers(request.environment);
  pid_t pid = -1;
  if (const int error =
          ::posix_spawn(&pid, request.executable.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
      error != 0) {
    // posix_spawn reports the failed chdir and a failed exec alike; check the directory first.
    checkWorkingDirectory(request.directory);
    throwErrno(error, "launch '" + request.executable + "'");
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

WaitOutcome waitForExit(const ChildProcess& child, const WakeEvent& wake,
                        std::optional<std::chrono::steady_clock::time_point> deadline) {
  using namespace std::chrono;
  for (;;) {
    pollfd watched[2] = {{.fd = child.pidfd(), .events = POLLIN, .revents = 0},
                         {.fd = wake.fd(), .events = POLLIN, .revents = 0}};
    timespec remaining{};
    timespec* timeout = nullptr;
    if (deadline) {
      const auto left = std::max(nanoseconds::zero(), duration_cast<nanoseconds>(*deadline - steady_clock::now()));
      remaining.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
      remaining.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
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

// One thread for the whole program that carries out the delayed kills of stopped children whose run
// has already returned, then reaps them.
class Reaper {
 public:
  using Clock = std::chrono::steady_clock;

  Reaper() : owner_(::getpid()), thread_([this] { loop(); }) {}
  ~Reaper() {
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
  Reaper(const Reaper&) = delete;
  Reaper& operator=(const Reaper&) = delete;

  // Takes the child only once nothing can fail any more, so that a failure leaves it with the caller.
  void add(ChildProcess& child, std::vector<Clock::time_point>& killTimes) {
    std::list<Pending> entry(1);
    std::sort(killTimes.begin(), killTimes.end());
    entry.front().child = std::move(child);
    entry.front().killTimes = std::move(killTimes);
    {
      const std::lock_guard lock(mutex_);
      pending_.splice(pending_.end(), entry);
    }
    changed_.notify_all();
  }

 private:
  struct Pending {
    ChildProcess child;
    std::vector<Clock::time_point> killTimes;
    std::size_t next = 0;
  };

  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      const auto now = Clock::now();
      std::vector<ChildProcess> done;
      std::optional<Clock::time_point> wake;
      for (auto it = pending_.begin(); it != pending_.end();) {
        while (it->next < it->killTimes.size() && (shuttingDown_ || it->killTimes[it->next] <= now)) {
          it->child.signalGroup(SIGKILL);
          ++it->next;
        }
        if (it->next == it->killTimes.size()) {
          done.push_back(std::move(it->child));
          it = pending_.erase(it);
          continue;
        }
        const auto due = it->killTimes[it->next];
        if (!wake || due < *wake) wake = due;
        ++it;
      }
      if (!done.empty()) {
        lock.unlock();
        for (auto& child : done) {
          try {
            child.reap();
          } catch (const std::system_error&) {
            // Already reaped elsewhere (SIGCHLD ignored by the program): nothing is left to wait for.
          }
        }
        lock.lock();
        continue;
      }
      if (shuttingDown_ && pending_.empty()) return;
      if (wake) {
        changed_.wait_until(lock, *wake);
      } else {
        changed_.wait(lock);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<Pending> pending_;
  bool shuttingDown_ = false;
  int owner_;
  std::thread thread_;  // last: starts once everything above exists
};

Reaper& reaper() {
  static Reaper instance;
  return instance;
}

}  // namespace

void finishInBackground(ChildProcess child, std::vector<std::chrono::steady_clock::time_point> killTimes) {
  try {
    reaper().add(child, killTimes);
  } catch (const std::exception&) {
    // No background thread to be had: finish here, late rather than never.
    std::sort(killTimes.begin(), killTimes.end());
    for (const auto when : killTimes) {
      std::this_thread::sleep_until(when);
      child.signalGroup(SIGKILL);
    }
    child.reap();
  }
}

}  // namespace vell
