// A GitService over a logging shim whose runner's observer the test can set at any time, for the
// stash and checkout tests: `onRun` sees every git child right before it starts and right after it
// exits, on the calling thread. `line(request)` is the request's arguments after the command core's
// prefix, joined by spaces, to pick the run to act on:
//
//   fixture.onRun = [&](ProcessEvent event, const ProcessRequest& request) {
//     if (event == ProcessEvent::exited && ObservedService::line(request).starts_with("stash apply")) ...;
//   };
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

#include "core/git/git_service.hpp"
#include "core/process/process_runner.hpp"
#include "tests/support/git_shim.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell::test {

struct ObservedService {
  static std::string line(const ProcessRequest& request) {
    std::string joined;
    // The shim's prefix: the pathspec switch, the quiet switches, "-C" and the root.
    for (std::size_t i = GitShim::kPrefixLength; i < request.arguments.size(); ++i) {
      if (!joined.empty()) joined += ' ';
      joined += request.arguments[i];
    }
    return joined;
  }

  explicit ObservedService(const TempRepo& repo, GitServiceOptions options = GitServiceOptions{})
      : shim(repo.dir()),
        service(shim.path(), ProcessRunner([this](ProcessEvent event, const ProcessRequest& request) {
                  if (onRun) onRun(event, request);
                }),
                std::move(options)) {}

  // The runs' lines since the last call.
  std::vector<std::string> newRuns() {
    const auto runs = shim.runs();
    std::vector<std::string> lines;
    for (std::size_t i = seen; i < runs.size(); ++i) lines.push_back(runs[i].line());
    seen = runs.size();
    return lines;
  }

  GitShim shim;
  std::function<void(ProcessEvent, const ProcessRequest&)> onRun;
  GitService service;
  std::size_t seen = 0;
};

// A thread that requests `stop` once `repo` has a stash: with the shim's sleepAfter cue on "stash push",
// the caller is then stopped while git's push has run and the child still sleeps.
inline std::jthread stopOnceStashed(const TempRepo& repo, std::stop_source stop) {
  return std::jthread([&repo, stop]() mutable {
    while (repo.run({"rev-parse", "--verify", "-q", "refs/stash"}).status != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop.request_stop();
  });
}

}  // namespace vell::test
