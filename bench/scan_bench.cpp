// The repository scanner against a bare baseline, in one run over one generated tree.
//
// The baseline is the same walk done plainly: opendir/readdir with d_type, the same candidate test and
// the same probes with the same arguments and environment, each started with posix_spawn and read
// through a pipe, one after another. The scanner pays for its private stream directory per probe and its
// canonical paths, and gains by running two probes at once. Rounds alternate between the two so that a
// change of load on the machine hits both alike; the medians are compared.
//
// The walk alone is measured the same way on a large tree without repositories (/usr by default): the
// scanner, which then runs no probe, against a bare opendir/readdir walk that keeps the subdirectories
// of each directory on a stack, as the scanner does.
//
// Prints the ratio scanner / baseline, the git runs per found repository of each, the ratio walk / bare
// walk, and the peak resident memory of a process that scans nothing, half of the tree and the whole
// tree.
//
//   scan_bench [--rounds=N] [--keep-tree | --tree=DIR] [--walk-root=DIR] [benchmark flags]
//
// --keep-tree leaves the generated tree in place (its path is printed); --tree=DIR measures such a
// kept tree again instead of generating one; --walk-root=DIR walks DIR instead of /usr.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/git_bench.hpp"
#include "bench/scan_tree.hpp"
#include "core/git/git_service.hpp"
#include "core/platform/files.hpp"
#include "core/platform/paths.hpp"
#include "core/process/process_runner.hpp"
#include "core/scan/repository_scanner.hpp"

namespace {

using vell::bench::spawnAndWait;

std::string realPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

struct BaselineCount {
  int repositories = 0;
  int gitRuns = 0;
};

class Baseline {
 public:
  Baseline(std::string git, std::vector<std::string> environment)
      : git_(std::move(git)), environment_(std::move(environment)) {}

  BaselineCount scan(const std::string& root) {
    count_ = {};
    std::vector<std::string> stack = {root};
    while (!stack.empty()) {
      const std::string path = std::move(stack.back());
      stack.pop_back();
      DIR* directory = opendir(path.c_str());
      if (directory == nullptr) continue;
      bool marker = false;
      bool head = false;
      bool objects = false;
      std::vector<std::string> children;
      while (const dirent* entry = readdir(directory)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (std::strcmp(name, ".git") == 0) {
          marker = true;
          continue;
        }
        head = head || std::strcmp(name, "HEAD") == 0;
        objects = objects || std::strcmp(name, "objects") == 0;
        if (entry->d_type == DT_DIR) children.push_back(path + "/" + name);
      }
      closedir(directory);
      bool descend = true;
      if (marker || (head && objects)) descend = inspect(path, marker);
      if (descend) stack.insert(stack.end(), children.begin(), children.end());
    }
    return count_;
  }

 private:
  // Returns whether to enter the directory's subdirectories.
  bool inspect(const std::string& path, bool marker) {
    std::string state;
    if (!probe(path, {"rev-parse", "--is-inside-work-tree", "--is-bare-repository", "--is-inside-git-dir"}, state)) {
      return true;
    }
    const bool bare = state == "false\ntrue\ntrue";
    if (state == "false\nfalse\ntrue") return false;
    if (!bare) {
      std::string top;
      if (state != "true\nfalse\nfalse" || !marker) return true;
      if (!probe(path, {"rev-parse", "--show-toplevel"}, top) || realPath(top) != path) return true;
    }
    std::string common;
    std::string gitDirectory;
    if (!probe(path, {"rev-parse", "--path-format=absolute", "--git-common-dir"}, common)) return true;
    if (!probe(path, {"rev-parse", "--absolute-git-dir"}, gitDirectory)) return true;
    ++count_.repositories;
    if (bare) return false;
    std::string ref;
    probe(path, {"symbolic-ref", "--quiet", "HEAD"}, ref);
    benchmark::DoNotOptimize(realPath(common) == realPath(gitDirectory));
    return true;
  }

  bool probe(const std::string& directory, const std::vector<std::string>& arguments, std::string& answer) {
    std::vector<std::string> argv = {git_,
                                     "--literal-pathspecs",
                                     "--no-optional-locks",
                                     "-c",
                                     "core.fsmonitor=false",
                                     "-c",
                                     "log.showSignature=false",
                                     "-c",
                                     "diff.autoRefreshIndex=false",
                                     "-C",
                                     directory};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ++count_.gitRuns;
    const int status = spawnAndWait(argv, environment_, directory, &answer);
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return status == 0 || (status == 1 && arguments.front() == "symbolic-ref");
  }

