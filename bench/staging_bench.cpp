// Staging, the staged snapshot and the diff readers against a bare replay of the same git runs.
//
// The program generates its repositories in a fresh temporary folder (one `git fast-import` run for
// each committed base):
//   stage      one commit; 10,000 untracked files
//   stage-all  20,000 committed files, every one changed in the worktree
//   diff       one 10 MiB text file with one changed line
//   snapshot   5,000 committed files, every one changed and staged
//   history    a root commit of 20,000 files and a second commit that changes all of them
// and measures GitService::stage of the 10,000 untracked paths and their unstaging, stageAll both
// ways over the 20,000 changed files, diff of the changed line, indexSnapshot, and commitFiles of the
// second commit. A changing call is measured as a pair with its inverse: one iteration runs ours
// forward, the bare backward, the bare forward and ours backward, so every run starts from the state
// it was recorded in. Each iteration times both sides, so that load on the machine hits both alike.
// It prints one "ratio" line per measure (medians of both sides) and, from two sizes of `stage`, the
// path count at which the call would meet its 30-second time-out.
//
// Usage: staging_bench [benchmark options]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bench/git_bench.hpp"
#include "core/git/git_service.hpp"
#include "core/platform/paths.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kStagePaths = 10'000;
constexpr int kStageAllFiles = 20'000;
constexpr int kSnapshotFiles = 5'000;
constexpr int kHistoryFiles = 20'000;
constexpr std::int64_t kBigFileBytes = std::int64_t{10} * 1024 * 1024;
constexpr double kOneRunTarget = 1.05;
constexpr double kSeveralRunsTarget = 1.1;
constexpr double kStageTimeout = 30.0;

std::string gitPath;
std::string scratch;

double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

vell::CommandResult git(const std::string& directory, std::vector<std::string> arguments,
                        const vell::Bytes& input = {}) {
  return vell::bench::runGit(gitPath, directory, std::move(arguments), input);
}

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::string filePath(const char* prefix, int index) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "d%03d/%s%05d.txt", index % 100, prefix, index);
  return buffer;
}

