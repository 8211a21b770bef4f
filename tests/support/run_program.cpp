/*
 * Runs one child process to completion: three pipes become its standard streams, posix_spawn
 * starts it, and a single poll loop feeds the input while draining both outputs, so neither side
 * can block the other on a full pipe. The loop ends once both output pipes are closed; only then
 * is the child reaped and its status folded into one number. The signal mask is changed around the
 * loop and restored before the wait.
 */
#include "tests/support/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

namespace vell::test {

namespace {

// Owns both ends. -1 marks a closed end, so closing twice is harmless and poll skips it.
// Close-on-exec keeps the original descriptors out of the child, while the dup2 copies on 0, 1 and
// 2 survive exec.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// The pointers refer into `texts`, which must outlive the list and stay unmodified. The null entry
// ends the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (auto& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

}  // namespace

ProgramRun runProgram(const ProgramRequest& request) {
  Pipe in, out, err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  if (!request.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, request.directory.c_str());

  std::vector<std::string> argv{request.executable};
  argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());
  std::vector<std::string> envp = request.environment;
  auto argvPointers = pointers(argv);
  auto envPointers = pointers(envp);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so SIGPIPE goes back to its default in the child.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, request.executable.c_str(), &actions, &attributes, argvPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number instead of setting errno.
  if (spawned != 0) throw std::system_error(spawned, std::generic_category(), "spawn '" + request.executable + "'");
  // The parent must drop its copies of the child's ends: with a write end still open here, the
  // reads below would never see end of file.
  in.closeRead();
  out.closeWrite();
  err.closeWrite();

  ProgramRun run;
  std::size_t written = 0;
  if (request.input.empty()) in.closeWrite();
  ::fcntl(in.write, F_SETFL, O_NONBLOCK);
  // A child that exits without reading its input must not kill the test with SIGPIPE: block it for
  // this thread while feeding the child, then discard a pending one.
  sigset_t pipeSignal, previousMask;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
  while (out.read >= 0 || err.read >= 0) {
    pollfd fds[3] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {in.write, POLLOUT, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      Pipe& source = i == 0 ? out : err;
      const ssize_t count = ::read(source.read, buffer, sizeof buffer);
      if (count > 0) {
        (i == 0 ? run.output : run.error).append(buffer, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        // End of file or a real error ends this stream; the loop condition then sees -1.
        source.closeRead();
      }
    }
    if (fds[2].revents != 0 && in.write >= 0) {
      const ssize_t count = ::write(in.write, request.input.data() + written, request.input.size() - written);
      if (count > 0) written += static_cast<std::size_t>(count);
      if (count < 0 && errno != EAGAIN && errno != EINTR) in.closeWrite();  // EPIPE: the child stopped reading
      if (written == request.input.size()) in.closeWrite();
    }
  }
  in.closeWrite();
  timespec zero{};
  // The zero timeout makes this a poll: it takes a pending SIGPIPE and returns at once when there
  // is none.
  while (sigtimedwait(&pipeSignal, nullptr, &zero) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Exit code 3 gives 3; death by SIGKILL (9) gives 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace vell::test
