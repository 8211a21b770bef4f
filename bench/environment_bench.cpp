// The repository environment report against a bare replay of the same git runs.
//
// The program generates three repositories in a fresh temporary folder, each with one commit and 1,
// 20 or 100 remotes (two `remote get-url` runs per remote besides the report's fixed queries), and
// measures GitService::repositoryEnvironment on each against a bare replay: the argument lists that
// the call ran (recorded through the runner's observer), started again one after another with
// posix_spawn. Every iteration times both sides, so that load on the machine hits both alike. It
// prints one "ratio" line per size, with its target, and the cost of one more remote.
//
// Usage: environment_bench [benchmark options]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench/git_bench.hpp"
#include "core/git/git_service.hpp"
#include "core/platform/paths.hpp"

namespace {

namespace fs = std::filesystem;

constexpr double kTarget = 1.15;
constexpr int kRemoteCounts[] = {1, 20, 100};

std::string gitPath;
std::string scratch;

void git(const std::string& directory, std::vector<std::string> arguments) {
  vell::bench::runGit(gitPath, directory, std::move(arguments));
}

// A repository at `root` with one commit on main and `remotes` remotes, the first with a push URL.
void makeRepository(const std::string& root, int remotes) {
  fs::create_directories(root);
  git(root, {"init", "-q", "-b", "main"});
  git(root, {"config", "user.name", "Bench"});
  git(root, {"config", "user.email", "bench@vell.invalid"});
  std::ofstream(fs::path(root) / "a.txt") << "a\n";
  git(root, {"add", "a.txt"});
  git(root, {"commit", "-q", "-m", "first"});
  for (int i = 0; i < remotes; ++i) {
    const std::string name = "remote" + std::to_string(i);
    git(root, {"remote", "add", name, "https://example.invalid/" + name + ".git"});
  }
  git(root, {"remote", "set-url", "--push", "remote0", "ssh://push.invalid/remote0.git"});
}

struct Measurement {
  std::string name;
  int remotes = 0;
  std::string root;
  vell::bench::GitReplay commands{};
  double ours = 0;  // seconds, summed over every timed iteration
  double bare = 0;
  std::int64_t calls = 0;
};

std::vector<Measurement> measurements;

void run(benchmark::State& state, Measurement& measurement) {
  const auto call = [&](vell::GitService& s) { benchmark::DoNotOptimize(s.repositoryEnvironment(measurement.root)); };
  if (measurement.commands.empty()) measurement.commands = vell::bench::record(gitPath, call);
  vell::GitService service(gitPath);
  const auto [ours, bare] = vell::bench::timeAgainstReplay(
      state, [&] { call(service); }, measurement.commands, scratch);
  measurement.ours += ours;
  measurement.bare += bare;
  measurement.calls += static_cast<std::int64_t>(state.iterations());
  state.counters["ratio"] = benchmark::Counter(ours / bare);
  state.counters["git_runs"] = benchmark::Counter(static_cast<double>(measurement.commands.size()));
}

double perCall(double seconds, std::int64_t calls) { return 1000 * seconds / static_cast<double>(calls); }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto work = fs::path(vell::temporaryDirectory()) / ("vell-environment-bench-" + std::to_string(getpid()));
  gitPath = vell::bench::hermeticGit(work);
  scratch = work.string();

  int status = 0;
  try {
    measurements.reserve(std::size(kRemoteCounts));  // benchmarks hold references into it
    for (const int remotes : kRemoteCounts) {
      const std::string root = vell::canonicalPath((work / ("remotes-" + std::to_string(remotes))).string());
      makeRepository(root, remotes);
      measurements.push_back(
          Measurement{.name = "repositoryEnvironment/" + std::to_string(remotes), .remotes = remotes, .root = root});
    }
    for (auto& measurement : measurements) {
      benchmark::RegisterBenchmark(measurement.name.c_str(), run, std::ref(measurement))
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->MinTime(2.0);
    }
    benchmark::RunSpecifiedBenchmarks();
    for (const auto& m : measurements) {
      if (m.bare <= 0) continue;
      std::printf("%-32s ratio %.3f (target <= %.2f; ours %.2f ms, bare %.2f ms per call, %zu git runs)\n",
                  m.name.c_str(), m.ours / m.bare, kTarget, perCall(m.ours, m.calls), perCall(m.bare, m.calls),
                  m.commands.size());
    }
    const Measurement& fewest = measurements.front();
    const Measurement& most = measurements.back();
    if (fewest.calls > 0 && most.calls > 0) {
      std::printf(
          "repositoryEnvironment grows by %.2f ms per remote (%d to %d remotes)\n",
          (perCall(most.ours, most.calls) - perCall(fewest.ours, fewest.calls)) / (most.remotes - fewest.remotes),
          fewest.remotes, most.remotes);
    }
  } catch (const std::exception& error) {
    std::cerr << "environment_bench: " << error.what() << "\n";
    status = 1;
  }
  benchmark::Shutdown();
  fs::remove_all(work);
  return status;
}
