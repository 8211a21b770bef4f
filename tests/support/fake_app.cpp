/*
 * Starts real child processes for tests and builds fake application bundles for them to meet. A
 * child gets a fixed environment and clean signal state, and its output is gathered through pipes
 * until it ends. A fake application is a shell script that copies what it was given into a records
 * directory and may answer the request. Files that another process waits for are renamed into
 * place, so their appearance means that their content is complete.
 */
#include "tests/support/fake_app.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/platform/paths.hpp"

namespace vell::test {

namespace {

[[noreturn]] void fail(const std::string& context) { throw std::system_error(errno, std::generic_category(), context); }

void writeFileWithMode(const std::string& path, const std::string& content, mode_t mode) {
  {
    // The inner block closes the file before chmod and before anyone runs it; Linux refuses to
    // execute a file that is still open for writing.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) throw std::runtime_error("cannot write " + path);
    file << content;
  }
  // Sets the mode explicitly, because the one given at creation depends on the umask.
  if (::chmod(path.c_str(), mode) != 0) fail("chmod " + path);
}

void makeDirectory(const std::string& path) {
  // A directory that already exists is accepted, so a bundle can be written again at the same
  // place.
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) fail("mkdir " + path);
}

// A text in single quotes for the shell; the test's own paths never hold a quote, but be exact anyway.
std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so this closes the quote, adds an escaped one
      // and opens again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

std::vector<std::string> childEnvironment(const std::string& home) {
  std::vector<std::string> environment = {
      "PATH=/usr/local/bin:/usr/bin:/bin",
      "HOME=" + home,
      "TMPDIR=" + temporaryDirectory(),
      "GIT_CONFIG_NOSYSTEM=1",
      "GIT_CONFIG_GLOBAL=" + home + "/.gitconfig",
      "TZ=UTC",
      "LC_ALL=C.UTF-8",
  };
  // Sanitizer options are the only settings passed on from the test's own environment, so that
  // instrumented children behave as the run asked.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  return environment;
}

RunningChild::RunningChild(const ChildStart& start) {
  int outputPipe[2] = {-1, -1};
  int errorPipe[2] = {-1, -1};
  // Close-on-exec keeps these descriptors out of other programs started meanwhile, which could
  // otherwise hold a write end open and delay end of file. The copies that dup2 makes for the
  // child do not carry the flag.
  if (::pipe2(outputPipe, O_CLOEXEC) != 0 || ::pipe2(errorPipe, O_CLOEXEC) != 0) fail("pipe2");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The child starts without any descriptor 1, so writing to it fails, unlike the broken pipe
  // below.
  if (start.output == ChildOutput::closed) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    posix_spawn_file_actions_adddup2(&actions, outputPipe[1], 1);
  }
  posix_spawn_file_actions_adddup2(&actions, errorPipe[1], 2);
  if (!start.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, start.directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  // The child starts with no signal blocked and every signal at its default action, whatever the
  // test runner has blocked or ignored; an ignored SIGPIPE, for one, would otherwise be inherited.
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // With the read end gone before the child starts, its very first write meets a broken pipe, with
  // no race. The -1 tells wait() to leave this stream out.
  if (start.output == ChildOutput::brokenPipe) {
    ::close(outputPipe[0]);
    outputPipe[0] = -1;
  }

  std::vector<std::string> argv = {start.argv0.value_or(start.executable)};
  argv.insert(argv.end(), start.arguments.begin(), start.arguments.end());
  std::vector<char*> argvPointers;
  // Pointers are taken only after the vector is complete, since growing it could move the strings.
  for (auto& argument : argv) argvPointers.push_back(argument.data());
  argvPointers.push_back(nullptr);
  std::vector<std::string> environment = start.environment;
  std::vector<char*> environmentPointers;
  for (auto& entry : environment) environmentPointers.push_back(entry.data());
  environmentPointers.push_back(nullptr);

  // The executable is used as a path and is not looked up in PATH; argv[0] may name something
  // else.
  const int rc = posix_spawn(&pid_, start.executable.c_str(), &actions, &attributes, argvPointers.data(),
                             environmentPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(outputPipe[1]);
  ::close(errorPipe[1]);
  // The parent has closed its write ends by now. If it kept them, wait() would never see end of
  // file.
  outputFd_ = outputPipe[0];
  errorFd_ = errorPipe[0];
  // posix_spawn returns the error number instead of setting errno. The descriptors are closed here
  // because a constructor that throws gets no destructor call.
  if (rc != 0) {
    if (outputFd_ >= 0) ::close(outputFd_);
    ::close(errorFd_);
    throw std::system_error(rc, std::generic_category(), "posix_spawn " + start.executable);
  }
}

// A child that nobody waited for is killed and reaped, so a test that stops early leaves no
// process behind. After wait() the pid may belong to another process and must not be signalled.
RunningChild::~RunningChild() {
  if (!waited_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (outputFd_ >= 0) ::close(outputFd_);
  if (errorFd_ >= 0) ::close(errorFd_);
}

// Call it before wait() has returned, while the pid still belongs to this child.
void RunningChild::sendSignal(int signal) const {
  if (::kill(pid_, signal) != 0) fail("kill");
}

// Reads both streams to their end before reaping; a child that fills one pipe would otherwise
// block on writing while we block on its exit. End of file comes only when every holder of a write
// end has closed it, so a descendant that keeps the stream open delays the return. Call it once
// per child.
ChildEnd RunningChild::wait() {
  ChildEnd run;
  std::vector<pollfd> fds;
  if (outputFd_ >= 0) fds.push_back({.fd = outputFd_, .events = POLLIN, .revents = 0});
  fds.push_back({.fd = errorFd_, .events = POLLIN, .revents = 0});
  std::size_t open = fds.size();
  char buffer[4096];
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    for (auto& entry : fds) {
      // A hang-up without data also sets revents, and the read then returns 0 and ends the stream.
      if (entry.fd < 0 || entry.revents == 0) continue;
      const ssize_t count = ::read(entry.fd, buffer, sizeof buffer);
      if (count > 0) {
        (entry.fd == outputFd_ ? run.output : run.error).append(buffer, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        // poll skips negative descriptors, so a finished stream stays in the list without waking
        // the loop.
        entry.fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  waited_ = true;
  // Fills in either the exit status or the signal; the other keeps its default.
  if (WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
  }
  return run;
}

ChildEnd runChild(const ChildStart& start) {
  RunningChild program(start);
  return program.wait();
}

FakeApp::FakeApp(const std::string& parent, const std::string& name, const nlohmann::json& info, FakeAppReply reply)
    : path_(parent + "/" + name), records_(parent + "/" + name + ".records") {
  makeDirectory(path_);
  makeDirectory(path_ + "/Contents");
  makeDirectory(path_ + "/Contents/MacOS");
  makeDirectory(records_);
  writeFileWithMode(path_ + "/Contents/Info.json", info.dump(2), 0644);

  const std::string records = shellQuote(records_);
  // The script writes the argument count, each argument and the working directory on lines of
  // their own. With the single argument /r/q.json, run in /w, the lines are 1, /r/q.json and /w.
  // They stay in start.tmp until everything else is done.
  std::string script =
      "#!/bin/sh\n"
      "PATH=/usr/bin:/bin\n"
      "records=" +
      records +
      "\n"
      "printf '%s\\n' \"$#\" \"$@\" \"$(pwd)\" > \"$records/start.tmp\"\n"
      "request=\"$1\"\n"
      "dir=$(dirname -- \"$request\")\n"
      "cat -- \"$request\" > \"$records/request.tmp\" 2>/dev/null && mv -- \"$records/request.tmp\" "
      "\"$records/request\"\n";
  // Removal follows the copy, so the request stays readable from the records.
  if (reply.takeRequest) script += "rm -f -- \"$request\"\n";
  // The reply is copied next to the request under a temporary name and then renamed, so whoever
  // watches for reply.json reads it whole. For /r/q.json it appears as /r/reply.json.
  if (reply.replyText) {
    writeFileWithMode(records_ + "/reply", *reply.replyText, 0644);
    script += "cp -- \"$records/reply\" \"$dir/.reply.tmp\" && mv -- \"$dir/.reply.tmp\" \"$dir/reply.json\"\n";
  }
  // Written last: once it exists, the program has done all it will do.
  script += "mv -- \"$records/start.tmp\" \"$records/start\"\n";
  writeFileWithMode(path_ + "/Contents/MacOS/fake", script, 0755);
}

// The executable name must stay "fake", the name under which the constructor writes the script.
nlohmann::json FakeApp::info(const std::string& identifier) {
  return nlohmann::json{
      {"CFBundleIdentifier", identifier},
      {"CFBundleExecutable", "fake"},
      {"VellOpenRequestVersion", 1},
  };
}

std::string FakeApp::resultReply(const std::string& repository, const std::string& presentation) {
  return nlohmann::json{{"result",
                         {{"repository", repository},
                          {"presentation", presentation},
                          {"windowID", "5B0F1C52-3D1E-4E8A-9C61-2F1A7E0D9B34"},
                          {"tabCount", 2}}}}
      .dump();
}

// Empty until the script has copied a request, and it stays so when the request could not be read.
std::optional<std::string> FakeApp::recordedRequest() const { return readFileIfPresent(records_ + "/request"); }

std::optional<std::string> FakeApp::recordedStart() const { return readFileIfPresent(records_ + "/start"); }

// Polls every 5 ms. lstat does not follow links, so a dangling link counts as present. With zero
// seconds it returns false without looking.
bool waitForPath(const std::string& path, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Names come back sorted, because readdir gives no fixed order. A directory that cannot be opened
// gives an empty list, the same as an empty one.
std::vector<std::string> directoryEntries(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// An empty file gives an empty text, and only one that cannot be opened gives nullopt.
std::optional<std::string> readFileIfPresent(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace vell::test