// A new repository at `root` whose main branch holds `commits` commits, the first adding `files`
// files "d*/f*.txt", each later one changing all of them; the worktree is checked out.
void makeRepository(const std::string& root, int files, int commits) {
  fs::create_directories(root);
  git(root, {"init", "-q", "-b", "main", root});
  git(root, {"config", "user.name", "Bench"});
  git(root, {"config", "user.email", "bench@vell.invalid"});
  std::string stream;
  for (int commit = 1; commit <= commits; ++commit) {
    const std::string when = std::to_string(1'700'000'000 + commit * 60) + " +0000\n";
    const std::string message = "Commit " + std::to_string(commit) + "\n";
    stream += "commit refs/heads/main\nmark :" + std::to_string(commit) + "\nauthor Bench <bench@vell.invalid> " +
              when + "committer Bench <bench@vell.invalid> " + when + "data " + std::to_string(message.size()) + "\n" +
              message;
    if (commit > 1) stream += "from :" + std::to_string(commit - 1) + "\n";
    for (int file = 0; file < files; ++file) {
      const std::string content = "file " + std::to_string(file) + " version " + std::to_string(commit) + "\n";
      stream += "M 100644 inline " + filePath("f", file) + "\ndata " + std::to_string(content.size()) + "\n" + content;
    }
    stream += "\n";
  }
  git(root, {"fast-import", "--quiet"}, stream);
  git(root, {"reset", "-q", "--hard", "main"});
}

void changeFiles(const std::string& root, int files) {
  for (int file = 0; file < files; ++file) {
    writeFile(fs::path(root) / filePath("f", file), "changed in the worktree " + std::to_string(file) + "\n");
  }
}

// ---- Measurements ----

using Call = std::function<void(vell::GitService&)>;

struct Side {
  std::string name;
  Call call;
  vell::bench::GitReplay runs{};  // recorded before the first timing
  std::vector<double> ours{};     // seconds, one per timed iteration
  std::vector<double> bare{};
};

// Medians: the other work on a shared machine lands as outliers in single iterations of either side.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// One read-only call, or a changing call (forward) with the call that undoes it (backward).
struct Measurement {
  Side forward;
  std::optional<Side> backward;
};

std::vector<Measurement> measurements;

double targetOf(const Side& side) { return side.runs.size() == 1 ? kOneRunTarget : kSeveralRunsTarget; }

template <class F>
double timed(F&& work) {
  const auto start = Clock::now();
  work();
  return seconds(start, Clock::now());
}

void run(benchmark::State& state, Measurement& m) {
  // Google Benchmark may call this more than once; the recording happens once, before any timing.
  // Recording a pair runs forward and then backward, which leaves the state as it was.
  if (m.forward.runs.empty()) {
    m.forward.runs = vell::bench::record(gitPath, m.forward.call);
    if (m.backward) m.backward->runs = vell::bench::record(gitPath, m.backward->call);
  }
  vell::GitService service(gitPath);
  for (auto _ : state) {
    double ours = timed([&] { m.forward.call(service); });
    m.forward.ours.push_back(ours);
    if (m.backward) {
      m.backward->bare.push_back(timed([&] { vell::bench::replay(m.backward->runs, scratch); }));
      m.forward.bare.push_back(timed([&] { vell::bench::replay(m.forward.runs, scratch); }));
      const double back = timed([&] { m.backward->call(service); });
      m.backward->ours.push_back(back);
      ours += back;
    } else {
      m.forward.bare.push_back(timed([&] { vell::bench::replay(m.forward.runs, scratch); }));
    }
    state.SetIterationTime(ours);
  }
  state.counters["git_runs"] = benchmark::Counter(static_cast<double>(m.forward.runs.size()));
}

vell::FileChange changed(std::string path) {
  return vell::FileChange{.path = std::move(path), .originalPath = std::nullopt, .index = U' ', .working = U'M'};
}

void addMeasurements(const std::string& work) {
  const std::string stageRoot = work + "/stage";
  makeRepository(stageRoot, 1, 1);
  std::vector<std::string> untracked;
  for (int i = 0; i < kStagePaths; ++i) {
    untracked.push_back(filePath("u", i));
    writeFile(fs::path(stageRoot) / untracked.back(), "untracked " + std::to_string(i) + "\n");
  }

  const std::string stageAllRoot = work + "/stage-all";
  makeRepository(stageAllRoot, kStageAllFiles, 1);
  changeFiles(stageAllRoot, kStageAllFiles);

  const std::string diffRoot = work + "/diff";
  fs::create_directories(diffRoot);
  git(diffRoot, {"init", "-q", "-b", "main", diffRoot});
  std::string big;
  for (int line = 0; static_cast<std::int64_t>(big.size()) < kBigFileBytes; ++line) {
    big += "line " + std::to_string(line) + " of the large file, with some text to fill it up\n";
  }
  writeFile(fs::path(diffRoot) / "big.txt", big);
  git(diffRoot, {"add", "big.txt"});
  git(diffRoot, {"-c", "user.name=Bench", "-c", "user.email=bench@vell.invalid", "commit", "-q", "-m", "big"});
  big.replace(big.size() / 2, 7, "CHANGED");
  writeFile(fs::path(diffRoot) / "big.txt", big);

  const std::string snapshotRoot = work + "/snapshot";
  makeRepository(snapshotRoot, kSnapshotFiles, 1);
  changeFiles(snapshotRoot, kSnapshotFiles);
  git(snapshotRoot, {"add", "--all"});

  const std::string historyRoot = work + "/history";
  makeRepository(historyRoot, kHistoryFiles, 2);
  const auto ids = [&](const std::string& revision) {
    std::string id = git(historyRoot, {"rev-parse", revision}).text();
    id.pop_back();
    return id;
  };
  const vell::Commit second = vell::bench::benchCommit(ids("main"), {ids("main~1")}, "Commit 2");

  const auto side = [](std::string name, Call call) { return Side{.name = std::move(name), .call = std::move(call)}; };
  measurements.push_back({side("stage/10000", [=](vell::GitService& s) { s.stage(stageRoot, untracked, true); }),
                          side("unstage/10000", [=](vell::GitService& s) { s.stage(stageRoot, untracked, false); })});
  measurements.push_back({side("stageAll/20000", [=](vell::GitService& s) { s.stageAll(stageAllRoot, true); }),
                          side("unstageAll/20000", [=](vell::GitService& s) { s.stageAll(stageAllRoot, false); })});
  measurements.push_back(
      {side("diff/10MiB",
            [=](vell::GitService& s) { benchmark::DoNotOptimize(s.diff(diffRoot, changed("big.txt"), false)); }),
       std::nullopt});
  measurements.push_back({side("indexSnapshot/5000",
                               [=](vell::GitService& s) { benchmark::DoNotOptimize(s.indexSnapshot(snapshotRoot)); }),
                          std::nullopt});
  measurements.push_back(
      {side("commitFiles/20000",
            [=](vell::GitService& s) { benchmark::DoNotOptimize(s.commitFiles(historyRoot, second)); }),
       std::nullopt});
  for (auto& m : measurements) {
    // The staging pairs take seconds per iteration: a fixed count keeps the program's run short.
    auto* registered = benchmark::RegisterBenchmark(m.forward.name.c_str(), run, std::ref(m))
                           ->UseManualTime()
                           ->Unit(benchmark::kMillisecond);
    if (m.backward) {
      registered->Iterations(m.forward.name.starts_with("stage/") ? 3 : 7);
    } else {
      registered->MinTime(2.0);
    }
  }
}

// The wall time of staging `count` fresh untracked paths (then unstaged again) through the library.
double stageSeconds(const std::string& work, int count) {
  const std::string root = work + "/scale-" + std::to_string(count);
  makeRepository(root, 1, 1);
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back(filePath("u", i));
    writeFile(fs::path(root) / paths.back(), "x\n");
  }
  vell::GitService service(gitPath);
  const double elapsed = timed([&] { service.stage(root, paths, true); });
  service.stage(root, paths, false);
  fs::remove_all(root);
  return elapsed;
}

