// The runner probe: when VELL_RUNNER_PROBE is set, this test program does not run its tests but acts as
// a small program that runs one test child through ProcessRunner and reports what happened. Tests start
// it with an environment (and a terminal) of their choosing, which they must never give their own
// process. It runs before main, while the program has no other thread.
//
//   VELL_RUNNER_PROBE       the test child's arguments, separated by U+001F
//   VELL_PROBE_EXECUTABLE   the program to run instead of the test child
//   VELL_PROBE_DIRECTORY    the child's working directory (default "/")
//   VELL_PROBE_INPUT        the child's standard input
//   VELL_PROBE_TIMEOUT      seconds (default 30)
//   VELL_PROBE_STOP_AFTER   a path: the probe makes a FIFO there and stops the token at its first line
//   VELL_PROBE_STOPPED      "1": stop the token before the run
//
// Its standard output: "probe: tty" or "probe: no tty"; then "status: N" followed by the child's
// standard output, or the error's description after "error: " (VellError), "cancelled: "
// (CancellationError) or "failed: " (anything else); then "children: none" when it has no child
// process left, not even an unreaped one, right after the call returned, or "children: left".
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/model/error.hpp"
#include "core/process/process_runner.hpp"
#include "tests/process/fifo_lines.hpp"

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

std::string variable(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value == nullptr ? fallback : std::string(value);
}

bool childrenLeft() {
  siginfo_t info{};
  return !(waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD);
}

int probe(const std::string& arguments) {
  std::string report;
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  report += tty >= 0 ? "probe: tty\n" : "probe: no tty\n";
  if (tty >= 0) close(tty);

  std::stop_source source;
  if (variable("VELL_PROBE_STOPPED", "") == "1") source.request_stop();
  std::optional<vell::test::FifoLines> fifo;
  std::jthread stopper;
  if (const std::string path = variable("VELL_PROBE_STOP_AFTER", ""); !path.empty()) {
    fifo.emplace(path);
    stopper = std::jthread([&fifo, &source](std::stop_token done) {
      if (fifo->next(std::chrono::seconds(60), done)) source.request_stop();
    });
  }

  const vell::ProcessRequest request{
      .executable = variable("VELL_PROBE_EXECUTABLE", VELL_TEST_CHILD),
      .arguments = arguments.empty() ? std::vector<std::string>{} : split(arguments, '\x1f'),
      .directory = variable("VELL_PROBE_DIRECTORY", "/"),
      .input = variable("VELL_PROBE_INPUT", ""),
      .timeout = std::stod(variable("VELL_PROBE_TIMEOUT", "30")),
  };
  try {
    const vell::CommandResult result = vell::ProcessRunner().run(request, source.get_token());
    report += "status: " + std::to_string(result.status) + "\n" + result.output;
  } catch (const vell::VellError& error) {
    report += std::string("error: ") + error.what() + "\n";
  } catch (const vell::CancellationError& error) {
    report += std::string("cancelled: ") + error.what() + "\n";
  } catch (const std::exception& error) {
    report += std::string("failed: ") + error.what() + "\n";
  }
  if (stopper.joinable()) {
    stopper.request_stop();
    stopper.join();
  }
  report += childrenLeft() ? "children: left\n" : "children: none\n";
  std::cout << report << std::flush;
  return 0;
}

[[maybe_unused]] const bool probed = [] {
  if (const char* arguments = std::getenv("VELL_RUNNER_PROBE"); arguments != nullptr) {
    std::exit(probe(arguments));
  }
  return false;
}();

}  // namespace
