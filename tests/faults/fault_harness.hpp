// The fault table: every changing operation of GitService, run once cleanly and then with a fault
// injected at each of its git runs, followed by the same checks every time. A row is a few lines:
//
//   const faults::Row stageRow{
//       .name = "stage",
//       .runs = 2,  // the git runs of a clean call, pinned
//       .prepare = [](const TempRepo& repo) -> faults::Call {
//         addChanges(repo);
//         return [root = repo.root()](GitService& s, std::stop_token t) { s.stage(root, {"b", "u"}, true, t); };
//       },
//       .succeeded = [](const TempRepo& repo) { EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "b\nu\n"); },
//       .refusingLocks = {faults::Lock::index},
//   };
//   VELL_FAULT_ROWS(Staging, stageRow, unstageRow);  // once per file of rows
//
// For each row the table runs: the clean call (its git runs counted against `runs`, then
// `succeeded`); for every run k and every Fault, a fresh repository with the fault at run k; and, for
// every Lock, a fresh repository with that lock made first. After a faulted call, checkAfterFailure()
// asserts that nothing was lost, nothing was left, no lock was touched and the call failed with a
// clear text.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "core/git/git_service.hpp"
#include "tests/support/temp_repo.hpp"
#include "tests/support/work_in_progress.hpp"

namespace vell::test::faults {

enum class Fault {
  cancelBefore,  // the caller's stop is requested right before run k starts (the runner's observer)
  killBefore,    // git is killed (SIGKILL) before it runs
  killAfter,     // git runs, then is killed
  exitAfter,     // git runs, then its status is 1
  timeOutAfter,  // git runs, then sleeps past the call's (shortened) time-out
  cancelAfter,   // git runs, then the caller's stop is requested while the run still lasts (rows that
                 // ask for it)
};

enum class Lock { index, head, config, branchRef };

// The call under test, bound to its prepared repository. `service` runs git through the shim.
using Call = std::function<void(GitService& service, std::stop_token token)>;

// What the checks compare: the blobs of the work tree and index and the repository's visible state.
struct Evidence {
  std::set<std::string> heldBlobs;           // worktree files and index entries
  std::set<std::string> foundBlobs;          // heldBlobs, stashes, Trash, objects reachable from refs/reflogs
  std::map<std::string, std::string> locks;  // "*.lock" below the git directory, with their bytes
  std::set<std::string> stashes;             // object ids of listed stashes
  std::string state;                         // status, index listing, HEAD and refs, as text
};

struct Row {
  std::string name;  // letters, digits and '_' (part of the test's name)
  int runs = 0;      // the git runs of the clean call
  // Builds the repository the call needs, starting from a new one with an unborn "main", and returns
  // the call. Git work done here (a snapshot that the call takes as input, say) is not counted.
  std::function<Call(const TempRepo& repo)> prepare;
  // What the clean call leaves, checked with EXPECT_* on the repository.
  std::function<void(const TempRepo& repo)> succeeded;
  // The locks that make the call refuse; with any other lock present the call must succeed.
  std::set<Lock> refusingLocks{};
  // The stash the call makes is what the user asked for (stash create), not the library's own: a failure
  // after it need not name it.
  bool stashIsTheResult = false;
  // The runs whose failure the call swallows by contract (the best-effort reset-protection mark): a
  // fault there may end in success, which `succeeded` then checks.
  std::set<int> bestEffortRuns{};
  // Also cancel the caller while each git run lasts, once git has done its work (Fault::cancelAfter).
  bool cancelWhileRunning = false;
  // Faults only from this run on (counted from 1), whose line in the clean call's log begins with
  // `faultFromLine`: for a long call whose earlier runs are the checks that other rows fault already.
  int faultFrom = 1;
  std::string faultFromLine{};
  // The row's own checks after a failed call, beside the shared ones: `before` is the evidence gathered
  // before the call, `error` the failure's text.
  std::function<void(const TempRepo& repo, const Evidence& before, const std::string& error)> failed{};
};

// ---- Evidence and checks (used by the table; usable on their own) ----

Evidence gather(const TempRepo& repo);

// The checks after a faulted or refused call; `kept` are the blobs the clean call keeps, `error` the
// failure's text (empty when the call returned). A failure after the library's own stash may end with
// the note that names it (the checkout's or the pull's); the cause before the note is what is checked.
void checkAfterFailure(const TempRepo& repo, const Evidence& before, const std::set<std::string>& kept, Fault fault,
                       const std::string& error, bool stashIsTheResult = false);

// Every live process below this one (children, and orphans that this process adopted as their
// subreaper); waits up to `patienceSeconds` for them to go.
std::vector<int> liveDescendants(double patienceSeconds);

// ---- Registration ----

std::vector<Row>& registry();

struct Registrar {
  explicit Registrar(std::initializer_list<Row> rows);
};

#define VELL_FAULT_ROWS(group, ...) \
  static const ::vell::test::faults::Registrar vellFaultRows##group { __VA_ARGS__ }

}  // namespace vell::test::faults
