// The pull's protection of ignored files, a pull with the automatic stash and the working-state
// capture, each against a bare replay of the same git commands.
//
// The program generates, in a fresh temporary folder (one `git fast-import` run each):
//   - a large repository: 20,000 tracked files in 200 directories, an upstream commit "upstream" on
//     top of their base and 200 local commits on main (each changes one tracked file), checked out,
//     and 100,000 ignored files below build/ (ignored through info/exclude);
//   - a pull pair: an origin with 2,000 files whose main is one commit ahead of its clone, and the
//     clone with all 2,000 files changed.
// It measures:
//   protectIgnoredFiles/rebase  the check for a rebase of main onto "upstream" in the large repository
//                               (target <= 1.1);
//   pull/autoStash-2000         GitService::pull of the clone with the automatic stash (a stash, a
//                               fast-forward and the stash applied again), no target;
//   pull/capture-2000           one working-state capture of the clone with 2,000 changed files,
//                               no target; the line also says how many captures a pull takes;
// each against a bare replay: the argument lists, standard input, environment and directory of the
// call's git runs (recorded once through the runner's observer), started one after another with
// posix_spawn, output written to a file. Every iteration restores the starting state (untimed) before
// each side. It prints one "ratio" line per measurement.
//
// Usage: pull_bench [benchmark options]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/git_bench.hpp"
#include "core/git/git_core.hpp"
#include "core/git/git_service.hpp"
#include "core/git/pull.hpp"
#include "core/platform/paths.hpp"
#include "core/process/process_runner.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kTrackedFiles = 20'000;
constexpr int kIgnoredFiles = 100'000;
constexpr int kLocalCommits = 200;
constexpr int kDirectories = 200;
constexpr int kPullFiles = 2'000;
constexpr std::int64_t kEpoch = 1'700'000'000;

std::string gitPath;
std::string work;

vell::CommandResult git(const std::string& directory, std::vector<std::string> arguments,
                        const vell::Bytes& input = {}) {
  return vell::bench::runGit(gitPath, directory, std::move(arguments), input);
}

std::string head(const std::string& root, const std::string& revision) {
  return git(root, {"rev-parse", revision}).text().substr(0, 40);
}

std::string filePath(int index) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "d%03d/f%05d.txt", index % kDirectories, index);
  return buffer;
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

// ---- Generated repositories ----

void inlineFile(std::string& stream, const std::string& path, const std::string& content) {
  stream += "M 100644 inline " + path + "\ndata " + std::to_string(content.size()) + "\n" + content + "\n";
}

void commitHeader(std::string& stream, const std::string& ref, int& clock, const std::string& message) {
  stream += "commit " + ref + "\ncommitter Bench <bench@vell.invalid> " + std::to_string(kEpoch + clock++) +
            " +0000\ndata " + std::to_string(message.size()) + "\n" + message + "\n";
}

// A repository whose main is a base commit of `files` files (plus, with `localCommits`, that many
// commits changing one file each) and whose branch "upstream" is one commit on that base.
std::string makeRepository(const std::string& root, int files, int localCommits) {
  fs::create_directories(root);
  git(root, {"init", "-q", "-b", "main", root});
  git(root, {"config", "user.name", "Bench"});
  git(root, {"config", "user.email", "bench@vell.invalid"});
  int clock = 0;
  std::string stream;
  commitHeader(stream, "refs/heads/base", clock, "base");
  for (int i = 0; i < files; ++i) inlineFile(stream, filePath(i), "line 1 of file " + std::to_string(i) + "\n");
  stream += "\n";
  commitHeader(stream, "refs/heads/upstream", clock, "upstream");
  stream += "from refs/heads/base\n";
  inlineFile(stream, "upstream.txt", "from upstream\n");
  stream += "\n";
  stream += "reset refs/heads/main\nfrom refs/heads/base\n\n";
  for (int c = 0; c < localCommits; ++c) {
    commitHeader(stream, "refs/heads/main", clock, "local " + std::to_string(c));
    inlineFile(stream, filePath(c * 97 % files), "changed by local commit " + std::to_string(c) + "\n");
    stream += "\n";
  }
  git(root, {"fast-import", "--quiet"}, stream);
  git(root, {"read-tree", "-u", "--reset", "HEAD"});
  return vell::canonicalPath(root);
}

void addIgnoredFiles(const std::string& root) {
  writeFile(fs::path(root) / ".git/info/exclude", "build/\n");
  for (int d = 0; d < 100; ++d) fs::create_directories(fs::path(root) / ("build/o" + std::to_string(d)));
  for (int i = 0; i < kIgnoredFiles; ++i) {
    writeFile(fs::path(root) / ("build/o" + std::to_string(i % 100) + "/obj" + std::to_string(i) + ".o"), "o\n");
  }
}

// ---- Measurements ----

