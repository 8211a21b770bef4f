// posix_spawn, never a shell: the program path comes from the bundle's Info.json, and a single path
// component under Contents/MacOS is all that a bundle may name (see ApplicationBundle::executable).
#include "core/platform/launch.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

#include "core/platform/bundle.hpp"
#include "core/platform/errno_error.hpp"

extern char** environ;

namespace vell {

namespace {

using detail::throwErrno;

// Owns the spawn attributes and file actions for the duration of one start.
class SpawnSetup {
 public:
  SpawnSetup() {
    if (const int rc = posix_spawnattr_init(&attributes_); rc != 0) throwErrno(rc, "posix_spawnattr_init");
    if (const int rc = posix_spawn_file_actions_init(&actions_); rc != 0) {
      posix_spawnattr_destroy(&attributes_);
      throwErrno(rc, "posix_spawn_file_actions_init");
    }
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawnattr_t attributes_{};
  posix_spawn_file_actions_t actions_{};
};

void check(int rc, const char* what) {
  if (rc != 0) throwErrno(rc, what);
}

}  // namespace

void openWithApplication(const std::string& filePath, const std::string& bundlePath) {
  const std::optional<ApplicationBundle> bundle = readBundle(bundlePath);
  if (!bundle) throwErrno(ENOENT, "open application '" + bundlePath + "'");
  const std::optional<std::string> program = bundle->programPath();
  if (!program) throwErrno(ENOEXEC, "open application '" + bundlePath + "': no usable CFBundleExecutable");

  SpawnSetup setup;
  sigset_t signals;
  sigemptyset(&signals);
  check(posix_spawnattr_setsigmask(&setup.attributes_, &signals), "posix_spawnattr_setsigmask");
  sigfillset(&signals);
  check(posix_spawnattr_setsigdefault(&setup.attributes_, &signals), "posix_spawnattr_setsigdefault");
  check(
      posix_spawnattr_setflags(&setup.attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
      "posix_spawnattr_setflags");
  check(posix_spawn_file_actions_addopen(&setup.actions_, 0, "/dev/null", O_RDONLY, 0), "posix_spawn_file_actions");
  check(posix_spawn_file_actions_addopen(&setup.actions_, 1, "/dev/null", O_WRONLY, 0), "posix_spawn_file_actions");
  check(posix_spawn_file_actions_addopen(&setup.actions_, 2, "/dev/null", O_WRONLY, 0), "posix_spawn_file_actions");
  check(posix_spawn_file_actions_addchdir_np(&setup.actions_, "/"), "posix_spawn_file_actions");
  check(posix_spawn_file_actions_addclosefrom_np(&setup.actions_, 3), "posix_spawn_file_actions");

  std::string programArgument = *program;
  std::string fileArgument = filePath;
  char* argv[] = {programArgument.data(), fileArgument.data(), nullptr};
  pid_t pid = -1;
  if (const int rc = posix_spawn(&pid, program->c_str(), &setup.actions_, &setup.attributes_, argv, environ); rc != 0) {
    // Name the program: a missing or non-executable program is the bundle's fault, not the file's.
    throwErrno(rc, "start '" + *program + "'");
  }
  // The program outlives this call; reaping it here keeps a long-running caller free of zombies. If the
  // caller exits first, the program is simply adopted by init.
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the program runs all the same, only its exit status stays unreaped.
  }
}

}  // namespace vell
