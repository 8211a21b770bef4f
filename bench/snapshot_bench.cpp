// Snapshot and history reads against a bare replay of the same git commands.
//
// The program generates a large repository (unless --repo DIR names one made earlier by --make-repo
// DIR): 50,000 commits with merges, written by one `git fast-import` run; 2,000 refs (local branches
// with upstreams, remote-tracking branches, lightweight and annotated tags); 20,000 files in the
// worktree of which 2,000 are changed, staged or untracked. It always generates a small one too: 40
// commits, a few branches and tags, 20 files of which 4 are changed, where the cost of each git run
// counts most. It then measures GitService::snapshot, historyPage and searchHistory on the small
// repository, and on the large one without and then with a commit-graph (historyPage at offsets 0 and
// 5,000), each against a bare replay: the argument lists that the call ran (recorded through the
// runner's observer), started one after another with posix_spawn, with the same environment and
// working directory, output written to a file. Every iteration times both, so that load on the machine
// hits both sides alike. It prints one "ratio" line per measurement, with its target.
//
// Usage: snapshot_bench [--repo DIR | --make-repo DIR] [benchmark options]
#include <benchmark/benchmark.h>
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

#include "bench/git_bench.hpp"
#include "core/git/git_service.hpp"
#include "core/platform/files.hpp"
#include "core/platform/paths.hpp"
#include "core/process/process_runner.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kCommits = 50'000;
constexpr int kFiles = 20'000;
constexpr int kDirectories = 200;
constexpr int kBranches = 500;         // local, each with an upstream
constexpr int kRemoteBranches = 500;   // refs/remotes/origin/b*, besides origin/main
constexpr int kLightweightTags = 498;  // with main and side: 2,000 refs
constexpr int kAnnotatedTags = 499;
constexpr int kModified = 1'000;
constexpr int kStaged = 500;
constexpr int kUntracked = 500;
constexpr std::int64_t kEpoch = 1'700'000'000;

std::string gitPath;

vell::CommandResult git(const std::string& directory, std::vector<std::string> arguments,
                        const vell::Bytes& input = {}) {
  return vell::bench::runGit(gitPath, directory, std::move(arguments), input);
}

std::string filePath(int index) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "d%03d/f%05d.txt", index % kDirectories, index);
  return buffer;
}

std::string numbered(const char* prefix, int index) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s%04d", prefix, index);
  return buffer;
}