// The measures without a target carry 0 and print their own line.
std::vector<vell::bench::Measure> measurements;

void addProtection(const std::string& root) {
  const std::string target = head(root, "upstream");
  const std::string local = head(root, "main");
  measurements.push_back(vell::bench::Measure{
      .name = "protectIgnoredFiles/rebase",
      .target = 1.1,
      .setUp = [] {},
      .call =
          [root, target, local](vell::GitService& s) {
            vell::detail::protectIgnoredFiles(vell::detail::uncheckedRoot(s.commandLine(), root, {}), target, local);
          },
  });
}

void addPull(const std::string& clone) {
  const std::string base = head(clone, "main");
  auto context = std::make_shared<std::optional<vell::PullContext>>();
  auto round = std::make_shared<int>(0);
  // The clone back at the base with its tracking ref there too, no stash, every file changed.
  auto restore = [clone, base, round] {
    git(clone, {"reset", "-q", "--hard", base});
    git(clone, {"update-ref", "refs/remotes/origin/main", base});
    git(clone, {"stash", "clear"});
    ++*round;
    for (int i = 0; i < kPullFiles; ++i) {
      writeFile(fs::path(clone) / filePath(i),
                "line 1 of file " + std::to_string(i) + "\nround " + std::to_string(*round) + "\n");
    }
  };
  measurements.push_back(vell::bench::Measure{
      .name = "pull/autoStash-2000",
      .target = 0,
      .setUp =
          [clone, context, restore] {
            restore();
            *context = vell::GitService(gitPath).preparePull(clone);
          },
      .call =
          [context](vell::GitService& s) {
            s.pull(**context, vell::PullOptions{.remote = "origin",
                                                .branch = "main",
                                                .strategy = vell::PullStrategy::fastForward,
                                                .prune = false,
                                                .fetchTags = false,
                                                .autoStash = true});
          },
  });
  measurements.push_back(vell::bench::Measure{
      .name = "pull/capture-2000",
      .target = 0,
      .setUp = restore,
      .call =
          [clone](vell::GitService& s) {
            benchmark::DoNotOptimize(
                vell::detail::workingState(vell::detail::uncheckedRoot(s.commandLine(), clone, {})));
          },
  });
}

// The working-state captures among a recorded pull's runs (one status listing each).
std::size_t capturesIn(const vell::bench::GitReplay& runs) {
  std::size_t count = 0;
  for (const auto& run : runs) {
    for (const auto& argument : run.argv) {
      if (argument == "--porcelain=v1") ++count;
    }
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // A hermetic git set-up: nothing of the machine's configuration reaches the generated repositories
  // or the measured runs. Set before any thread starts.
  work = (fs::path(vell::temporaryDirectory()) / ("vell-pull-bench-" + std::to_string(getpid()))).string();
  gitPath = vell::bench::hermeticGit(work);

  int status = 0;
  try {
    const std::string large = makeRepository(work + "/large", kTrackedFiles, kLocalCommits);
    addIgnoredFiles(large);
    const std::string origin = makeRepository(work + "/origin", kPullFiles, 0);
    const std::string clone = work + "/clone";
    git(work, {"clone", "-q", origin, clone});
    git(clone, {"config", "user.name", "Bench"});
    git(clone, {"config", "user.email", "bench@vell.invalid"});
    git(origin, {"update-ref", "refs/heads/main", "upstream"});

    measurements.reserve(3);
    addProtection(large);
    addPull(vell::canonicalPath(clone));
    vell::bench::registerMeasures(measurements, gitPath, work);
    benchmark::RunSpecifiedBenchmarks();

    std::size_t capturesPerPull = 0;
    for (const auto& m : measurements) {
      if (m.name == "pull/autoStash-2000") capturesPerPull = capturesIn(m.commands);
    }
    for (const auto& m : measurements) {
      if (m.target > 0) {
        vell::bench::printRatio(m);
        continue;
      }
      if (m.bare <= 0) continue;
      const double oursPerCall = 1000 * m.ours / static_cast<double>(m.calls);
      const double barePerCall = 1000 * m.bare / static_cast<double>(m.calls);
      if (m.name == "pull/capture-2000") {
        std::printf("%-28s ratio %.3f (no target; ours %.1f ms, bare %.1f ms per capture, %zu per pull)\n",
                    m.name.c_str(), m.ours / m.bare, oursPerCall, barePerCall, capturesPerPull);
      } else {
        std::printf("%-28s ratio %.3f (no target; ours %.1f ms, bare %.1f ms per call, %zu git runs)\n", m.name.c_str(),
                    m.ours / m.bare, oursPerCall, barePerCall, m.commands.size());
      }
    }
  } catch (const std::exception& error) {
    std::cerr << "pull_bench: " << error.what() << "\n";
    status = 1;
  }
  benchmark::Shutdown();
  fs::remove_all(work);
  return status;
}
