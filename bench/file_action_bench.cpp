// File actions and the hard reset against a bare replay of the same git runs.
//
// The program generates a repository with 20,000 tracked files in 100 directories and 100,000 ignored
// files below build/ (one commit "base" and a second commit on main that changes one file), written to
// disk directly and entered with one `hash-object -w --stdin-paths` and one `update-index --index-info`
// instead of a git run per file. It measures:
//   fileAction/discardAll     GitService::fileAction discarding all changes of one modified file (the
//                             context is prepared, untimed, before each call);
//   commitAction/hardReset    GitService::commitAction resetting main hard to "base" with a prepared
//                             reset context, one tracked file modified;
// each against a bare replay: the argument lists, standard input, environment and directory of the
// call's git runs (recorded once through the runner's observer), started one after another with
// posix_spawn. Both calls check every one of the 100,000 ignored paths for a collision, so the checks'
// cost shows here. Every iteration restores the same starting state (untimed) before each side, so
// both run from equal ground. It prints one "ratio" line per measurement.
//
// Usage: file_action_bench [benchmark options]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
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
#include "core/git/git_service.hpp"
#include "core/platform/paths.hpp"

namespace {

namespace fs = std::filesystem;

constexpr double kTarget = 1.15;
constexpr int kTrackedFiles = 20'000;
constexpr int kTrackedDirectories = 100;
constexpr int kIgnoredFiles = 100'000;
constexpr int kIgnoredDirectories = 100;
// The tracked file that the second commit changes, and the one the measured calls find modified.
constexpr int kChangedFile = 0;

std::string gitPath;
std::string work;

vell::CommandResult git(const std::string& directory, std::vector<std::string> arguments,
                        const vell::Bytes& input = {}) {
  return vell::bench::runGit(gitPath, directory, std::move(arguments), input);
}

std::string firstLine(const vell::CommandResult& result) {
  const std::string text = result.text();
  return text.substr(0, text.find('\n'));
}

std::string trackedPath(int index) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "src/d%02d/file-%05d.txt", index % kTrackedDirectories, index);
  return buffer;
}

std::string ignoredPath(int index) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "build/o%02d/obj-%06d.o", index % kIgnoredDirectories, index);
  return buffer;
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::string trackedContent(int index) { return "line 1 of file " + std::to_string(index) + "\n"; }

struct Generated {
  std::string root;
  std::string base;  // the first commit
  std::string head;  // main: base with kChangedFile changed
};

Generated makeRepository(const std::string& directory) {
  fs::create_directories(directory);
  git(directory, {"init", "-q", "-b", "main", directory});
  git(directory, {"config", "user.name", "Bench"});
  git(directory, {"config", "user.email", "bench@vell.invalid"});
  const fs::path root(directory);
  for (int d = 0; d < kTrackedDirectories; ++d) fs::create_directories(root / fs::path(trackedPath(d)).parent_path());
  for (int d = 0; d < kIgnoredDirectories; ++d) fs::create_directories(root / fs::path(ignoredPath(d)).parent_path());
  writeFile(root / ".gitignore", "build/\n");
  std::string paths = ".gitignore\n";
  for (int i = 0; i < kTrackedFiles; ++i) {
    writeFile(root / trackedPath(i), trackedContent(i));
    paths += trackedPath(i) + "\n";
  }
  for (int i = 0; i < kIgnoredFiles; ++i) writeFile(root / ignoredPath(i), "object " + std::to_string(i) + "\n");

  // One object per path, in the order given, then the index from those ids.
  const std::string ids = git(directory, {"hash-object", "-w", "--stdin-paths"}, paths).text();
  std::string entries;
  std::size_t pathStart = 0;
  std::size_t idStart = 0;
  while (pathStart < paths.size()) {
    const std::size_t pathEnd = paths.find('\n', pathStart);
    const std::size_t idEnd = ids.find('\n', idStart);
    entries +=
        "100644 " + ids.substr(idStart, idEnd - idStart) + "\t" + paths.substr(pathStart, pathEnd - pathStart) + "\n";
    pathStart = pathEnd + 1;
    idStart = idEnd + 1;
  }
  git(directory, {"update-index", "--add", "--index-info"}, entries);
  git(directory, {"update-index", "-q", "--refresh"});
  git(directory, {"commit", "-q", "-m", "base"});
  const std::string base = firstLine(git(directory, {"rev-parse", "HEAD"}));
  writeFile(root / trackedPath(kChangedFile), trackedContent(kChangedFile) + "changed on main\n");
  git(directory, {"commit", "-q", "-a", "-m", "change one file"});
  return Generated{
      .root = vell::canonicalPath(directory), .base = base, .head = firstLine(git(directory, {"rev-parse", "HEAD"}))};
}

// ---- Measurements ----

std::vector<vell::bench::Measure> measurements;

void addMeasurements(const Generated& repository) {
  const std::string root = repository.root;
  const std::string changed = trackedPath(kChangedFile);
  const auto modify = [root, changed] {
    writeFile(fs::path(root) / changed, trackedContent(kChangedFile) + "modified in the work tree\n");
  };

  auto fileContext = std::make_shared<std::optional<vell::FileActionContext>>();
  measurements.reserve(2);  // the benchmarks hold references into it
  measurements.push_back(vell::bench::Measure{
      .name = "fileAction/discardAll",
      .target = kTarget,
      .setUp =
          [root, changed, modify, fileContext] {
            modify();
            const vell::FileChange file{.path = changed, .originalPath = std::nullopt, .index = U' ', .working = U'M'};
            *fileContext = vell::GitService(gitPath).prepareFileAction(root, file);
          },
      .call = [fileContext](vell::GitService& s) { s.fileAction(**fileContext, vell::FileAction::discardAll); },
  });

  const vell::Commit base = vell::bench::benchCommit(repository.base, {}, "base");
  auto resetContext = std::make_shared<std::optional<vell::ResetContext>>();
  measurements.push_back(vell::bench::Measure{
      .name = "commitAction/hardReset",
      .target = kTarget,
      .setUp =
          [root, head = repository.head, base, modify, resetContext] {
            git(root, {"reset", "-q", "--hard", head});
            modify();
            *resetContext = vell::GitService(gitPath).prepareReset(root, base, head, "main");
          },
      .call =
          [root, head = repository.head, base, resetContext](vell::GitService& s) {
            s.commitAction(root, base,
                           {.action = vell::CommitAction::reset,
                            .resetMode = vell::ResetMode::hard,
                            .expectedHead = head,
                            .expectedBranch = "main",
                            .resetContext = **resetContext});
          },
  });
  vell::bench::registerMeasures(measurements, gitPath, work);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // A hermetic git set-up: nothing of the machine's configuration reaches the generated repository or
  // the measured runs. Set before any thread starts.
  work = (fs::path(vell::temporaryDirectory()) / ("vell-file-action-bench-" + std::to_string(getpid()))).string();
  gitPath = vell::bench::hermeticGit(work);

  int status = 0;
  try {
    addMeasurements(makeRepository(work + "/repo"));
    benchmark::RunSpecifiedBenchmarks();
    for (const auto& measurement : measurements) vell::bench::printRatio(measurement);
  } catch (const std::exception& error) {
    std::cerr << "file_action_bench: " << error.what() << "\n";
    status = 1;
  }
  benchmark::Shutdown();
  fs::remove_all(work);
  return status;
}
