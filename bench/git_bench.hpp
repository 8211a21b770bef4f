// Shared pieces of the GitService benchmarks: a hermetic git set-up, git runs that build the inputs,
// and the bare side of every measure: the git runs that one call made, recorded through the runner's
// observer, started again one after another with posix_spawn, with the same arguments, standard
// input, environment and working directory, output written to one file. A replay is what the call
// costs without the library around it.
//
//   const std::string git = vell::bench::hermeticGit(work);  // before any thread starts
//   vell::bench::GitReplay runs = vell::bench::record(git, [&](vell::GitService& s) { s.snapshot(root); });
//   vell::bench::replay(runs, work);  // throws when a run cannot start
//
// Header-only: every benchmark program is one translation unit. Not thread-safe (one recording at a
// time); the measured calls themselves run on the calling thread.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/git/git_service.hpp"
#include "core/platform/bytes.hpp"
#include "core/process/process_runner.hpp"

extern char** environ;

namespace vell::bench {

// Makes `work` (an empty global configuration inside it) and points git there: nothing of the
// machine's configuration reaches the generated repositories or the measured runs. Sets the
// environment, so call it before any thread starts. Returns git's path along the search path.
inline std::string hermeticGit(const std::filesystem::path& work) {
  std::filesystem::create_directories(work);
  std::ofstream(work / "gitconfig", std::ios::trunc).flush();
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("GIT_CONFIG_GLOBAL", (work / "gitconfig").c_str(), 1);
  setenv("TZ", "UTC", 1);
  return vell::ProcessRunner::resolve("git");
}

// Runs git for the benchmark's own set-up (generous time-out and limit); throws on a non-zero status.
inline vell::CommandResult runGit(const std::string& git, const std::string& directory,
                                  std::vector<std::string> arguments, const vell::Bytes& input = {}) {
  const vell::ProcessRunner runner;
  auto result = runner.run(vell::ProcessRequest{.executable = git,
                                                .arguments = std::move(arguments),
                                                .directory = directory,
                                                .input = input,
                                                .timeout = 600,
                                                .limit = 1LL << 30},
                           {});
  if (result.status != 0) throw std::runtime_error("git failed: " + result.errorText());
  return result;
}

struct GitRun {
  std::vector<std::string> argv;  // the executable, then its arguments
  std::vector<std::string> envp;  // "KEY=value", as the runner composes them
  std::string directory;
  std::string input;  // standard input bytes; empty for /dev/null
};

using GitReplay = std::vector<GitRun>;

// The environment the runner gives a child: the inherited one minus the dropped variables, the
// request's pairs, then PATH, GIT_TERMINAL_PROMPT and LC_ALL.
inline std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto separator = text.find('=');
    if (separator == std::string::npos || separator == 0) continue;
    std::string name = text.substr(0, separator);
    if (vell::detail::isDroppedVariable(name)) continue;
    variables.emplace(std::move(name), text.substr(separator + 1));
  }
  for (const auto& [name, value] : extra) variables[name] = value;
  variables["PATH"] = vell::ProcessRunner::searchPath();
  variables["GIT_TERMINAL_PROMPT"] = "0";
  variables["LC_ALL"] = "C.UTF-8";
  std::vector<std::string> entries;
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  return entries;
}

// Runs `call` once on a service for `git` and returns the runs it made, in order.
inline GitReplay record(const std::string& git, const std::function<void(vell::GitService&)>& call) {
  GitReplay runs;
  vell::GitService recorder(git, vell::ProcessRunner([&](vell::ProcessEvent event, const vell::ProcessRequest& r) {
                              if (event != vell::ProcessEvent::starting) return;
                              std::vector<std::string> argv = {r.executable};
                              argv.insert(argv.end(), r.arguments.begin(), r.arguments.end());
                              runs.push_back(GitRun{.argv = std::move(argv),
                                                    .envp = childEnvironment(r.environment),
                                                    .directory = r.directory,
                                                    .input = r.input});
                            }));
  call(recorder);
  return runs;
}

namespace detail {
inline std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}
}  // namespace detail

// Starts every run in turn and waits for it; standard output and error go to `scratch`/replay-output,
// a run's input comes from `scratch`/replay-input-N, written before the first run starts.
inline void replay(GitReplay& runs, const std::string& scratch) {
  const std::string output = scratch + "/replay-output";
  std::vector<std::string> inputs(runs.size(), "/dev/null");
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].input.empty()) continue;
    inputs[i] = scratch + "/replay-input-" + std::to_string(i);
    std::ofstream file(inputs[i], std::ios::binary | std::ios::trunc);
    file << runs[i].input;
    if (!file) throw std::runtime_error("cannot write " + inputs[i]);
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputs[i].c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, runs[i].directory.c_str());
    auto argv = detail::pointers(runs[i].argv);
    auto envp = detail::pointers(runs[i].envp);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("posix_spawn failed");
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

