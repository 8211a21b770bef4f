// Rows of the fault table: the manual pull (each strategy, with the automatic stash), its resolution,
// the upstream pull, the automatic update (fast-forward and fetch-only) and the quick fetch, pull, push
// and stash. Once the pull's own stash exists, a failure must name it; before, the worktree, the index
// and HEAD must be as they were.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <variant>

#include "tests/faults/fault_harness.hpp"

namespace vell::test::faults {
namespace {

constexpr const char* kKeptStashNote = "\n自动 Stash 仍保留：";

// "a" and "b" committed on main, which tracks origin/main of the clone "upstream" beside it; the
// upstream then gets a commit of its own ("n"), and with `diverged` main too ("m"). With `fetched`
// origin/main already holds the upstream's commit.
void trackingUpstream(const TempRepo& repo, bool diverged, bool fetched = false) {
  repo.write("a", "a committed\n");
  repo.write("b", "b committed\n");
  repo.commit("base");
  const TempRepo upstream = repo.clone("upstream");
  repo.git({"remote", "add", "origin", upstream.root()});
  repo.git({"fetch", "-q", "origin"});
  repo.git({"branch", "-q", "--set-upstream-to=origin/main"});
  upstream.commitFile("n", "from upstream\n", "upstream");
  if (diverged) repo.commitFile("m", "main\n", "main");
  if (fetched) repo.git({"fetch", "-q", "origin"});
}

// "a" changed and staged, "b" changed and not staged, "u" untracked.
void localChanges(const TempRepo& repo) {
  repo.write("a", "a staged\n");
  repo.git({"add", "a"});
  repo.write("b", "b unstaged\n");
  repo.write("u", "u untracked\n");
}

std::string upstreamHead(const TempRepo& repo) {
  return repo.git({"--git-dir", "../upstream/.git", "rev-parse", "main"});
}

PullContext preparedContext(const TempRepo& repo) {
  GitService reader{std::string(kRealGit)};
  return reader.preparePull(repo.root());
}

struct PullSetUp {
  bool diverged = false;
  bool changes = false;
};

// The upstream's commit is fetched already: the pull's own fetch then moves nothing, and every case
// compares the repository with the state the call began from.
Call pullCall(const TempRepo& repo, PullSetUp setUp, PullStrategy strategy, bool autoStash) {
  trackingUpstream(repo, setUp.diverged, true);
  if (setUp.changes) localChanges(repo);
  const PullOptions options{.remote = "origin",
                            .branch = "main",
                            .strategy = strategy,
                            .prune = false,
                            .fetchTags = false,
                            .autoStash = autoStash};
  return [context = preparedContext(repo), options](GitService& s, std::stop_token t) { s.pull(context, options, t); };
}

// The pull's own stash, when one is listed: its object id.
std::string listedPullStash(const TempRepo& repo) {
  std::istringstream listing(repo.git({"stash", "list", "--format=%H %gs"}));
  for (std::string line; std::getline(listing, line);) {
    if (line.find("Vell-pull-") != std::string::npos) return line.substr(0, 40);
  }
  return "";
}

// A failure after the pull's stash names it; before, the worktree, the index and HEAD are unchanged.
void stashNamedOrTreeUnchanged(const TempRepo& repo, const Evidence& before, const std::string& error) {
  const std::string stash = listedPullStash(repo);
  if (!stash.empty()) {
    EXPECT_TRUE(error.ends_with(kKeptStashNote + stash + "。")) << error;
    return;
  }
  EXPECT_EQ(error.find(kKeptStashNote), std::string::npos) << error;
  const std::string after = gather(repo).state;
  // The state up to its refs: the status, the index listing and HEAD.
  EXPECT_EQ(after.substr(0, after.rfind("\n--\n")), before.state.substr(0, before.state.rfind("\n--\n")));
}

// The changes of localChanges() back in place and kept in a listed pull stash.
void changesBackAndStashKept(const TempRepo& repo) {
  EXPECT_EQ(repo.git({"status", "--porcelain", "--untracked-files=all"}), "M  a\n M b\n?? u\n");
  EXPECT_NE(listedPullStash(repo), "");
}

void fastForwarded(const TempRepo& repo) {
  EXPECT_EQ(repo.head() + "\n", upstreamHead(repo));
  EXPECT_EQ(repo.read("n"), "from upstream\n");
}

const std::set<Lock> kPullLocks{Lock::index, Lock::head, Lock::branchRef};

const Row kPullFastForward{
    .name = "pullFastForward",
    .runs = 59,
    .prepare = [](const TempRepo& repo) { return pullCall(repo, {}, PullStrategy::fastForward, false); },
    .succeeded = fastForwarded,
    .refusingLocks = kPullLocks,
    .faultFrom = 59,
    .faultFromLine = "-c merge.autostash=false merge --ff-only",
};

// A row whose call integrates with the pull's own stash: faulted from run `faultFrom` (whose line
// begins with `faultFromLine`) on, also cancelled while each run lasts; `integrated` checks what the
// integration did, and the local changes must be back with the stash kept.
Row stashedPullRow(std::string name, int runs, int faultFrom, std::string faultFromLine,
                   std::function<Call(const TempRepo&)> prepare, std::function<void(const TempRepo&)> integrated) {
  return Row{.name = std::move(name),
             .runs = runs,
             .prepare = std::move(prepare),
             .succeeded =
                 [integrated = std::move(integrated)](const TempRepo& repo) {
                   integrated(repo);
                   changesBackAndStashKept(repo);
                 },
             .refusingLocks = kPullLocks,
             .cancelWhileRunning = true,
             .faultFrom = faultFrom,
             .faultFromLine = std::move(faultFromLine),
             .failed = stashNamedOrTreeUnchanged};
}

void merged(const TempRepo& repo) {
  EXPECT_EQ(repo.git({"rev-list", "--count", "--merges", "HEAD"}), "1\n");
  EXPECT_EQ(repo.read("n"), "from upstream\n");
}

const Row kPullFastForwardStash = stashedPullRow(
    "pullFastForwardStash", 72, 50, "stash push",
    [](const TempRepo& repo) { return pullCall(repo, {.changes = true}, PullStrategy::fastForward, true); },
    fastForwarded);

const Row kPullMergeStash = stashedPullRow(
    "pullMergeStash", 73, 51, "stash push",
    [](const TempRepo& repo) { return pullCall(repo, {.diverged = true, .changes = true}, PullStrategy::merge, true); },
    merged);

const Row kPullRebaseStash = stashedPullRow(
    "pullRebaseStash", 73, 51, "stash push",
    [](const TempRepo& repo) {
      return pullCall(repo, {.diverged = true, .changes = true}, PullStrategy::rebase, true);
    },
    [](const TempRepo& repo) {
      EXPECT_EQ(repo.git({"rev-parse", "HEAD~1"}), upstreamHead(repo));
      EXPECT_EQ(repo.read("m"), "main\n");
    });

// The stash handling is the manual pull's: faulted from the merge on.
const Row kResolvePull = stashedPullRow(
    "resolvePull", 43, 37, "-c merge.autostash=false merge --no-ff",
    [](const TempRepo& repo) -> Call {
      trackingUpstream(repo, true);
      localChanges(repo);
      GitService reader{std::string(kRealGit)};
      PullResult result = reader.pullFromUpstream(reader.preparePull(repo.root()), true, false);
      return [divergence = std::get<PullDivergence>(std::move(result))](GitService& s, std::stop_token t) {
        s.resolvePull(divergence, BranchAction::merge, true, t);
      };
    },
    merged);

// The stash handling is the manual pull's: faulted from the fast-forward on.
const Row kPullFromUpstream = stashedPullRow(
    "pullFromUpstream", 73, 67, "-c merge.autostash=false merge --ff-only",
    [](const TempRepo& repo) -> Call {
      trackingUpstream(repo, false);
      localChanges(repo);
      return [context = preparedContext(repo)](GitService& s, std::stop_token t) {
        s.pullFromUpstream(context, true, true, t);
      };
    },
    fastForwarded);

const Row kAutomaticPull{
    .name = "automaticPull",
    .runs = 85,
    .prepare = [](const TempRepo& repo) -> Call {
      trackingUpstream(repo, false);
      return [root = repo.root(), head = repo.head()](GitService& s, std::stop_token t) {
        s.automaticPull(root, head, "main", t);
      };
    },
    .succeeded = fastForwarded,
    .refusingLocks = kPullLocks,
    .faultFrom = 85,
    .faultFromLine = "-c merge.autostash=false merge --ff-only",
};

const Row kAutomaticFetchOnly{
    .name = "automaticFetchOnly",
    .runs = 15,
    .prepare = [](const TempRepo& repo) -> Call {
      trackingUpstream(repo, false);
      repo.git({"config", "branch.main.vellFetchOnly", "true"});
      localChanges(repo);
      return [root = repo.root(), head = repo.head()](GitService& s, std::stop_token t) {
        s.automaticPull(root, head, "main", t);
      };
    },
    .succeeded =
        [](const TempRepo& repo) {
          EXPECT_EQ(repo.git({"rev-parse", "refs/remotes/origin/main"}), upstreamHead(repo));
          EXPECT_EQ(repo.git({"status", "--porcelain", "--untracked-files=all"}), "M  a\n M b\n?? u\n");
          EXPECT_EQ(repo.git({"config", "branch.main.vellFetchOnly"}), "true\n");
        },
    .bestEffortRuns = {12},  // the fetch-only mark, already set here
};

Call quickCall(const TempRepo& repo, RemoteAction action) {
  return [root = repo.root(), action](GitService& s, std::stop_token t) { s.remote(root, action, t); };
}

const Row kQuickFetch{
    .name = "quickFetch",
    .runs = 1,
    .prepare = [](const TempRepo& repo) -> Call {
      trackingUpstream(repo, false);
      return quickCall(repo, RemoteAction::fetch);
    },
    .succeeded =
        [](const TempRepo& repo) {
          EXPECT_EQ(repo.git({"rev-parse", "refs/remotes/origin/main"}), upstreamHead(repo));
        },
};

const Row kQuickPull{
    .name = "quickPull",
    .runs = 77,
    .prepare = [](const TempRepo& repo) -> Call {
      trackingUpstream(repo, false);
      return quickCall(repo, RemoteAction::pull);
    },
    .succeeded = fastForwarded,
    .refusingLocks = kPullLocks,
    .faultFrom = 77,
    .faultFromLine = "-c merge.autostash=false merge --ff-only",
};

const Row kQuickPush{
    .name = "quickPush",
    .runs = 1,
    .prepare = [](const TempRepo& repo) -> Call {
      repo.commitFile("a", "a committed\n", "base");
      const std::string upstream = repo.bareClone("upstream.git");
      repo.git({"remote", "add", "origin", upstream});
      repo.git({"fetch", "-q", "origin"});
      repo.git({"branch", "-q", "--set-upstream-to=origin/main"});
      repo.commitFile("m", "main\n", "main");
      return quickCall(repo, RemoteAction::push);
    },
    .succeeded =
        [](const TempRepo& repo) {
          EXPECT_EQ(repo.git({"--git-dir", "../upstream.git", "rev-parse", "main"}), repo.head() + "\n");
        },
};

const Row kQuickStash{
    .name = "quickStash",
    .runs = 4,
    .prepare = [](const TempRepo& repo) -> Call {
      repo.write("a", "a committed\n");
      repo.write("b", "b committed\n");
      repo.commit("base");
      localChanges(repo);
      return quickCall(repo, RemoteAction::stash);
    },
    .succeeded =
        [](const TempRepo& repo) {
          EXPECT_EQ(repo.git({"stash", "list", "--format=%gs"}), "On main: Vell: saved local changes\n");
          EXPECT_EQ(repo.git({"status", "--porcelain", "--untracked-files=all"}), "?? u\n");
        },
    .refusingLocks = kPullLocks,
    .stashIsTheResult = true,
    .cancelWhileRunning = true,
};

VELL_FAULT_ROWS(Pull, kPullFastForward, kPullFastForwardStash, kPullMergeStash, kPullRebaseStash, kResolvePull,
                kPullFromUpstream, kAutomaticPull, kAutomaticFetchOnly, kQuickFetch, kQuickPull, kQuickPush,
                kQuickStash);

}  // namespace
}  // namespace vell::test::faults
