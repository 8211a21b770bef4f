// A stand-in for the agent programs, for the commit-message tests. Copied into a test's directory under
// a name that starts with "codex", "qoder" or "grok", it plays that program's side:
//
//   codex  reads the prompt on standard input (its last argument is "-") and writes its answer to the
//          path after --output-last-message;
//   qoder  reads the prompt on standard input and prints its answer;
//   grok   reads the prompt from the path after --prompt-file and prints {"text": <answer>}.
//
// First it records what it was given in "<own path>.record.json" (written to a temporary name, then
// renamed): {"role", "arguments" (after argv[0]), "directory", "directoryMode" (octal, such as "0700"),
// "input" (standard input), "prompt" (what it read as its prompt), "files" (name -> content of every
// regular file in the working directory)}.
// Then it follows "scenario.json" in its own directory, when there is one; every key is optional:
//
//   "stderr", "stdout"  texts written to standard error / output first
//   "flood"             a number of bytes ('x') written to standard output after that
//   "grandchild"        true: start a grandchild that ignores SIGTERM and sleeps; write "<own pid>
//                       <grandchild pid>" to "<own path>.pids" (temporary name, then renamed)
//   "sleep"             seconds to sleep before answering
//   "answer"            the answer text; without it, no answer is given (grok prints nothing more)
//   "result"            codex only: "file" (default: the answer, padded with blanks to "resultSize"
//                       bytes when given), "missing", "link" (a symbolic link to /dev/zero), "fifo",
//                       "directory"
//   "resultSize"        codex only: the size that result.json is padded to
//   "status"            the exit status (default 0)
//
// Texts are recorded as JSON strings; bytes that are not UTF-8 become U+FFFD.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

[[noreturn]] void die(const std::string& why) {
  const std::string text = "fake_agent: " + why + "\n";
  [[maybe_unused]] const ssize_t ignored = ::write(2, text.data(), text.size());
  std::_Exit(90);
}

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      std::_Exit(91);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void writeText(int fd, const std::string& text) { writeAll(fd, text.data(), text.size()); }

std::string readStream(int fd) {
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) die("read failed");
    if (count == 0) return data;
    data.append(buffer, static_cast<std::size_t>(count));
  }
}

std::string readPath(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) die("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Writes beside the target and renames, so that a test polling for the file never reads half of it.
void publish(const std::string& path, const std::string& content) {
  const std::string temporary = path + ".partial";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << content;
    if (!file) die("cannot write " + temporary);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) die("cannot rename " + temporary);
}

std::string currentDirectory() {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) die("getcwd failed");
  return buffer;
}

json regularFiles(const std::string& directory) {
  json files = json::object();
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) die("cannot list " + directory);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat info {};
    if (::lstat((directory + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      files[name] = readPath(directory + "/" + name);
    }
  }
  ::closedir(dir);
  return files;
}

std::string octalMode(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) die("cannot stat " + path);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return buffer;
}

// The argument after `option`; dies when there is none.
std::string argumentAfter(const std::vector<std::string>& arguments, const std::string& option) {
  for (std::size_t index = 0; index + 1 < arguments.size(); ++index) {
    if (arguments[index] == option) return arguments[index + 1];
  }
  die("no " + option);
}

void sleepFor(double seconds) {
  timespec left{};
  left.tv_sec = static_cast<time_t>(seconds);
  left.tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void startGrandchild(const std::string& pidsPath) {
  const pid_t pid = ::fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    ::signal(SIGTERM, SIG_IGN);
    for (;;) ::pause();
  }
  publish(pidsPath, std::to_string(::getpid()) + " " + std::to_string(pid) + "\n");
}

void flood(long count) {
  const std::string block(65536, 'x');
  while (count > 0) {
    const auto chunk = static_cast<std::size_t>(std::min<long>(count, static_cast<long>(block.size())));
    writeAll(1, block.data(), chunk);
    count -= static_cast<long>(chunk);
  }
}

void answerAsCodex(const json& scenario, const std::vector<std::string>& arguments) {
  const std::string path = argumentAfter(arguments, "--output-last-message");
  const std::string result = scenario.value("result", "file");
  if (result == "missing") return;
  if (result == "link") {
    if (::symlink("/dev/zero", path.c_str()) != 0) die("symlink failed");
    return;
  }
  if (result == "directory") {
    if (::mkdir(path.c_str(), 0700) != 0) die("mkdir failed");
    return;
  }
  if (result == "fifo") {
    if (::mkfifo(path.c_str(), 0600) != 0) die("mkfifo failed");
    return;
  }
  if (!scenario.contains("answer")) return;
  std::string content = scenario["answer"].get<std::string>();
  if (scenario.contains("resultSize")) {
    const auto size = scenario["resultSize"].get<std::size_t>();
    if (content.size() < size) content.append(size - content.size(), ' ');
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  if (!file) die("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = argv[0];
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const std::string folder = self.substr(0, self.rfind('/'));
  const std::string name = self.substr(self.rfind('/') + 1);
  std::string role;
  for (const char* known : {"codex", "qoder", "grok"}) {
    if (name.rfind(known, 0) == 0) role = known;
  }
  if (role.empty()) die("unknown role " + name);

  json scenario = json::object();
  const std::string scenarioPath = folder + "/scenario.json";
  if (::access(scenarioPath.c_str(), F_OK) == 0) scenario = json::parse(readPath(scenarioPath));

  const std::string directory = currentDirectory();
  std::string input = readStream(0);
  std::string prompt = role == "grok" ? readPath(argumentAfter(arguments, "--prompt-file")) : input;
  const json record = {
      {"role", role},
      {"arguments", arguments},
      {"directory", directory},
      {"directoryMode", octalMode(directory)},
      {"input", input},
      {"prompt", prompt},
      {"files", regularFiles(directory)},
  };
  publish(self + ".record.json", record.dump(-1, ' ', false, json::error_handler_t::replace));

  if (scenario.contains("stderr")) writeText(2, scenario["stderr"].get<std::string>());
  if (scenario.contains("stdout")) writeText(1, scenario["stdout"].get<std::string>());
  if (scenario.contains("flood")) flood(scenario["flood"].get<long>());
  if (scenario.value("grandchild", false)) startGrandchild(self + ".pids");
  if (scenario.contains("sleep")) sleepFor(scenario["sleep"].get<double>());

  if (role == "codex") {
    answerAsCodex(scenario, arguments);
  } else if (scenario.contains("answer")) {
    const std::string answer = scenario["answer"].get<std::string>();
    writeText(1, role == "grok" ? json{{"text", answer}}.dump() : answer);
  }
  return scenario.value("status", 0);
}
