// Checkout and stash patches against a bare replay of the same git commands.
//
// The program generates a repository with 5,000 committed files in 50 directories and a branch
// "target" at the same commit. It measures:
//   checkout/discard-5000   GitService::checkout with the discard resolution, every one of the 5,000
//                           files modified (the context is prepared, untimed, before each call);
//   stashFilePatches/5000   GitService::stashFilePatches of a stash of 5,000 modified files;
// each against a bare replay: the argument lists, standard input, environment and directory of the
// call's git runs (recorded once through the runner's observer), started one after another with
// posix_spawn, output written to a file. Every iteration restores the same starting state (untimed)
// before each side, so both run from equal ground. It prints one "ratio" line per measurement.
//
// Usage: checkout_bench [benchmark options]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/git/git_service.hpp"
#include "core/model/ref_names.hpp"
#include "core/platform/paths.hpp"
#include "core/process/process_runner.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 5'000;
constexpr int kDirectories = 50;

std::string gitPath;
std::string work;

vell::CommandResult git(const std::string& directory, std::vector<std::string> arguments,
                        const vell::Bytes& input = {}) {
  const vell::ProcessRunner runner;
  auto result = runner.run(vell::ProcessRequest{.executable = gitPath,
                                                .arguments = std::move(arguments),
                                                .directory = directory,
                                                .input = input,
                                                .timeout = 600,
                                                .limit = 1LL << 30},
                           {});
  if (result.status != 0) throw std::runtime_error("git failed: " + result.errorText());
  return result;
}

std::string filePath(int index) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "d%02d/file-%05d.txt", index % kDirectories, index);
  return buffer;
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

void modifyAll(const std::string& root, int round) {
  for (int i = 0; i < kFiles; ++i) {
    writeFile(fs::path(root) / filePath(i),
              "line 1 of file " + std::to_string(i) + "\nchanged in round " + std::to_string(round) + "\n");
  }
}

std::string makeRepository(const std::string& root) {
  fs::create_directories(root);
  git(root, {"init", "-q", "-b", "main", root});
  git(root, {"config", "user.name", "Bench"});
  git(root, {"config", "user.email", "bench@vell.invalid"});
  for (int d = 0; d < kDirectories; ++d) fs::create_directories(fs::path(root) / filePath(d).substr(0, 3));
  for (int i = 0; i < kFiles; ++i) {
    writeFile(fs::path(root) / filePath(i), "line 1 of file " + std::to_string(i) + "\n");
  }
  git(root, {"add", "-A"});
  git(root, {"commit", "-q", "-m", "files"});
  git(root, {"branch", "target"});
  return vell::canonicalPath(root);
}

// ---- Bare replay ----

struct Replay {
  std::vector<std::vector<std::string>> argv;  // git and its arguments
  std::vector<std::vector<std::string>> envp;
  std::vector<std::string> directory;
  std::vector<std::string> input;  // a file holding the run's standard input
};

std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& extra) {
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

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

void replay(Replay& commands, const std::string& outputFile) {
  for (std::size_t i = 0; i < commands.argv.size(); ++i) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, commands.input[i].c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, commands.directory[i].c_str());
    auto argv = pointers(commands.argv[i]);
    auto envp = pointers(commands.envp[i]);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
      throw std::runtime_error("posix_spawn failed");
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
  }
}

// ---- Measurements ----

struct Measurement {
  std::string name;
  double target = 0;            // the largest ratio that holds
  std::function<void()> setUp;  // untimed, before each side
  std::function<void(vell::GitService&)> call;
  Replay commands{};  // recorded when the measurement first runs
  double ours = 0;    // seconds, summed over every timed iteration
  double bare = 0;
  std::int64_t calls = 0;
};

std::vector<Measurement> measurements;
std::string replayOutput;

Replay record(Measurement& measurement) {
  Replay commands;
  vell::GitService recorder(gitPath, vell::ProcessRunner([&](vell::ProcessEvent event, const vell::ProcessRequest& r) {
                              if (event != vell::ProcessEvent::starting) return;
                              std::vector<std::string> argv = {r.executable};
                              argv.insert(argv.end(), r.arguments.begin(), r.arguments.end());
                              commands.argv.push_back(std::move(argv));
                              commands.envp.push_back(childEnvironment(r.environment));
                              commands.directory.push_back(r.directory);
                              const std::string input = work + "/input-" + std::to_string(measurements.size()) + "-" +
                                                        std::to_string(commands.input.size());
                              writeFile(input, r.input);
                              commands.input.push_back(input);
                            }));
  measurement.setUp();
  measurement.call(recorder);
  return commands;
}