// The fast-import stream: a root commit with every file, then main-line commits in cycles of 25
// (10 on main, 4 on a side branch forked at the cycle's start, 10 more on main, one merge), every
// non-merge commit changing one file. Returns the marks of all main-line commits in order.
std::string importStream(std::vector<int>& mainMarks) {
  std::string out;
  out.reserve(16 << 20);
  int mark = 0;
  std::int64_t clock = 0;
  const auto data = [&](const std::string& text) { out += "data " + std::to_string(text.size()) + "\n" + text + "\n"; };
  const auto header = [&](const std::string& ref, int authorIndex) {
    ++mark;
    const std::string person = "Dev " + std::to_string(authorIndex % 20) + " <dev" + std::to_string(authorIndex % 20) +
                               "@example.com> " + std::to_string(kEpoch + 60 * ++clock) + " +0000\n";
    out += "commit " + ref + "\nmark :" + std::to_string(mark) + "\nauthor " + person + "committer " + person;
    data("Change " + std::to_string(mark) + "\n\nBody of change " + std::to_string(mark) + ".\n");
  };
  const auto change = [&](int file) {
    out += "M 100644 inline " + filePath(file) + "\n";
    data("content " + std::to_string(file) + " at " + std::to_string(mark) + "\n");
  };

  header("refs/heads/main", 0);
  for (int file = 0; file < kFiles; ++file) {
    out += "M 100644 inline " + filePath(file) + "\n";
    data("file " + std::to_string(file) + "\n");
  }
  mainMarks.push_back(mark);
  int mainTip = mark;
  while (mark < kCommits) {
    const int fork = mainTip;
    const auto mainCommit = [&] {
      header("refs/heads/main", mark);
      out += "from :" + std::to_string(mainTip) + "\n";
      change((mark * 7919) % kFiles);
      mainTip = mark;
      mainMarks.push_back(mark);
    };
    for (int i = 0; i < 10 && mark < kCommits; ++i) mainCommit();
    int sideTip = fork;
    for (int i = 0; i < 4 && mark < kCommits; ++i) {
      header("refs/heads/side", mark);
      out += "from :" + std::to_string(sideTip) + "\n";
      change((mark * 104729) % kFiles);
      sideTip = mark;
    }
    for (int i = 0; i < 10 && mark < kCommits; ++i) mainCommit();
    if (mark < kCommits && sideTip != fork) {
      header("refs/heads/main", mark);
      out += "from :" + std::to_string(mainTip) + "\nmerge :" + std::to_string(sideTip) + "\n";
      mainTip = mark;
      mainMarks.push_back(mark);
    }
  }

  const auto markAt = [&](int index, int spread) {
    return mainMarks[mainMarks.size() - 1 - (static_cast<std::size_t>(index) * spread) % mainMarks.size()];
  };
  for (int i = 0; i < kBranches; ++i) {
    out += "reset refs/heads/" + numbered("b", i) + "\nfrom :" + std::to_string(markAt(i, 37)) + "\n\n";
  }
  for (int i = 0; i < kRemoteBranches; ++i) {
    // Every third remote branch is ahead of its local branch by a few main-line commits.
    const std::size_t at = (static_cast<std::size_t>(i) * 37) % mainMarks.size();
    const std::size_t ahead = i % 3 == 0 && at >= 3 ? at - 3 : at;
    out += "reset refs/remotes/origin/" + numbered("b", i) +
           "\nfrom :" + std::to_string(mainMarks[mainMarks.size() - 1 - ahead]) + "\n\n";
  }
  out += "reset refs/remotes/origin/main\nfrom :" + std::to_string(mainMarks[mainMarks.size() - 31]) + "\n\n";
  for (int i = 0; i < kLightweightTags; ++i) {
    out += "reset refs/tags/" + numbered("l", i) + "\nfrom :" + std::to_string(markAt(i, 91)) + "\n\n";
  }
  for (int i = 0; i < kAnnotatedTags; ++i) {
    out += "tag " + numbered("a", i) + "\nfrom :" + std::to_string(markAt(i, 97)) +
           "\ntagger Dev 1 <dev1@example.com> " + std::to_string(kEpoch + 60 * ++clock) + " +0000\n";
    data("Release " + std::to_string(i) + "\n");
  }
  return out;
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

void makeRepository(const std::string& root) {
  fs::create_directories(root);
  git(root, {"init", "-q", "-b", "main", root});
  std::vector<int> mainMarks;
  git(root, {"fast-import", "--quiet"}, importStream(mainMarks));

  std::string config =
      "[remote \"origin\"]\n\turl = " + root + "/.git\n\tfetch = +refs/heads/*:refs/remotes/origin/*\n";
  config += "[branch \"main\"]\n\tremote = origin\n\tmerge = refs/heads/main\n";
  for (int i = 0; i < kBranches; ++i) {
    config +=
        "[branch \"" + numbered("b", i) + "\"]\n\tremote = origin\n\tmerge = refs/heads/" + numbered("b", i) + "\n";
  }
  {
    std::ofstream file(fs::path(root) / ".git" / "config", std::ios::app);
    file << config;
  }
  git(root, {"reset", "-q", "--hard", "main"});

  std::string staged;
  for (int i = 0; i < kModified + kStaged; ++i) {
    const int file = (i * 13) % kFiles;
    writeFile(fs::path(root) / filePath(file), "changed in the worktree " + std::to_string(i) + "\n");
    if (i >= kModified) staged += filePath(file) + '\n';
  }
  git(root, {"add", "--pathspec-from-file=-", "--"}, staged);
  fs::create_directories(fs::path(root) / "new");
  for (int i = 0; i < kUntracked; ++i) {
    writeFile(fs::path(root) / "new" / ("u" + std::to_string(i) + ".txt"), "untracked\n");
  }
}

// The small repository: 40 commits on main (every fifth on a side branch merged back), three more
// branches, two tags, 20 files; two files changed, one staged, one untracked.
void makeSmallRepository(const std::string& root) {
  fs::create_directories(root);
  git(root, {"init", "-q", "-b", "main", root});
  std::string out;
  int mark = 0;
  const auto data = [&](const std::string& text) { out += "data " + std::to_string(text.size()) + "\n" + text + "\n"; };
  const auto commit = [&](const std::string& ref, int from, int merge) {
    ++mark;
    const std::string person = "Dev <dev@example.com> " + std::to_string(kEpoch + 60 * mark) + " +0000\n";
    out += "commit " + ref + "\nmark :" + std::to_string(mark) + "\nauthor " + person + "committer " + person;
    data("Change " + std::to_string(mark) + "\n");
    if (from > 0) out += "from :" + std::to_string(from) + "\n";
    if (merge > 0) out += "merge :" + std::to_string(merge) + "\n";
    out += "M 100644 inline f" + std::to_string(mark % 20) + ".txt\n";
    data("content at " + std::to_string(mark) + "\n");
  };
  commit("refs/heads/main", 0, 0);
  for (int file = 0; file < 20; ++file) {
    out += "M 100644 inline f" + std::to_string(file) + ".txt\n";
    data("file " + std::to_string(file) + "\n");
  }
  int mainTip = mark;
  while (mark < 40) {
    if (mark % 5 == 0) {
      commit("refs/heads/side", mainTip, 0);
      const int side = mark;
      commit("refs/heads/main", mainTip, side);
    } else {
      commit("refs/heads/main", mainTip, 0);
    }
    mainTip = mark;
  }
  for (const char* branch : {"feature", "fix", "release"}) {
    out += "reset refs/heads/" + std::string(branch) + "\nfrom :" + std::to_string(mainTip - 3) + "\n\n";
  }
  out += "reset refs/tags/v1\nfrom :10\n\n";
  out += "tag v2\nfrom :" + std::to_string(mainTip) + "\ntagger Dev <dev@example.com> " +
         std::to_string(kEpoch + 60 * (mark + 1)) + " +0000\n";
  data("Release 2\n");
  git(root, {"fast-import", "--quiet"}, out);
  git(root, {"reset", "-q", "--hard", "main"});
  writeFile(fs::path(root) / "f1.txt", "changed\n");
  writeFile(fs::path(root) / "f2.txt", "changed\n");
  writeFile(fs::path(root) / "f3.txt", "staged\n");
  git(root, {"add", "f3.txt"});
  writeFile(fs::path(root) / "new.txt", "untracked\n");
}

// ---- Measurements ----

struct Measurement {
  std::string name;
  double target = 0;       // the ratio it must hold
  bool withGraph = false;  // runs after the commit-graph has been written
  std::function<void(vell::GitService&)> call;
  vell::bench::GitReplay commands{};  // recorded when the measurement first runs
  double ours = 0;                    // seconds, summed over every timed iteration
  double bare = 0;
  std::int64_t calls = 0;
};

std::vector<Measurement> measurements;
std::string scratch;  // the replay's output and input files
std::string repoRoot;
bool graphWritten = false;

void run(benchmark::State& state, Measurement& measurement) {
  // Google Benchmark may call this several times (a first estimate, then the real run); the phase
  // change and the recording happen once, before any timing.
  if (measurement.withGraph && !graphWritten) {
    git(repoRoot, {"commit-graph", "write", "--reachable"});
    graphWritten = true;
  }
  if (measurement.commands.empty()) measurement.commands = vell::bench::record(gitPath, measurement.call);
  vell::GitService service(gitPath);
  const auto [ours, bare] = vell::bench::timeAgainstReplay(
      state, [&] { measurement.call(service); }, measurement.commands, scratch);
  measurement.ours += ours;
  measurement.bare += bare;
  measurement.calls += static_cast<std::int64_t>(state.iterations());
  state.counters["bare_ms"] = benchmark::Counter(bare * 1000 / static_cast<double>(state.iterations()));
  state.counters["ratio"] = benchmark::Counter(ours / bare);
  state.counters["git_runs"] = benchmark::Counter(static_cast<double>(measurement.commands.size()));
}

// The reads measured on one repository; the large one adds a page deep in the history.
std::vector<std::pair<std::string, std::function<void(vell::GitService&)>>> callsOn(const std::string& root,
                                                                                    bool deepPage) {
  vell::GitService probe(gitPath);
  const vell::CommitHistoryScope scope = probe.snapshot(root).history->scope;  // tips do not change
  std::vector<std::pair<std::string, std::function<void(vell::GitService&)>>> calls = {
      {"snapshot", [root](vell::GitService& s) { benchmark::DoNotOptimize(s.snapshot(root)); }},
      {"historyPage/0",
       [root, scope](vell::GitService& s) { benchmark::DoNotOptimize(s.historyPage(root, scope, 0)); }}};
  if (deepPage) {
    calls.emplace_back("historyPage/5000", [root, scope](vell::GitService& s) {
      benchmark::DoNotOptimize(s.historyPage(root, scope, 5000));
    });
  }
  calls.emplace_back("searchHistory", [root, deepPage](vell::GitService& s) {
    benchmark::DoNotOptimize(s.searchHistory(root, std::nullopt, deepPage ? "4242" : "Change 1", 100));
  });
  return calls;
}

void addMeasurements(const std::string& small, const std::string& large) {
  const auto smallCalls = callsOn(small, false);
  const auto largeCalls = callsOn(large, true);
  measurements.reserve(smallCalls.size() + 2 * largeCalls.size());  // benchmarks hold references into it
  for (const auto& [name, call] : smallCalls) {
    measurements.push_back(Measurement{.name = "small/" + name, .target = 1.05, .withGraph = false, .call = call});
  }
  for (const bool withGraph : {false, true}) {
    for (const auto& [name, call] : largeCalls) {
      measurements.push_back(Measurement{.name = "large/" + name + (withGraph ? "/graph" : "/no-graph"),
                                         .target = 1.15,
                                         .withGraph = withGraph,
                                         .call = call});
    }
  }
  for (auto& measurement : measurements) {
    benchmark::RegisterBenchmark(measurement.name.c_str(), run, std::ref(measurement))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string repo;
  bool makeOnly = false;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if ((argument == "--repo" || argument == "--make-repo") && i + 1 < argc) {
      makeOnly = argument == "--make-repo";
      repo = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());

  const auto work = fs::path(vell::temporaryDirectory()) / ("vell-snapshot-bench-" + std::to_string(getpid()));
  gitPath = vell::bench::hermeticGit(work);
  scratch = work.string();

  int status = 0;
  try {
    const bool generated = repo.empty() || makeOnly || !fs::exists(fs::path(repo) / ".git");
    if (repo.empty()) repo = (work / "repo").string();
    if (generated) {
      const auto start = std::chrono::steady_clock::now();
      makeRepository(repo);
      std::cerr << "generated " << repo << " in "
                << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s\n";
    }
    if (!makeOnly) {
      repoRoot = repo;
      const fs::path info = fs::path(repo) / ".git" / "objects" / "info";
      fs::remove(info / "commit-graph");
      fs::remove_all(info / "commit-graphs");
      const std::string small = (work / "small").string();
      makeSmallRepository(small);
      addMeasurements(small, repo);
      benchmark::RunSpecifiedBenchmarks();
      for (const auto& m : measurements) {
        if (m.bare <= 0) continue;
        std::printf("%-32s ratio %.3f (target <= %.2f; ours %.2f ms, bare %.2f ms per call, %zu git runs)\n",
                    m.name.c_str(), m.ours / m.bare, m.target, 1000 * m.ours / static_cast<double>(m.calls),
                    1000 * m.bare / static_cast<double>(m.calls), m.commands.size());
      }
    }
  } catch (const std::exception& error) {
    std::cerr << "snapshot_bench: " << error.what() << "\n";
    status = 1;
  }
  benchmark::Shutdown();
  fs::remove_all(work);
  return status;
}
