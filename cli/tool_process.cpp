// Termination signals are read from a signalfd by a watcher thread: a signal handler could not request
// a stop safely (std::stop_source may lock), and a thread that only reads a descriptor can. The
// signals stay blocked in every thread until the tool has removed what it made. This is process-wide
// set-up that only a program's own main may do, so it lives with the tool, not in the library.
#include "cli/tool_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <system_error>

namespace vell {

namespace {

sigset_t terminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

[[noreturn]] void throwErrno(int error, const char* context) {
  throw std::system_error(error, std::generic_category(), context);
}

}  // namespace

void reserveStandardStreams() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open() returns the lowest free number, which is `fd` itself while the lower ones are open.
    const int opened = ::open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

void ignoreBrokenPipe() noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

TerminationSignals::TerminationSignals() {
  const sigset_t set = terminationSet();
  if (const int rc = ::pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0) throwErrno(rc, "pthread_sigmask");
  signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
  if (signalFd_ < 0) {
    const int error = errno;
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    throwErrno(error, "signalfd");
  }
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (wakeFd_ < 0) {
    const int error = errno;
    ::close(signalFd_);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    throwErrno(error, "eventfd");
  }
  try {
    watcher_ = std::thread([this] { watch(); });
  } catch (...) {
    ::close(wakeFd_);
    ::close(signalFd_);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    throw;
  }
}

void TerminationSignals::watch() noexcept {
  pollfd fds[2] = {{.fd = signalFd_, .events = POLLIN, .revents = 0}, {.fd = wakeFd_, .events = POLLIN, .revents = 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      if (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        int expected = 0;
        received_.compare_exchange_strong(expected, static_cast<int>(info.ssi_signo));
        stop_.request_stop();
      }
    }
  }
}

void TerminationSignals::release() noexcept {
  if (released_) return;
  released_ = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
  if (watcher_.joinable()) watcher_.join();
  ::close(wakeFd_);
  ::close(signalFd_);
  const sigset_t set = terminationSet();
  if (const int signal = received_.load(); signal != 0) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);  // stays pending while blocked; the unblock below delivers it
  }
  // A signal that came after the watcher stopped is still pending and is delivered here, with whatever
  // disposition the process had before: the default one for the tool.
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  if (const int signal = received_.load(); signal != 0) ::_exit(128 + signal);  // not reached in practice
}

}  // namespace vell