void run(benchmark::State& state, Measurement& measurement) {
  if (measurement.commands.argv.empty()) measurement.commands = record(measurement);
  vell::GitService service(gitPath);
  double ours = 0;
  double bare = 0;
  for (auto _ : state) {
    measurement.setUp();
    const auto start = std::chrono::steady_clock::now();
    measurement.call(service);
    const auto end = std::chrono::steady_clock::now();
    measurement.setUp();
    const auto bareStart = std::chrono::steady_clock::now();
    replay(measurement.commands, replayOutput);
    const auto bareEnd = std::chrono::steady_clock::now();
    const double oursOnce = std::chrono::duration<double>(end - start).count();
    ours += oursOnce;
    bare += std::chrono::duration<double>(bareEnd - bareStart).count();
    state.SetIterationTime(oursOnce);
  }
  measurement.ours += ours;
  measurement.bare += bare;
  measurement.calls += static_cast<std::int64_t>(state.iterations());
  state.counters["ratio"] = benchmark::Counter(ours / bare);
  state.counters["git_runs"] = benchmark::Counter(static_cast<double>(measurement.commands.argv.size()));
}

void addMeasurements(const std::string& root) {
  const vell::GitRef target{.fullName = vell::branchRef("target"),
                            .name = "target",
                            .oid = git(root, {"rev-parse", "target"}).text().substr(0, 40),
                            .kind = vell::RefKind::local,
                            .upstream = "",
                            .peeledOID = std::nullopt,
                            .upstreamRef = std::nullopt};
  auto context = std::make_shared<std::optional<vell::CheckoutContext>>();
  auto round = std::make_shared<int>(0);
  measurements.reserve(2);
  measurements.push_back(Measurement{
      .name = "checkout/discard-5000",
      .target = 1.15,
      .setUp =
          [root, target, context, round] {
            git(root, {"switch", "-q", "main"});
            modifyAll(root, ++*round);
            vell::GitService preparer(gitPath);
            *context = preparer.prepareCheckout(root, target);
          },
      .call = [context](vell::GitService& s) { s.checkout(**context, vell::DiscardResolution{}); },
  });

  // A stash of every file modified, made once.
  modifyAll(root, 0);
  git(root, {"stash", "push", "-q", "-m", "bench"});
  const vell::StashEntry stash = vell::GitService(gitPath).stashes(root).at(0);
  measurements.push_back(Measurement{
      .name = "stashFilePatches/5000",
      .target = 1.05,
      .setUp = [] {},
      .call = [root, stash](vell::GitService& s) { benchmark::DoNotOptimize(s.stashFilePatches(root, stash)); },
  });
  for (auto& measurement : measurements) {
    benchmark::RegisterBenchmark(measurement.name.c_str(), run, std::ref(measurement))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // A hermetic git set-up: nothing of the machine's configuration reaches the generated repository or
  // the measured runs. Set before any thread starts.
  work = (fs::path(vell::temporaryDirectory()) / ("vell-checkout-bench-" + std::to_string(getpid()))).string();
  fs::create_directories(work);
  writeFile(fs::path(work) / "gitconfig", "");
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("GIT_CONFIG_GLOBAL", (fs::path(work) / "gitconfig").c_str(), 1);
  setenv("TZ", "UTC", 1);
  gitPath = vell::ProcessRunner::resolve("git");
  replayOutput = work + "/replay-output";

  int status = 0;
  try {
    const std::string root = makeRepository(work + "/repo");
    addMeasurements(root);
    benchmark::RunSpecifiedBenchmarks();
    for (const auto& m : measurements) {
      if (m.bare <= 0) continue;
      std::printf("%-28s ratio %.3f (target <= %.2f; ours %.1f ms, bare %.1f ms per call)\n", m.name.c_str(),
                  m.ours / m.bare, m.target, 1000 * m.ours / static_cast<double>(m.calls),
                  1000 * m.bare / static_cast<double>(m.calls));
    }
  } catch (const std::exception& error) {
    std::cerr << "checkout_bench: " << error.what() << "\n";
    status = 1;
  }
  benchmark::Shutdown();
  fs::remove_all(work);
  return status;
}
