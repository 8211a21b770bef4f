/*
 * Runs a step in a forked child, optionally after giving up root, and turns the way the child
 * ended into one number.
 */
#include "tests/support/as_nobody.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vell::test {

bool canRunAsNobody() { return ::geteuid() == 0; }

int runForked(const std::function<void()>& prepare, const std::function<int()>& step) {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    prepare();
    int status = 125;
    try {
      status = step();
    } catch (...) {
      status = 125;
    }
    ::_exit(status);
  }
  int status = 0;
  // A wait cut short by a signal must be repeated: status would still be 0, which reads as
  // success.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int runAsNobody(const std::function<int()>& step) {
  return runForked(
      [] {
        const gid_t group = 65534;
        // The user goes last, because after setuid the process may no longer change its groups.
        if (::setgroups(1, &group) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
      },
      step);
}

}  // namespace vell::test