void printResults(const std::string& work) {
  for (const auto& m : measurements) {
    for (const Side* side : {&m.forward, m.backward ? &*m.backward : nullptr}) {
      if (side == nullptr || side->bare.empty()) continue;
      const double ours = median(side->ours);
      const double bare = median(side->bare);
      std::printf(
          "%-20s ratio %.3f (target <= %.2f; medians ours %.1f ms, bare %.1f ms over %zu calls, %zu git runs)\n",
          side->name.c_str(), ours / bare, targetOf(*side), 1000 * ours, 1000 * bare, side->ours.size(),
          side->runs.size());
    }
  }
  // Git's literal pathspec matching grows faster than the path count: fit t = a * n^k through two
  // sizes and solve for the time-out.
  const int small = 10'000;
  const int large = 20'000;
  const double tSmall = stageSeconds(work, small);
  const double tLarge = stageSeconds(work, large);
  const double exponent = std::log(tLarge / tSmall) / std::log(static_cast<double>(large) / small);
  const double limit = small * std::pow(kStageTimeout / tSmall, 1 / exponent);
  std::printf("stage of %d paths %.1f s, of %d paths %.1f s (growth n^%.2f): the 30 s time-out at about %.0f paths\n",
              small, tSmall, large, tLarge, exponent, limit);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto work = fs::path(vell::temporaryDirectory()) / ("vell-staging-bench-" + std::to_string(getpid()));
  gitPath = vell::bench::hermeticGit(work);
  scratch = work.string();

  int status = 0;
  try {
    const auto start = Clock::now();
    addMeasurements(work.string());
    std::cerr << "generated the repositories in " << seconds(start, Clock::now()) << " s\n";
    benchmark::RunSpecifiedBenchmarks();
    printResults(work.string());
  } catch (const std::exception& error) {
    std::cerr << "staging_bench: " << error.what() << "\n";
    status = 1;
  }
  benchmark::Shutdown();
  fs::remove_all(work);
  return status;
}