  std::string git_;
  std::vector<std::string> environment_;
  BaselineCount count_;
};

// The directories below `root`, counted by a plain opendir/readdir walk over a stack of paths.
long bareWalk(const std::string& root) {
  long directories = 0;
  std::vector<std::string> stack = {root};
  while (!stack.empty()) {
    const std::string path = std::move(stack.back());
    stack.pop_back();
    ++directories;
    DIR* directory = opendir(path.c_str());
    if (directory == nullptr) continue;
    bool marker = false;
    bool head = false;
    bool objects = false;
    while (const dirent* entry = readdir(directory)) {
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      marker = marker || std::strcmp(name, ".git") == 0;
      head = head || std::strcmp(name, "HEAD") == 0;
      objects = objects || std::strcmp(name, "objects") == 0;
      if (entry->d_type == DT_DIR) stack.push_back(path + "/" + name);
    }
    closedir(directory);
    benchmark::DoNotOptimize(marker || (head && objects));
  }
  return directories;
}

struct Measured {
  std::vector<double> seconds;
  double gitRuns = 0;
  double repositories = 0;
};

std::map<std::string, Measured> measured;

class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const std::string family = run.benchmark_name().substr(0, run.benchmark_name().find('/'));
      Measured& entry = measured[family];
      entry.seconds.push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
      if (run.counters.contains("git_runs")) entry.gitRuns = run.counters.at("git_runs").value;
      if (run.counters.contains("repositories")) entry.repositories = run.counters.at("repositories").value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Peak resident memory, in KiB, of a fresh process that scans `roots`.
long peakMemory(const std::string& self, const std::vector<std::string>& roots) {
  std::vector<std::string> argv = {self, "--memory-probe"};
  argv.insert(argv.end(), roots.begin(), roots.end());
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  std::string output;
  if (spawnAndWait(argv, environment, "/", &output) != 0) return -1;
  return std::strtol(output.c_str(), nullptr, 10);
}

int memoryProbe(const std::string& git, const std::vector<std::string>& roots) {
  vell::GitService service(git);
  const vell::RepositoryScanner scanner(service);
  const auto result = scanner.scan(roots, {});
  benchmark::DoNotOptimize(result.directoriesVisited);
  // VmHWM belongs to this program's own address space. getrusage's maxrss would not do: a child that
  // posix_spawn starts shares its parent's memory until exec, and inherits that peak.
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 1;
  char line[256];
  long peak = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) peak = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(status);
  std::printf("%ld\n", peak);
  return peak < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string git = vell::ProcessRunner::resolve("git");
  if (argc >= 2 && std::strcmp(argv[1], "--memory-probe") == 0) {
    return memoryProbe(git, std::vector<std::string>(argv + 2, argv + argc));
  }
  int rounds = 5;
  bool keepTree = false;
  std::string existingTree;
  std::string walkRoot = "/usr";
  std::vector<char*> rest = {argv[0]};
  for (int index = 1; index < argc; ++index) {
    if (std::strncmp(argv[index], "--rounds=", 9) == 0) {
      rounds = std::max(1, std::atoi(argv[index] + 9));
    } else if (std::strcmp(argv[index], "--keep-tree") == 0) {
      keepTree = true;
    } else if (std::strncmp(argv[index], "--tree=", 7) == 0) {
      existingTree = argv[index] + 7;
    } else if (std::strncmp(argv[index], "--walk-root=", 12) == 0) {
      walkRoot = vell::canonicalPath(argv[index] + 12);
    } else {
      rest.push_back(argv[index]);
    }
  }

  std::optional<vell::PrivateDirectory> scratch;
  vell::bench::GeneratedTree tree;
  if (existingTree.empty()) {
    scratch = vell::createPrivateDirectory(vell::temporaryDirectory(), "vell-scan-bench-");
    std::cerr << "generating the tree in " << scratch->path << " ...\n";
    tree = vell::bench::generateTree(scratch->path + "/tree", git, vell::bench::TreeShape{});
  } else {
    tree = vell::bench::describeTree(vell::canonicalPath(existingTree), vell::bench::TreeShape{});
  }
  std::cerr << tree.plainDirectories << " plain directories, " << tree.repositories << " repositories\n";

  std::atomic<int> scannerRuns{0};
  vell::GitService service(git, vell::ProcessRunner([&](vell::ProcessEvent event, const vell::ProcessRequest&) {
                             if (event == vell::ProcessEvent::starting) ++scannerRuns;
                           }));
  const vell::RepositoryScanner scanner(service);
  Baseline baseline(git, vell::bench::childEnvironment({{"GIT_OPTIONAL_LOCKS", "0"}}));

