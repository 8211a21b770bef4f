// A small program that the process runner's tests start in place of shell one-liners. Its arguments
// are steps, carried out from left to right; the program exits with status 0 after the last one.
//
//   exit N            exit with status N at once
//   sleep S           sleep S seconds (fractions allowed)
//   args ...          print every remaining argument on its own line, then exit 0
//   env NAME          print "NAME=value", or "NAME unset"
//   echo              copy standard input to standard output
//   pwd               print the working directory
//   print TEXT        write TEXT (no line end)
//   out N / err N     write N bytes to standard output / standard error
//   ignore-term       ignore SIGTERM from here on
//   trap-term FILE    on SIGTERM, append "term\n" to FILE (a FIFO or file) and keep running
//   grandchild FILE   start a grandchild that ignores SIGTERM and sleeps; write "<own pid> <grandchild
//                     pid>\n" to FILE (opened for writing, so a FIFO works) and print the grandchild pid
//   ready FILE        write "ready\n" to FILE (opened for writing) and close it
//   fds               print the number of every open descriptor, one per line
//   tty               print "tty" when the process has a controlling terminal, else "no tty"
//   session           print "leader" when the process leads its session and group, else "member"
//   streams           print "<path> <mode>" of descriptors 0, 1 and 2 and "dir <mode>" of the folder of 1
//   litter TARGET     put a folder, a file and links to TARGET into the folder that holds descriptor 1
//   signals           print the SigBlk and SigIgn lines of /proc/self/status
//   raise SIG         raise signal SIG (numeric)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      std::_Exit(120);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void writeText(int fd, const std::string& text) { writeAll(fd, text.data(), text.size()); }

void writeBytes(int fd, long count, char byte) {
  const std::string block(65536, byte);
  while (count > 0) {
    const auto chunk = static_cast<std::size_t>(std::min<long>(count, static_cast<long>(block.size())));
    writeAll(fd, block.data(), chunk);
    count -= static_cast<long>(chunk);
  }
}

void sleepFor(double seconds) {
  timespec left{};
  left.tv_sec = static_cast<time_t>(seconds);
  left.tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void writeToPath(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) std::_Exit(121);
  writeText(fd, text);
  ::close(fd);
}

const char* trapPath = nullptr;

void onTerm(int) {
  // Only async-signal-safe calls here.
  const int fd = ::open(trapPath, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd >= 0) {
    const char text[] = "term\n";
    [[maybe_unused]] const ssize_t ignored = ::write(fd, text, sizeof text - 1);
    ::close(fd);
  }
}

void listDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) std::_Exit(122);
  const int own = ::dirfd(dir);
  std::vector<int> fds;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) fds.push_back(fd);
  }
  ::closedir(dir);
  std::sort(fds.begin(), fds.end());
  for (const int fd : fds) writeText(1, std::to_string(fd) + "\n");
}

void printSignals() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0) writeText(1, line + "\n");
  }
}

std::string octal(mode_t mode) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04o", static_cast<unsigned>(mode & 07777));
  return buffer;
}

void printStreams() {
  std::string folder;
  for (int fd = 0; fd < 3; ++fd) {
    char target[4096];
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    struct stat info {};
    if (length < 0 || ::fstat(fd, &info) != 0) std::_Exit(127);
    const std::string path(target, static_cast<std::size_t>(length));
    writeText(1, path + " " + octal(info.st_mode) + "\n");
    if (fd == 1) folder = path.substr(0, path.rfind('/'));
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) std::_Exit(127);
  writeText(1, "dir " + octal(info.st_mode) + "\n");
}

void litter(const char* target) {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/fd/1", path, sizeof path - 1);
  if (length < 0) std::_Exit(127);
  std::string folder(path, static_cast<std::size_t>(length));
  folder = folder.substr(0, folder.rfind('/'));
  if (::mkdir((folder + "/sub").c_str(), 0700) != 0) std::_Exit(127);
  writeToPath((folder + "/sub/file").c_str(), "litter\n");
  if (::symlink(target, (folder + "/sub/link").c_str()) != 0 || ::symlink(target, (folder + "/link").c_str()) != 0) {
    std::_Exit(127);
  }
}

void startGrandchild(const char* path) {
  const pid_t pid = ::fork();
  if (pid < 0) std::_Exit(123);
  if (pid == 0) {
    ::signal(SIGTERM, SIG_IGN);
    for (;;) ::pause();
  }
  writeToPath(path, std::to_string(::getpid()) + " " + std::to_string(pid) + "\n");
  writeText(1, std::to_string(pid) + "\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> steps(argv + 1, argv + argc);
  for (std::size_t index = 0; index < steps.size(); ++index) {
    const std::string& step = steps[index];
    auto operand = [&]() -> const std::string& {
      if (index + 1 >= steps.size()) {
        writeText(2, "test_child: " + step + " needs an operand\n");
        std::_Exit(125);
      }
      return steps[++index];
    };
    if (step == "exit") {
      return std::atoi(operand().c_str());
    } else if (step == "sleep") {
      sleepFor(std::atof(operand().c_str()));
    } else if (step == "args") {
      for (++index; index < steps.size(); ++index) writeText(1, steps[index] + "\n");
      return 0;
    } else if (step == "env") {
      const std::string& name = operand();
      const char* value = std::getenv(name.c_str());
      writeText(1, value == nullptr ? name + " unset\n" : name + "=" + value + "\n");
    } else if (step == "echo") {
      char buffer[65536];
      for (;;) {
        const ssize_t count = ::read(0, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        writeAll(1, buffer, static_cast<std::size_t>(count));
      }
    } else if (step == "pwd") {
      char buffer[4096];
      if (::getcwd(buffer, sizeof buffer) == nullptr) return 124;
      writeText(1, std::string(buffer) + "\n");
    } else if (step == "print") {
      writeText(1, operand());
    } else if (step == "out") {
      writeBytes(1, std::atol(operand().c_str()), 'o');
    } else if (step == "err") {
      writeBytes(2, std::atol(operand().c_str()), 'e');
    } else if (step == "ignore-term") {
      ::signal(SIGTERM, SIG_IGN);
    } else if (step == "trap-term") {
      trapPath = operand().c_str();
      struct sigaction action {};
      action.sa_handler = onTerm;
      ::sigaction(SIGTERM, &action, nullptr);
    } else if (step == "grandchild") {
      startGrandchild(operand().c_str());
    } else if (step == "ready") {
      writeToPath(operand().c_str(), "ready\n");
    } else if (step == "fds") {
      listDescriptors();
    } else if (step == "tty") {
      const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
      writeText(1, fd >= 0 ? "tty\n" : "no tty\n");
      if (fd >= 0) ::close(fd);
    } else if (step == "session") {
      const bool leader = ::getsid(0) == ::getpid() && ::getpgrp() == ::getpid();
      writeText(1, leader ? "leader\n" : "member\n");
    } else if (step == "streams") {
      printStreams();
    } else if (step == "litter") {
      litter(operand().c_str());
    } else if (step == "signals") {
      printSignals();
    } else if (step == "raise") {
      ::raise(std::atoi(operand().c_str()));
    } else {
      writeText(2, "test_child: unknown step " + step + "\n");
      return 126;
    }
  }
  return 0;
}