// The record of a generated commit, as a call that takes a Commit reads it: authored by "Bench"
// <bench@vell.invalid>, dates left at the epoch.
inline vell::Commit benchCommit(std::string oid, std::vector<std::string> parents, std::string subject) {
  return vell::Commit{.oid = std::move(oid),
                      .parents = std::move(parents),
                      .author = "Bench",
                      .authorEmail = "bench@vell.invalid",
                      .authoredAt = {},
                      .authoredTimestamp = "",
                      .committer = "Bench",
                      .committerEmail = "bench@vell.invalid",
                      .committedAt = {},
                      .committedTimestamp = "",
                      .subject = std::move(subject),
                      .body = ""};
}

// Seconds spent by both sides of a paired measure.
struct PairedTimes {
  double ours = 0;
  double bare = 0;
};

// Runs `call` and then the bare replay of `runs` once per benchmark iteration, so that load on the
// machine hits both alike; an iteration's manual time is ours. `setUp`, when given, runs untimed
// before each side, so that a call that changes the repository and its replay start from equal
// ground. Returns both sides' seconds summed.
inline PairedTimes timeAgainstReplay(benchmark::State& state, const std::function<void()>& call, GitReplay& runs,
                                     const std::string& scratch, const std::function<void()>& setUp = {}) {
  PairedTimes times;
  for (auto _ : state) {
    if (setUp) setUp();
    const auto start = std::chrono::steady_clock::now();
    call();
    const auto end = std::chrono::steady_clock::now();
    if (setUp) setUp();
    const auto bareStart = std::chrono::steady_clock::now();
    replay(runs, scratch);
    const auto bareEnd = std::chrono::steady_clock::now();
    const double oursOnce = std::chrono::duration<double>(end - start).count();
    times.ours += oursOnce;
    times.bare += std::chrono::duration<double>(bareEnd - bareStart).count();
    state.SetIterationTime(oursOnce);
  }
  return times;
}

// A measure of a call against the replay of its own git runs, for a call that changes the repository:
// `setUp` (untimed) brings the starting state back before each side.
//
//   measures.push_back(Measure{.name = "checkout", .target = 1.15, .setUp = ..., .call = ...});
//   registerMeasures(measures, git, scratch);  // then benchmark::RunSpecifiedBenchmarks()
//   for (const Measure& m : measures) printRatio(m);
struct Measure {
  std::string name;
  double target = 0;            // the largest ratio that holds
  std::function<void()> setUp;  // untimed, before each side
  std::function<void(vell::GitService&)> call;
  GitReplay commands{};  // recorded when the measure first runs
  double ours = 0;       // seconds, summed over every timed iteration
  double bare = 0;
  std::int64_t calls = 0;
};

// The benchmark body of a Measure: records the call's runs once (after a setUp), then times the call
// on a service for `git` against their replay; adds to the measure's sums and sets the counters.
inline void runMeasure(benchmark::State& state, Measure& measure, const std::string& git, const std::string& scratch) {
  if (measure.commands.empty()) {
    measure.commands = record(git, [&](vell::GitService& recorder) {
      measure.setUp();
      measure.call(recorder);
    });
  }
  vell::GitService service(git);
  const PairedTimes times = timeAgainstReplay(
      state, [&] { measure.call(service); }, measure.commands, scratch, measure.setUp);
  measure.ours += times.ours;
  measure.bare += times.bare;
  measure.calls += static_cast<std::int64_t>(state.iterations());
  state.counters["ratio"] = benchmark::Counter(times.ours / times.bare);
  state.counters["git_runs"] = benchmark::Counter(static_cast<double>(measure.commands.size()));
}

// Registers every measure with runMeasure: manual time in milliseconds, at least two seconds each.
// The benchmarks hold references into `measures`, which must not grow afterwards.
inline void registerMeasures(std::vector<Measure>& measures, const std::string& git, const std::string& scratch) {
  for (Measure& measure : measures) {
    benchmark::RegisterBenchmark(measure.name.c_str(), runMeasure, std::ref(measure), git, scratch)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
  }
}

// The measure's line for bench/compare: "<name> ratio R (target <= T; ours ..., bare ... per call, N
// git runs)"; nothing for a measure that never ran.
inline void printRatio(const Measure& measure) {
  if (measure.bare <= 0) return;
  const auto perCall = [&](double seconds) { return 1000 * seconds / static_cast<double>(measure.calls); };
  std::printf("%-28s ratio %.3f (target <= %.2f; ours %.1f ms, bare %.1f ms per call, %zu git runs)\n",
              measure.name.c_str(), measure.ours / measure.bare, measure.target, perCall(measure.ours),
              perCall(measure.bare), measure.commands.size());
}

}  // namespace vell::bench