  auto scanOnce = [&](benchmark::State& state) {
    double found = 0;
    for (auto _ : state) {
      scannerRuns = 0;
      const auto result = scanner.scan({tree.root}, [](const vell::RepositoryScanProgress&) {});
      found = static_cast<double>(result.repositories.size());
      if (result.issueCount != 0) state.SkipWithError("the scan reported issues");
    }
    state.counters["git_runs"] = scannerRuns.load();
    state.counters["repositories"] = found;
  };
  auto baselineOnce = [&](benchmark::State& state) {
    BaselineCount count;
    for (auto _ : state) count = baseline.scan(tree.root);
    state.counters["git_runs"] = count.gitRuns;
    state.counters["repositories"] = count.repositories;
  };
  auto walkOnce = [&](benchmark::State& state) {
    for (auto _ : state) {
      const auto result = scanner.scan({walkRoot}, [](const vell::RepositoryScanProgress&) {});
      if (!result.repositories.empty()) state.SkipWithError("the walk found repositories");
      state.counters["directories"] = static_cast<double>(result.directoriesVisited);
    }
  };
  auto bareWalkOnce = [&](benchmark::State& state) {
    for (auto _ : state) state.counters["directories"] = static_cast<double>(bareWalk(walkRoot));
  };
  // A warm-up pair fills the page cache; it is reported but not counted.
  benchmark::RegisterBenchmark("warmup_scanner", scanOnce)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("warmup_baseline", baselineOnce)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("warmup_walk", walkOnce)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("warmup_bare_walk", bareWalkOnce)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  for (int round = 0; round < rounds; ++round) {
    const std::string suffix = "/round:" + std::to_string(round);
    benchmark::RegisterBenchmark(("walk" + suffix).c_str(), walkOnce)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("bare_walk" + suffix).c_str(), bareWalkOnce)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("scanner" + suffix).c_str(), scanOnce)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("baseline" + suffix).c_str(), baselineOnce)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }

  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  const Measured& scanned = measured["scanner"];
  const Measured& bare = measured["baseline"];
  if (!scanned.seconds.empty() && !bare.seconds.empty()) {
    const double scannerTime = median(scanned.seconds);
    const double baselineTime = median(bare.seconds);
    std::printf("\nscanner  median %.1f ms, %.2f git runs per repository (%g runs, %g repositories)\n",
                scannerTime * 1e3, scanned.gitRuns / scanned.repositories, scanned.gitRuns, scanned.repositories);
    std::printf("baseline median %.1f ms, %.2f git runs per repository (%g runs, %g repositories)\n",
                baselineTime * 1e3, bare.gitRuns / bare.repositories, bare.gitRuns, bare.repositories);
    std::printf("ratio scanner / baseline: %.3f (target at most 1.0)\n", scannerTime / baselineTime);
  }
  const Measured& walked = measured["walk"];
  const Measured& bareWalked = measured["bare_walk"];
  if (!walked.seconds.empty() && !bareWalked.seconds.empty()) {
    const double walkTime = median(walked.seconds);
    const double bareTime = median(bareWalked.seconds);
    std::printf("\nwalk of %s median %.1f ms, bare walk median %.1f ms\n", walkRoot.c_str(), walkTime * 1e3,
                bareTime * 1e3);
    std::printf("ratio walk / bare walk: %.3f (target at most 1.0)\n", walkTime / bareTime);
  }

  const std::string self = realPath("/proc/self/exe");
  const long empty = peakMemory(self, {});
  const long half = peakMemory(self, tree.halfRoots);
  const long whole = peakMemory(self, {tree.root});
  const int halfDirectories = tree.plainDirectories / 2;
  std::printf("peak memory: nothing %ld KiB, half the tree (~%d directories) %ld KiB, whole tree (~%d) %ld KiB\n",
              empty, halfDirectories, half, tree.plainDirectories, whole);
  if (whole > empty && half > empty) {
    std::printf("growth: %.0f bytes per directory (half), %.0f bytes per directory (whole)\n",
                static_cast<double>(half - empty) * 1024 / halfDirectories,
                static_cast<double>(whole - empty) * 1024 / tree.plainDirectories);
  }

  if (scratch && keepTree) {
    std::cerr << "tree kept in " << scratch->path << "\n";
  } else if (scratch) {
    vell::removeTree(scratch->path);
  }
  return 0;
}
