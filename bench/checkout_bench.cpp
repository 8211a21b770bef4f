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
#include "core/model/ref_names.hpp"
#include "core/platform/paths.hpp"
#include "core/process/process_runner.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 5'000;
constexpr int kDirectories = 50;

std::string gitPath;
std::string work;

vell::CommandResult git(const std::string& directory, std::vector<std::string> arguments) {
  return vell::bench::runGit(gitPath, directory, std::move(arguments));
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

// ---- Measurements ----

std::vector<vell::bench::Measure> measurements;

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
  measurements.push_back(vell::bench::Measure{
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
  measurements.push_back(vell::bench::Measure{
      .name = "stashFilePatches/5000",
      .target = 1.05,
      .setUp = [] {},
      .call = [root, stash](vell::GitService& s) { benchmark::DoNotOptimize(s.stashFilePatches(root, stash)); },
  });
  vell::bench::registerMeasures(measurements, gitPath, work);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // A hermetic git set-up: nothing of the machine's configuration reaches the generated repository or
  // the measured runs. Set before any thread starts.
  work = (fs::path(vell::temporaryDirectory()) / ("vell-checkout-bench-" + std::to_string(getpid()))).string();
  gitPath = vell::bench::hermeticGit(work);

  int status = 0;
  try {
    const std::string root = makeRepository(work + "/repo");
    addMeasurements(root);
    benchmark::RunSpecifiedBenchmarks();
    for (const auto& measurement : measurements) vell::bench::printRatio(measurement);
  } catch (const std::exception& error) {
    std::cerr << "checkout_bench: " << error.what() << "\n";
    status = 1;
  }
  benchmark::Shutdown();
  fs::remove_all(work);
  return status;
}
