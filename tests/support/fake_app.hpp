// Fixtures for the open-request exchange: a fake application bundle whose program answers a request
// in a chosen way, and a way to run a program (the real vell-cli, the stand-in app) as a child with an
// explicit environment and collect its output and its end.
//
// The fake app's program is a small shell script written into Contents/MacOS: it records how it was
// started (argument count, arguments, working directory) and the request file it took, then writes the
// chosen reply atomically, or nothing at all.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vell::test {

// The minimal environment for a child: PATH, HOME, TMPDIR, the hermetic git variables, TZ and the
// sanitizer options of this process (so that sanitized children report the same way).
std::vector<std::string> childEnvironment(const std::string& home);

enum class ChildOutput {
  capture,     // a pipe read into ChildEnd::output
  brokenPipe,  // a pipe whose reading end is closed before the child starts
  closed,      // descriptor 1 closed in the child
};

struct ChildStart {
  std::string executable;
  std::vector<std::string> arguments{};    // after argv[0]
  std::optional<std::string> argv0{};      // argv[0]; the executable when absent
  std::vector<std::string> environment{};  // the whole environment, "NAME=value"
  std::string directory{};                 // the working directory; inherited when empty
  ChildOutput output = ChildOutput::capture;
};

struct ChildEnd {
  int status = -1;  // the exit status, or -1 when a signal ended the child
  int signal = 0;   // the signal that ended the child, or 0
  std::string output;
  std::string error;
};

// A started child; wait() collects it. The destructor kills and reaps a child that was not waited for.
class RunningChild {
 public:
  explicit RunningChild(const ChildStart& start);
  ~RunningChild();
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  [[nodiscard]] int pid() const noexcept { return pid_; }
  void sendSignal(int signal) const;
  ChildEnd wait();

 private:
  int pid_ = -1;
  int outputFd_ = -1;
  int errorFd_ = -1;
  bool waited_ = false;
};

ChildEnd runChild(const ChildStart& start);

// How the fake app's program answers.
struct FakeAppReply {
  std::optional<std::string> replyText{};  // the reply file's exact content; absent: never replies
  bool takeRequest = true;                 // remove the request file (as a real app does)
};

class FakeApp {
 public:
  // Writes <parent>/<name> with Contents/Info.json = `info` and the program Contents/MacOS/fake (the
  // `info` should name "fake" as CFBundleExecutable for the program to be found).
  FakeApp(const std::string& parent, const std::string& name, const nlohmann::json& info, FakeAppReply reply);

  // An Info.json of the app's family: identifier, executable "fake" and protocol version 1.
  static nlohmann::json info(const std::string& identifier = "app.vell.Vell");

  // A reply JSON text with a result (all fields given) or with an error.
  static std::string resultReply(const std::string& repository, const std::string& presentation = "window");

  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  // The request file's content as the program found it, once it ran; none before.
  [[nodiscard]] std::optional<std::string> recordedRequest() const;
  // The program's argument count, its arguments and its working directory, one per line; none before.
  [[nodiscard]] std::optional<std::string> recordedStart() const;

 private:
  std::string path_;
  std::string records_;
};

// Waits (polling, at most `seconds`) until `path` exists; true when it does.
bool waitForPath(const std::string& path, double seconds = 20.0);

// The names in a directory (none when it does not exist), sorted.
std::vector<std::string> directoryEntries(const std::string& path);

// The whole file, or none.
std::optional<std::string> readFileIfPresent(const std::string& path);

}  // namespace vell::test
