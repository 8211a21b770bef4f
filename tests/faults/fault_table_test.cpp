// The fault table over every registered row: the clean call, each fault at each git run, each foreign
// lock. Rows live beside this file, one file per area (see fault_harness.hpp).
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <stop_token>
#include <thread>

#include "core/model/error.hpp"
#include "tests/faults/fault_harness.hpp"
#include "tests/support/git_shim.hpp"
#include "tests/support/temp_dir.hpp"

namespace vell::test::faults {
namespace {

constexpr double kShortTimeout = 2.0;  // seconds, for the time-out fault
constexpr double kLongSleep = 20.0;    // the shim's sleep after git, well past kShortTimeout

const Fault kFaults[] = {Fault::cancelBefore, Fault::killBefore, Fault::killAfter, Fault::exitAfter,
                         Fault::timeOutAfter};
const Lock kLocks[] = {Lock::index, Lock::head, Lock::config, Lock::branchRef};

const char* nameOf(Fault fault) {
  switch (fault) {
    case Fault::cancelBefore:
      return "cancelBefore";
    case Fault::killBefore:
      return "killBefore";
    case Fault::killAfter:
      return "killAfter";
    case Fault::exitAfter:
      return "exitAfter";
    case Fault::timeOutAfter:
      return "timeOutAfter";
    case Fault::cancelAfter:
      return "cancelAfter";
  }
  return "";
}

const char* nameOf(Lock lock) {
  switch (lock) {
    case Lock::index:
      return "index";
    case Lock::head:
      return "HEAD";
    case Lock::config:
      return "config";
    case Lock::branchRef:
      return "branchRef";
  }
  return "";
}

// The lock's path inside the git directory; the current branch of every row is main.
const char* pathOf(Lock lock) {
  switch (lock) {
    case Lock::index:
      return "index.lock";
    case Lock::head:
      return "HEAD.lock";
    case Lock::config:
      return "config.lock";
    case Lock::branchRef:
      return "refs/heads/main.lock";
  }
  return "";
}

// A private temporary folder and Trash for one case, so that what the call leaves is told apart from
// what tests running beside it make.
class Scratch {
 public:
  Scratch() : temporary_(dir_.mkdir("tmp")), data_(dir_.mkdir("data")) {
    saved_ = {save("TMPDIR"), save("XDG_DATA_HOME")};
    ::setenv("TMPDIR", temporary_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", data_.c_str(), 1);
    // Orphans of a killed child come to this process, so that the census finds them.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  ~Scratch() {
    restore("TMPDIR", saved_[0]);
    restore("XDG_DATA_HOME", saved_[1]);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

 private:
  static std::optional<std::string> save(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  TempDir dir_;
  std::string temporary_;
  std::string data_;
  std::vector<std::optional<std::string>> saved_;
};

// The failure's text, or "" when the call returned. Only the library's own errors may come out.
std::string failureOf(const Call& call, GitService& service, std::stop_token token) {
  try {
    call(service, token);
  } catch (const VellError& error) {
    return error.what();
  } catch (const CancellationError& error) {
    return error.what();
  }
  return "";
}

// ---- Clean call and faults ----

struct FaultCase {
  const Row* row;
  int run;  // 0: the clean call
  Fault fault;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.row->name << " run " << c.run << " " << nameOf(c.fault);
}

std::vector<FaultCase> faultCases() {
  std::vector<FaultCase> cases;
  for (const Row& row : registry()) {
    cases.push_back({&row, 0, Fault::cancelBefore});
    for (int run = row.faultFrom; run <= row.runs; ++run) {
      for (const Fault fault : kFaults) cases.push_back({&row, run, fault});
      if (row.cancelWhileRunning) cases.push_back({&row, run, Fault::cancelAfter});
    }
  }
  return cases;
}

class FaultTable : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultTable, NothingLostNothingLeft) {
  const FaultCase& c = GetParam();
  const Scratch scratch;

  // The clean call: its git runs, what it leaves, and which of the blobs before it it keeps.
  std::set<std::string> kept;
  {
    TempRepo repo;
    const Call call = c.row->prepare(repo);
    const Evidence before = gather(repo);
    GitShim shim(repo.dir());
    GitService service(shim.path());
    call(service, {});
    if (c.run == 0) {
      const auto lines = shim.lines();
      EXPECT_EQ(static_cast<int>(lines.size()), c.row->runs) << "the row's git runs";
      if (!c.row->faultFromLine.empty() && c.row->faultFrom <= static_cast<int>(lines.size())) {
        EXPECT_TRUE(lines[c.row->faultFrom - 1].starts_with(c.row->faultFromLine)) << lines[c.row->faultFrom - 1];
      }
      c.row->succeeded(repo);
      return;
    }
    const Evidence after = gather(repo);
    for (const auto& blob : before.heldBlobs) {
      if (after.foundBlobs.contains(blob)) kept.insert(blob);
    }
  }

  TempRepo repo;
  const Call call = c.row->prepare(repo);
  const Evidence before = gather(repo);
  GitShim shim(repo.dir());
  std::stop_source source;
  int started = 0;
  // For cancelAfter: requests the stop once run k's git has exited and the shim holds the run open.
  std::jthread stopper;
  ProcessRunner runner(
      [&](ProcessEvent event, const ProcessRequest&) {
        if (event != ProcessEvent::starting || ++started != c.run) return;
        if (c.fault == Fault::cancelBefore) source.request_stop();
        if (c.fault == Fault::cancelAfter) {
          stopper = std::jthread([&shim, &source, run = c.run](std::stop_token own) {
            while (!own.stop_requested() && !shim.gitExited(run))
              std::this_thread::sleep_for(std::chrono::milliseconds(5));
            source.request_stop();
          });
        }
      },
      c.fault == Fault::timeOutAfter ? kShortTimeout : ProcessRunner::kNoTimeoutCap);
  switch (c.fault) {
    case Fault::cancelBefore:
      break;
    case Fault::killBefore:
      shim.cue({.pattern = "", .occurrence = c.run, .action = GitShim::Action::killBefore});
      break;
    case Fault::killAfter:
      shim.cue({.pattern = "", .occurrence = c.run, .action = GitShim::Action::killAfter});
      break;
    case Fault::exitAfter:
      shim.cue({.pattern = "", .occurrence = c.run, .action = GitShim::Action::exitAfter, .status = 1});
      break;
    case Fault::timeOutAfter:
    case Fault::cancelAfter:
      shim.cue({.pattern = "", .occurrence = c.run, .action = GitShim::Action::sleepAfter, .seconds = kLongSleep});
      break;
  }
  GitService service(shim.path(), std::move(runner));
  const std::string error = failureOf(call, service, source.get_token());
  if (error.empty()) {
    // Only a status that the run accepts as an answer (1 of `symbolic-ref --quiet`, say) or a read that
    // the call makes again right after it failed (the lookup of the library's own stash) can hide a
    // fault; the call must then have done exactly what the clean call does.
    const auto runs = shim.runs();
    const bool readAgain = static_cast<int>(runs.size()) > c.run && runs[c.run - 1].line() == runs[c.run].line();
    EXPECT_TRUE(c.fault == Fault::exitAfter || readAgain || c.row->bestEffortRuns.contains(c.run))
        << "a fault reported as success";
    c.row->succeeded(repo);
    return;
  }
  checkAfterFailure(repo, before, kept, c.fault, error, c.row->stashIsTheResult);
  if (c.row->failed) c.row->failed(repo, before, error);
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultTable, testing::ValuesIn(faultCases()), [](const auto& info) {
  const FaultCase& c = info.param;
  if (c.run == 0) return c.row->name + "_clean";
  return c.row->name + "_run" + std::to_string(c.run) + "_" + nameOf(c.fault);
});

// ---- Foreign locks ----

struct LockCase {
  const Row* row;
  Lock lock;
};

void PrintTo(const LockCase& c, std::ostream* out) { *out << c.row->name << " " << nameOf(c.lock); }

std::vector<LockCase> lockCases() {
  std::vector<LockCase> cases;
  for (const Row& row : registry()) {
    for (const Lock lock : kLocks) cases.push_back({&row, lock});
  }
  return cases;
}

class ForeignLocks : public testing::TestWithParam<LockCase> {};

TEST_P(ForeignLocks, StayAndRefuseOrStayOutOfTheWay) {
  const LockCase& c = GetParam();
  const Scratch scratch;
  TempRepo repo;
  const Call call = c.row->prepare(repo);
  std::string gitDir = repo.git({"rev-parse", "--absolute-git-dir"});
  gitDir.pop_back();
  writeFile(gitDir + "/" + pathOf(c.lock), "held by another program\n");
  const Evidence before = gather(repo);
  GitService service{std::string(kRealGit)};
  const std::string error = failureOf(call, service, {});
  const Evidence after = gather(repo);
  EXPECT_EQ(after.locks, before.locks);
  if (c.row->refusingLocks.contains(c.lock)) {
    EXPECT_FALSE(error.empty()) << "the call did not refuse";
    EXPECT_EQ(after.state, before.state) << "a refused call changed the repository";
  } else {
    EXPECT_EQ(error, "");
    c.row->succeeded(repo);
  }
  EXPECT_EQ(liveDescendants(3.0), std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(Rows, ForeignLocks, testing::ValuesIn(lockCases()),
                         [](const auto& info) { return info.param.row->name + "_" + nameOf(info.param.lock); });

}  // namespace
}  // namespace vell::test::faults
