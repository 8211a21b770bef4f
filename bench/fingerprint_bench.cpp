// contentFingerprint of a 256 MiB file against `openssl dgst -sha256` of the same file.
//
// The program writes a file of 256 MiB of pseudo-random bytes into a fresh directory below the
// temporary folder, reads it once so that both sides find it in the page cache, then times in every
// iteration one fingerprint and one run of the openssl program (started with posix_spawn, output to
// /dev/null, waited for), so that load on the machine hits both alike. It prints the throughput ratio
// (fingerprint throughput over openssl's) in one "ratio" line, and removes the directory.
//
// Usage: fingerprint_bench [benchmark options]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/git/git_core.hpp"
#include "core/platform/paths.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileSize = 256ULL * 1024 * 1024;
constexpr const char* kOpenssl = "/usr/bin/openssl";

struct Totals {
  double ours = 0;  // seconds, summed over iterations
  double bare = 0;
};

std::string root;
Totals totals;

void writeData(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<std::uint64_t> block(1024 * 1024 / sizeof(std::uint64_t));
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (std::size_t written = 0; written < kFileSize; written += block.size() * sizeof(std::uint64_t)) {
    for (auto& word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
  }
  if (!out) throw std::runtime_error("cannot write " + path);
}

void runOpenssl(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> argv = {kOpenssl, "dgst", "-sha256", path};
  std::vector<char*> pointers;
  for (auto& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, kOpenssl, &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start openssl");
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("cannot wait for openssl");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("openssl failed");
}

void run(benchmark::State& state) {
  totals = {};  // the library calls this more than once; the last call's figures stand
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(vell::detail::contentFingerprint(root, "data", {}));
    const auto middle = std::chrono::steady_clock::now();
    runOpenssl(root + "/data");
    const auto end = std::chrono::steady_clock::now();
    const double ours = std::chrono::duration<double>(middle - start).count();
    totals.ours += ours;
    totals.bare += std::chrono::duration<double>(end - middle).count();
    state.SetIterationTime(ours);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
  state.counters["openssl_ms"] = benchmark::Counter(totals.bare * 1000 / static_cast<double>(state.iterations()));
  state.counters["ratio"] = benchmark::Counter(totals.bare / totals.ours);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const fs::path work = fs::path(vell::temporaryDirectory()) / ("vell-fingerprint-bench-" + std::to_string(getpid()));
  int status = 0;
  try {
    fs::create_directories(work);
    root = vell::resolvePath(work.string());
    writeData(root + "/data");
    // Warm the page cache for both sides.
    vell::detail::contentFingerprint(root, "data", {});
    benchmark::RegisterBenchmark("contentFingerprint/256MiB", run)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(3.0);
    benchmark::RunSpecifiedBenchmarks();
    if (totals.ours > 0) {
      std::printf("%-28s ratio %.3f (throughput against openssl dgst -sha256; target >= 0.9)\n",
                  "contentFingerprint/256MiB", totals.bare / totals.ours);
    }
  } catch (const std::exception& error) {
    std::cerr << "fingerprint_bench: " << error.what() << "\n";
    status = 1;
  }
  benchmark::Shutdown();
  fs::remove_all(work);
  return status;
}
