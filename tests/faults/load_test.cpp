// One service shared by many threads: gated calls are served in arrival order, nothing deadlocks, every
// snapshot is whole, and the library's read-only git runs never make the user's own git fail on the
// index lock while the user adds and commits in the same repository.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/git/git_service.hpp"
#include "core/model/error.hpp"
#include "tests/faults/fault_harness.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell::test {
namespace {

using Clock = std::chrono::steady_clock;

// Whether the thread `tid` of this process sleeps (as a thread waiting at the gate does).
bool sleeping(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// The runner's observer for both tests: records, per calling thread, the first git run of each call,
// and holds the run of a thread marked as the blocker until released.
struct Watch {
  std::mutex mutex;
  std::condition_variable released;
  bool open = false;
  std::vector<int> firstRuns;  // the callers' numbers in the order their first git run started
  std::atomic<long> gitRuns{0};

  static thread_local int caller;  // -1: not recorded
  static thread_local bool blocker;
  static thread_local bool seen;

  void observe(ProcessEvent event) {
    if (event != ProcessEvent::starting) return;
    gitRuns.fetch_add(1);
    std::unique_lock lock(mutex);
    if (blocker) {
      released.wait_for(lock, std::chrono::seconds(30), [&] { return open; });
      return;
    }
    if (caller >= 0 && !seen) {
      seen = true;
      firstRuns.push_back(caller);
    }
  }
  void release() {
    const std::lock_guard lock(mutex);
    open = true;
    released.notify_all();
  }
};
thread_local int Watch::caller = -1;
thread_local bool Watch::blocker = false;
thread_local bool Watch::seen = false;

TEST(ServiceLoad, GatedCallsAreServedInArrivalOrder) {
  TempRepo repo;
  repo.commitFile("a", "1\n");
  for (int i = 0; i < 6; ++i) repo.write("f" + std::to_string(i), "x\n");
  Watch watch;
  GitService service(std::string(kRealGit),
                     ProcessRunner([&](ProcessEvent event, const ProcessRequest&) { watch.observe(event); }));

  std::atomic<bool> holding{false};
  std::jthread holder([&] {
    Watch::blocker = true;
    holding = true;
    (void)service.snapshot(repo.root());
  });
  // The holder's first git run waits in the observer, inside the gate; each caller then queues behind
  // it, one at a time, and is started only once the one before sleeps at the gate.
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (watch.gitRuns.load() == 0) {
    ASSERT_LT(Clock::now(), until);
    std::this_thread::yield();
  }
  std::vector<std::jthread> callers;
  std::vector<std::string> errors(6);
  for (int i = 0; i < 6; ++i) {
    std::atomic<pid_t> tid{0};
    callers.emplace_back([&, i] {
      Watch::caller = i;
      tid = gettid();
      try {
        switch (i % 3) {
          case 0:
            (void)service.snapshot(repo.root());
            break;
          case 1:
            service.stage(repo.root(), {"f" + std::to_string(i)}, true);
            break;
          default:
            (void)service.worktreeRevision(repo.root());
        }
      } catch (const std::exception& error) {
        errors[i] = error.what();
      }
    });
    while (tid.load() == 0 || !sleeping(tid.load())) {
      ASSERT_LT(Clock::now(), until);
      std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  watch.release();
  holder.join();
  for (auto& caller : callers) caller.join();

  EXPECT_EQ(watch.firstRuns, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  for (const auto& error : errors) EXPECT_EQ(error, "");
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "f1\nf4\n");
}

// Texts a call may end with while other threads and the user change the repositories.
bool expectedRefusal(const std::string& text) {
  return text == "提交历史已更新，请刷新后继续浏览。" || text == "请先暂存本次要提交的文件。" ||
         text == "HEAD 已被其他操作修改，请刷新后重试。" || text == "暂存内容或分支已变化，请检查后重新提交。";
}

TEST(ServiceLoad, EightThreadsBesideTheUsersOwnCommitsNeitherBlockNorBreakAnything) {
  TempRepo user;  // the user adds and commits here; the library only reads it
  user.commitFile("u", "0\n");
  TempRepo other({.name = "other"});  // the library's own changes go here
  other.commitFile("o", "0\n");
  const std::vector<std::string> environment = user.environment();
  const std::string userRoot = user.root();
  const std::string otherRoot = other.root();

  Watch watch;
  GitService service(std::string(kRealGit),
                     ProcessRunner([&](ProcessEvent event, const ProcessRequest&) { watch.observe(event); }));

  constexpr auto kDuration = std::chrono::milliseconds(2000);
  constexpr int kMaxRounds = 400;  // per thread
  const auto deadline = Clock::now() + kDuration;
  std::stop_source stop;

  // The user's loop: a plain git child, not through the library.
  std::atomic<int> userCommits{0};
  std::atomic<int> userLockFailures{0};
  std::atomic<int> userOtherFailures{0};
  std::string userFailure;
  std::jthread userLoop([&] {
    for (int i = 1; Clock::now() < deadline && !stop.stop_requested(); ++i) {
      std::ofstream(userRoot + "/u", std::ios::trunc) << i << '\n';
      for (const std::vector<std::string>& arguments :
           {std::vector<std::string>{"add", "-A"}, std::vector<std::string>{"commit", "-q", "-m", "user"}}) {
        const ProgramRun run = runProgram({.executable = std::string(kRealGit),
                                           .arguments = arguments,
                                           .environment = environment,
                                           .directory = userRoot,
                                           .input = {}});
        if (run.status == 0) continue;
        if (run.error.find("index.lock") != std::string::npos) {
          userLockFailures.fetch_add(1);
        } else {
          userOtherFailures.fetch_add(1);
          userFailure = run.output + run.error;
        }
      }
      userCommits.fetch_add(1);
    }
  });

  std::mutex mutex;
  std::map<std::string, int> counts;  // operation -> calls that returned
  std::map<std::string, int> refusals;
  std::vector<std::string> problems;  // unexpected failures and incomplete snapshots
  auto note = [&](std::map<std::string, int>& into, const std::string& what) {
    const std::lock_guard lock(mutex);
    ++into[what];
  };
  auto problem = [&](const std::string& what) {
    const std::lock_guard lock(mutex);
    problems.push_back(what);
  };

  std::atomic<int> finished{0};
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const std::stop_token token = stop.get_token();
      const std::string file = "t" + std::to_string(t);
      for (int round = 0; round < kMaxRounds && Clock::now() < deadline && !token.stop_requested(); ++round) {
        const std::string& root = (t + round) % 2 == 0 ? userRoot : otherRoot;
        const int kind = ((t + round) / 2) % 4;
        std::string operation;
        try {
          if (root == otherRoot && kind >= 2) {
            // A change of the library's own: stage a file, commit what is staged, or unstage it again.
            std::ofstream(otherRoot + "/" + file, std::ios::trunc) << round << '\n';
            operation = "stage";
            service.stage(otherRoot, {file}, true, token);
            note(counts, operation);
            if (kind == 2) {
              operation = "commit";
              const IndexSnapshot staged = service.indexSnapshot(otherRoot, token);
              service.commit(staged, CommitMessage{.subject = file, .body = {}}, token);
            } else {
              operation = "unstage";
              service.stage(otherRoot, {file}, false, token);
            }
          } else if (kind % 2 == 0) {
            operation = "snapshot";
            const RepositorySnapshot snapshot = service.snapshot(root, std::nullopt, token);
            const std::string front =
                snapshot.history && !snapshot.history->commits.empty() ? snapshot.history->commits.front().oid : "";
            const std::string tip = snapshot.refs.size() == 1 ? snapshot.refs.front().oid : "";
            const bool whole = snapshot.root == root && snapshot.branch == std::optional<std::string>("main") &&
                               !snapshot.head.empty() && front == snapshot.head && tip == snapshot.head;
            if (!whole)
              problem("a snapshot of " + root + " that is not whole: HEAD " + snapshot.head + ", history " + front +
                      ", branch " + tip);
          } else {
            operation = "historyPage";
            const RepositorySnapshot snapshot = service.snapshot(root, std::nullopt, token);
            note(counts, "snapshot");
            (void)service.historyPage(root, snapshot.history->scope, 0, token);
          }
          note(counts, operation);
        } catch (const VellError& error) {
          if (expectedRefusal(error.what())) {
            note(refusals, operation);
          } else {
            problem(operation + ": " + error.what());
          }
        } catch (const std::exception& error) {
          problem(operation + ": " + error.what());
        }
      }
      finished.fetch_add(1);
    });
  }

  // Deadlock watch: every thread ends well within the bound, or the test stops them and fails.
  const auto bound = deadline + std::chrono::seconds(60);
  while (finished.load() < 8 && Clock::now() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool allFinished = finished.load() == 8;
  if (!allFinished) stop.request_stop();
  for (auto& thread : threads) thread.join();
  userLoop.join();
  ASSERT_TRUE(allFinished) << "threads still running 60 s after the load ended";

  int operations = 0;
  std::string figures;
  for (const auto& [name, count] : counts) {
    operations += count;
    figures += " " + name + "=" + std::to_string(count);
  }
  for (const auto& [name, count] : refusals) figures += " refused-" + name + "=" + std::to_string(count);
  std::cout << "[ load     ] operations " << operations << ":" << figures << "; git runs " << watch.gitRuns.load()
            << "; user commits " << userCommits.load() << ", index.lock failures " << userLockFailures.load()
            << ", other failures " << userOtherFailures.load() << '\n';

  EXPECT_EQ(problems, std::vector<std::string>{});
  EXPECT_EQ(userLockFailures.load(), 0);
  EXPECT_EQ(userOtherFailures.load(), 0) << userFailure;
  EXPECT_GT(userCommits.load(), 0);
  EXPECT_GT(counts["snapshot"], 0);
  EXPECT_GT(counts["historyPage"], 0);
  EXPECT_GT(counts["stage"], 0);
  EXPECT_GT(counts["commit"] + refusals["commit"], 0);
  EXPECT_EQ(faults::liveDescendants(5.0), std::vector<int>{});
  EXPECT_EQ(user.run({"fsck", "--no-progress"}).status, 0);
  EXPECT_EQ(other.run({"fsck", "--no-progress"}).status, 0);
}

}  // namespace
}  // namespace vell::test
