// ProcessRunner::run against a bare posix_spawn + wait of the same program, for `git --version` and
// `/bin/true`. The bare side comes in two layouts: (a) the streams on pipes, read to their end; (b) the
// streams on files in a fresh directory that is created and removed around each run, which is the
// layout the runner must use. Every iteration runs all three, in a rotating order, so that load on
// the machine hits them alike. It prints one "ratio" line per measure: the runner's median time over
// the bare one's (lower is better); medians, because the other work on a shared machine lands as
// outliers in single iterations of either side.
//
// Usage: runner_bench [benchmark options]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/platform/paths.hpp"
#include "core/process/process_runner.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Program {
  std::string label;
  std::string executable;
  std::vector<std::string> arguments;
};

struct Samples {
  std::vector<double> runner;  // seconds, one per iteration
  std::vector<double> pipes;
  std::vector<double> files;
};

std::map<std::string, Samples> samples;

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

std::vector<char*> argvOf(const Program& program, std::vector<std::string>& storage) {
  storage = {program.executable};
  storage.insert(storage.end(), program.arguments.begin(), program.arguments.end());
  std::vector<char*> pointers;
  for (auto& argument : storage) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return pointers;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid");
  }
  return status;
}

std::string readToEnd(int fd) {
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return data;
    data.append(buffer, static_cast<std::size_t>(count));
  }
}

// (a) Standard input, output and error on pipes; both outputs read to their end.
void barePipes(const Program& program) {
  int in[2];
  int out[2];
  int err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> storage;
  std::vector<char*> argv = argvOf(program, storage);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.executable.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(in[1]);  // empty input
  close(out[1]);
  close(err[1]);
  if (spawned != 0) throw std::runtime_error("posix_spawn " + program.executable);
  benchmark::DoNotOptimize(readToEnd(out[0]));
  benchmark::DoNotOptimize(readToEnd(err[0]));
  close(out[0]);
  close(err[0]);
  waitFor(pid);
}

// (b) The streams on files in a fresh private directory, read after the exit, then all removed.
void bareFiles(const Program& program, const std::string& temporary) {
  std::string directory = temporary + "/vell-bench-XXXXXX";
  if (mkdtemp(directory.data()) == nullptr) throw std::runtime_error("mkdtemp");
  const int dirfd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int flags = O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  const int input = openat(dirfd, "input", O_RDONLY | flags, 0600);
  const int output = openat(dirfd, "output", O_RDWR | flags, 0600);
  const int error = openat(dirfd, "error", O_RDWR | flags, 0600);
  if (dirfd < 0 || input < 0 || output < 0 || error < 0) throw std::runtime_error("create stream files");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, 0);
  posix_spawn_file_actions_adddup2(&actions, output, 1);
  posix_spawn_file_actions_adddup2(&actions, error, 2);
  std::vector<std::string> storage;
  std::vector<char*> argv = argvOf(program, storage);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.executable.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("posix_spawn " + program.executable);
  waitFor(pid);
  for (const int fd : {output, error}) {
    struct stat info {};
    fstat(fd, &info);
    std::string data(static_cast<std::size_t>(info.st_size), '\0');
    if (pread(fd, data.data(), data.size(), 0) < 0) throw std::runtime_error("pread");
    benchmark::DoNotOptimize(data);
  }
  close(input);
  close(output);
  close(error);
  for (const char* name : {"input", "output", "error"}) unlinkat(dirfd, name, 0);
  close(dirfd);
  rmdir(directory.c_str());
}

void runnerRun(const Program& program) {
  const vell::ProcessRunner runner;
  const vell::CommandResult result = runner.run(
      vell::ProcessRequest{.executable = program.executable, .arguments = program.arguments, .directory = "/"}, {});
  if (result.status != 0) throw std::runtime_error(program.label + " failed");
  benchmark::DoNotOptimize(result);
}

void measure(benchmark::State& state, const Program& program) {
  const std::string temporary = vell::temporaryDirectory();
  Samples taken;  // the library calls this more than once; the last call's figures stand
  std::size_t round = 0;
  for (auto _ : state) {
    for (std::size_t step = 0; step < 3; ++step) {
      const std::size_t which = (round + step) % 3;
      const auto start = Clock::now();
      if (which == 0) {
        runnerRun(program);
      } else if (which == 1) {
        barePipes(program);
      } else {
        bareFiles(program, temporary);
      }
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      (which == 0 ? taken.runner : which == 1 ? taken.pipes : taken.files).push_back(seconds);
    }
    state.SetIterationTime(taken.runner.back());
    ++round;
  }
  state.counters["pipes_ms"] = benchmark::Counter(median(taken.pipes) * 1000);
  state.counters["files_ms"] = benchmark::Counter(median(taken.files) * 1000);
  state.counters["runner_ms"] = benchmark::Counter(median(taken.runner) * 1000);
  samples[program.label] = std::move(taken);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  int status = 0;
  try {
    const std::vector<Program> programs = {
        {.label = "git --version", .executable = vell::ProcessRunner::resolve("git"), .arguments = {"--version"}},
        {.label = "/bin/true", .executable = "/bin/true", .arguments = {}},
    };
    for (const auto& program : programs) {
      benchmark::RegisterBenchmark(("ProcessRunner.run/" + program.label).c_str(),
                                   [program](benchmark::State& state) { measure(state, program); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->MinTime(2.0);
    }
    benchmark::RunSpecifiedBenchmarks();
    const struct {
      const char* label;
      const char* filesTarget;
      const char* pipesTarget;
    } targets[] = {{"git --version", "; target <= 1.1", "; target <= 1.15"}, {"/bin/true", "; target <= 1.1", ""}};
    for (const auto& [label, filesTarget, pipesTarget] : targets) {
      const auto found = samples.find(label);
      if (found == samples.end() || found->second.runner.empty()) continue;
      const double runner = median(found->second.runner);
      const double pipes = median(found->second.pipes);
      const double files = median(found->second.files);
      const std::string name = std::string("ProcessRunner.run/") + label;
      std::printf("%-32s ratio %.3f (median against bare spawn with files in a fresh directory%s)\n", name.c_str(),
                  runner / files, filesTarget);
      std::printf("%-32s ratio %.3f (median against bare spawn with pipes%s)\n", name.c_str(), runner / pipes,
                  pipesTarget);
      std::printf(
          "%-32s ratio %.3f (bare files over bare pipes, for reference; medians %.3f ms, %.3f ms; runner %.3f ms)\n",
          (std::string("bare spawn/") + label).c_str(), files / pipes, files * 1000, pipes * 1000, runner * 1000);
    }
  } catch (const std::exception& error) {
    std::cerr << "runner_bench: " << error.what() << "\n";
    status = 1;
  }
  benchmark::Shutdown();
  return status;
}
