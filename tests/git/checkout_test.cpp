// Checkout of a local branch in real repositories: the prepared context and its validation, then each
// resolution (stash, discard with or without the Trash, clean), the checks before the switch and the
// note that names the kept stash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "core/git/git_service.hpp"
#include "core/model/ref_names.hpp"
#include "core/platform/trash.hpp"
#include "tests/git/observed_service.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/git_shim.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::GitShim;
using test::ObservedService;
using test::TempRepo;
using test::vellErrorText;

// The note starts with its own line break because the service puts it after the text of the
// original error. The tests build what they expect as message + keptNote(oid), so the message in
// front must not end in a line break.
std::string keptNote(const std::string& oid) {
  return "\n已创建的 Stash 保留，未自动应用：" + oid + "。可在 Stashes 中查看，恢复暂存状态时使用 --index。";
}

// Each test gets a fresh repository on "main" and a service whose git runs are recorded. "feature"
// is one commit ahead and adds only f.txt, so a.txt and b.txt have the same content on both
// branches and can be compared after a switch.
class CheckoutTest : public testing::Test {
 protected:
  CheckoutTest() {
    repo.commitFile("a.txt", "a\n");
    repo.commitFile("b.txt", "b\n");
    repo.branch("feature");
    repo.checkout("feature");
    repo.commitFile("f.txt", "feature\n");
    repo.checkout("main");
    head = repo.head();
  }

  // The hash is read from the repository at the time of the call, so the ref is current unless the
  // test alters the copy. rev-parse ends its output with a line break, and substr(0, 40) keeps
  // only the hash.
  [[nodiscard]] GitRef local(const std::string& name) const {
    return GitRef{.fullName = branchRef(name),
                  .name = name,
                  .oid = repo.git({"rev-parse", branchRef(name)}).substr(0, 40),
                  .kind = RefKind::local,
                  .upstream = "",
                  .peeledOID = std::nullopt,
                  .upstreamRef = std::nullopt};
  }
  // Builds the target anew on each call, so a test that has added commits since the last call does
  // not trip the check for a moved target.
  CheckoutContext prepare(const std::string& target = "feature") {
    return service().prepareCheckout(repo.root(), local(target));
  }
  // The output keeps its line break, hence the comparisons with "main\n". On a detached HEAD git
  // prints nothing.
  [[nodiscard]] std::string branch() const { return repo.git({"branch", "--show-current"}); }
  // The runs since the last call that change something.
  std::vector<std::string> changingRuns() {
    // Reading the new runs also consumes them: a test that calls newRuns() itself hides the
    // earlier runs from this filter. The captures use reading commands such as status and
    // ls-files, which the three prefixes leave out.
    std::vector<std::string> changing;
    for (const std::string& run : observed.newRuns()) {
      if (run.starts_with("stash push") || run.starts_with("restore") || run.starts_with("switch")) {
        changing.push_back(run);
      }
    }
    return changing;
  }
  GitService& service() { return observed.service; }

  // Members are initialised in the order of declaration, so `repo` has to come before `observed`,
  // whose initialiser uses it.
  TempRepo repo;
  std::vector<std::string> trashed;
  ObservedService observed{repo, GitServiceOptions{.moveToTrash = [this](const std::string& path) {
                             // The path is noted before the move, so the list shows what the
                             // service asked for, in order, even if the move then throws.
                             trashed.push_back(path);
                             // A real Trash does the move, but its data home is "data" inside the
                             // temporary directory. The user's own Trash stays out of it, and
                             // tests can look for the results under data/Trash.
                             Trash(TrashInputs{.home = repo.dir().path(),
                                               .dataHome = repo.dir().path("data"),
                                               .userId = effectiveUserId(),
                                               .mountPointOf = findMountPoint})
                                 .moveToTrash(path);
                           }}};
  // The tip of "main" as the constructor left it. A test that commits to "main" and relies on this
  // value has to read it again.
  std::string head;
};

TEST_F(CheckoutTest, TheTargetMustBeTheListedLocalBranch) {
  // Each case starts from a valid ref to "feature" and breaks one aspect of it, so the message can
  // be traced to that aspect.
  GitRef remote = local("feature");
  remote.kind = RefKind::remote;
  remote.fullName = "refs/remotes/origin/feature";
  GitRef tag = local("feature");
  tag.kind = RefKind::tag;
  // The short name says "feature" while the full name points to "main"; the two have to agree.
  GitRef mismatched = local("feature");
  mismatched.fullName = "refs/heads/main";
  // The name is right but the hash is that of "main", as if "feature" had moved since the list was
  // read. This gets its own message, which asks for a refresh.
  GitRef moved = local("feature");
  moved.oid = head;
  // The ref passes the checks on its form, so the failure comes from git's own lookup and git's
  // text reaches the caller unchanged.
  GitRef missing = local("feature");
  missing.name = "gone";
  missing.fullName = "refs/heads/gone";
  const struct {
    GitRef target;
    std::string message;
  } cases[] = {
      {remote, "请选择本地分支。"},
      {tag, "请选择本地分支。"},
      {mismatched, "请选择本地分支。"},
      {moved, "目标分支已变化，请刷新后重新发起切换。"},
      {missing, "fatal: Needed a single revision"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vellErrorText([&] { service().prepareCheckout(repo.root(), c.target); }), c.message) << c.target.fullName;
  }
  EXPECT_EQ(branch(), "main\n");
}

TEST_F(CheckoutTest, TheRootMustBeTheTopLevelAsGitNamesIt) {
  // The link leads to the same repository, yet it is refused: git reports the top level with
  // symbolic links resolved, and the given root has to equal that path.
  const std::string link = repo.dir().path("link");
  fs::create_directory_symlink(repo.root(), link);
  EXPECT_EQ(vellErrorText([&] { service().prepareCheckout(link, local("feature")); }),
            "工作树路径已变化，请重新打开。");
  // Writing the file creates "sub", a directory inside the worktree but not its top level.
  repo.write("sub/x", "x");
  EXPECT_EQ(vellErrorText([&] { service().prepareCheckout(repo.path("sub"), local("feature")); }),
            "工作树路径已变化，请重新打开。");
}

TEST_F(CheckoutTest, ContextOfAnUnbornOrDetachedHead) {
  const CheckoutContext context = prepare();
  EXPECT_EQ(context.root(), repo.root());
  EXPECT_EQ(context.head(), head);
  EXPECT_EQ(context.branch(), "main");
  EXPECT_FALSE(context.isCurrentBranch());
  EXPECT_TRUE(prepare("main").isCurrentBranch());
  EXPECT_FALSE(prepare("main").occupiedBy());  // the own root never counts

  // HEAD still points to the commit of "main", but no branch is checked out. Being current is thus
  // a matter of the branch name, not of equal commits.
  repo.git({"switch", "-q", "--detach"});
  EXPECT_FALSE(prepare("main").isCurrentBranch());
  EXPECT_EQ(prepare("main").branch(), std::nullopt);

  // An orphan switch takes the tracked files out of the worktree, so x is the only change the
  // context can list afterwards.
  repo.git({"switch", "-q", "--orphan", "fresh"});
  repo.write("x", "x");
  const CheckoutContext unborn = prepare("main");
  // An unborn HEAD is an empty string while the branch still has its name. A detached HEAD is the
  // reverse: a commit, but no branch.
  EXPECT_EQ(unborn.head(), "");
  EXPECT_EQ(unborn.branch(), "fresh");
  EXPECT_EQ(unborn.changes(),
            (std::vector<FileChange>{{.path = "x", .originalPath = std::nullopt, .index = U'?', .working = U'?'}}));
}

// Preparing succeeds and reports which worktree holds the branch, so a caller can lead the user
// there. Validation and checkout then refuse that same context.
TEST_F(CheckoutTest, ATargetInAnotherWorktreeIsReportedThenRefused) {
  const TempRepo other = repo.addWorktree("other", "busy");
  const CheckoutContext context = prepare("busy");
  ASSERT_TRUE(context.occupiedBy());
  EXPECT_EQ(context.occupiedBy()->path, other.root());
  EXPECT_EQ(vellErrorText([&] { service().validateCheckout(context); }),
            "目标分支已被其他工作树占用，请重新选择并前往该工作树。");
  EXPECT_EQ(vellErrorText([&] { service().checkout(context, CleanResolution{}); }),
            "目标分支已被其他工作树占用，请重新选择并前往该工作树。");
  EXPECT_EQ(branch(), "main\n");
}

TEST_F(CheckoutTest, ChangesBetweenTheCapturesOrAfterPrepareAreRefused) {
  int indexListings = 0;
  // The edit lands when the first index listing ends, which is after prepareCheckout has begun to
  // look and before it looks again. The counter rises only for matching runs and limits the edit
  // to one time.
  observed.onRun = [&](ProcessEvent event, const ProcessRequest& request) {
    if (event == ProcessEvent::exited && ObservedService::line(request) == "ls-files --stage -z" &&
        ++indexListings == 1) {
      repo.write("a.txt", "edited between the captures\n");
    }
  };
  EXPECT_EQ(vellErrorText([&] { prepare(); }), "捕获期间工作树发生变化，请重试。");
  // The edit to a.txt stays in place, so the next prepare takes the already modified file as its
  // starting point.
  observed.onRun = nullptr;

  const CheckoutContext context = prepare();
  service().validateCheckout(context);
  // a.txt was modified before and is modified after, so its status letters are the same. The
  // refusal shows that the context holds more about a changed file than those letters.
  repo.write("a.txt", "edited after prepare\n");
  EXPECT_EQ(vellErrorText([&] { service().validateCheckout(context); }),
            "工作树、HEAD 或暂存内容已变化。未执行处理，请刷新后重新选择。");
  EXPECT_EQ(vellErrorText([&] { service().checkout(context, DiscardResolution{}); }),
            "工作树、HEAD 或暂存内容已变化。未执行处理，请刷新后重新选择。");
  // The requested discard would have replaced this text with the committed "a\n", so finding it
  // proves that the check came before the restore.
  EXPECT_EQ(repo.read("a.txt"), "edited after prepare\n");
  EXPECT_TRUE(changingRuns().empty());
}

TEST_F(CheckoutTest, AHeldHeadOrBranchLockRefusesBeforeAnythingChanges) {
  repo.write("a.txt", "local\n");
  // Git locks a ref by creating a file with its name plus ".lock". The second lock belongs to the
  // current branch, not to the target.
  for (const std::string lock : {"HEAD.lock", "refs/heads/main.lock"}) {
    test::writeFile(repo.path(".git/" + lock), "held by another program\n");
    EXPECT_EQ(vellErrorText([&] { service().checkout(prepare(), StashResolution{}); }),
              "Git " + lock + " 已存在，请等待其他操作完成。Vell 不会删除锁文件。");
    // Creating a stash on its own obeys the same locks, with the same message.
    EXPECT_EQ(vellErrorText([&] {
                service().createStash(repo.root(), {.message = "m", .expectedHead = head, .expectedBranch = "main"});
              }),
              "Git " + lock + " 已存在，请等待其他操作完成。Vell 不会删除锁文件。");
    EXPECT_EQ(test::readFile(repo.path(".git/" + lock)), "held by another program\n");
    fs::remove(repo.path(".git/" + lock));
  }
  // The stash is the first step that changes anything, so an empty list shows that both calls
  // stopped before it, in both rounds.
  EXPECT_TRUE(service().stashes(repo.root()).empty());
  EXPECT_EQ(repo.read("a.txt"), "local\n");
}

TEST_F(CheckoutTest, TheCurrentBranchAsTargetRunsNothing) {
  repo.write("a.txt", "local\n");
  const CheckoutContext context = prepare("main");
  observed.newRuns();
  // With a.txt modified, a clean resolution would normally be refused. Since the target is already
  // checked out, the call returns without a stash and without an error.
  EXPECT_EQ(service().checkout(context, CleanResolution{}).stashOID, std::nullopt);
  EXPECT_TRUE(changingRuns().empty());
  EXPECT_EQ(repo.read("a.txt"), "local\n");
}

TEST_F(CheckoutTest, CleanSwitchesOnlyWithoutChanges) {
  service().checkout(prepare(), CleanResolution{});
  EXPECT_EQ(branch(), "feature\n");
  // --no-guess keeps git from creating a branch out of a remote one of the same name,
  // --no-overwrite-ignore makes it stop rather than replace ignored files, and "--" ends the
  // options.
  EXPECT_EQ(changingRuns(), (std::vector<std::string>{"switch --no-guess --no-overwrite-ignore -- feature"}));

  // A single untracked file is enough to make the tree count as not clean.
  repo.write("u.txt", "untracked\n");
  EXPECT_EQ(vellErrorText([&] { service().checkout(prepare("main"), CleanResolution{}); }),
            "存在未提交改动，请先选择 Stash、提交、丢弃或取消。");
  EXPECT_EQ(branch(), "feature\n");
}

TEST_F(CheckoutTest, StashSavesTrackedChangesUnderItsTokenAndSwitches) {
  // One change of each sort: a.txt is only edited, b.txt is also staged, and u.txt is untracked
  // and left out of the stash by the option.
  repo.write("a.txt", "local\n");
  repo.write("b.txt", "staged\n");
  repo.git({"add", "b.txt"});
  repo.write("u.txt", "untracked\n");
  const CheckoutResult result = service().checkout(prepare(), StashResolution{.includeUntracked = false});
  EXPECT_EQ(branch(), "feature\n");
  const auto stashes = service().stashes(repo.root());
  ASSERT_EQ(stashes.size(), 1U);
  EXPECT_EQ(result.stashOID, stashes[0].oid);
  // Git itself puts "On main: " before the message. The rest comes from the service: a unique
  // token, the two branches, the commit, the worktree and a hint on restoring the index.
  EXPECT_TRUE(std::regex_match(stashes[0].message,
                               std::regex("On main: Vell-checkout-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                          "[0-9A-F]{12} \\| main -> feature \\| HEAD " +
                                          head + " \\| worktree " + repo.root() + " \\| restore index with --index")))
      << stashes[0].message;
  EXPECT_EQ(repo.read("u.txt"), "untracked\n");
  EXPECT_EQ(repo.read("a.txt"), "a\n");
  const auto runs = changingRuns();
  ASSERT_EQ(runs.size(), 2U);
  EXPECT_TRUE(runs[0].starts_with("stash push -m Vell-checkout-")) << runs[0];
}

TEST_F(CheckoutTest, StashOfOnlyLeftOutUntrackedFilesStopsBeforeTheSwitch) {
  repo.write("u.txt", "untracked\n");
  // Git reports success when there is nothing for it to stash, so the exit status alone cannot
  // reveal this case. Going on would mean switching without the stash the user asked for.
  EXPECT_EQ(vellErrorText([&] { service().checkout(prepare(), StashResolution{}); }),
            "未创建 Stash（可能只有未选择的未跟踪文件）；未切换分支。");
  EXPECT_EQ(branch(), "main\n");

  service().checkout(prepare(), StashResolution{.includeUntracked = true});
  EXPECT_EQ(branch(), "feature\n");
  EXPECT_FALSE(fs::exists(repo.path("u.txt")));
  EXPECT_EQ(service().stashes(repo.root()).size(), 1U);
}

TEST_F(CheckoutTest, EveryFailureAfterTheStashNamesIt) {
  // The failures hit three different moments: the switch itself, a push that has already stored
  // its stash, and the look at the worktree after the push.
  const struct {
    std::string name;
    GitShim::Cue cue;
    std::string message;  // before the note
  } cases[] = {
      {"switch refused",
       {.pattern = "switch --no-guess", .status = 1, .error = "error: Your local changes would be overwritten\n"},
       "error: Your local changes would be overwritten"},
      {"push fails after stashing",
       {.pattern = "stash push", .action = GitShim::Action::exitAfter, .status = 1, .error = "fatal: boom\n"},
       "fatal: boom"},
      {"capture fails after the stash",
       {.pattern = "status --porcelain", .occurrence = 2, .status = 128, .error = "fatal: index corrupt\n"},
       "fatal: index corrupt"},
  };
  for (const auto& [name, cue, message] : cases) {
    SCOPED_TRACE(name);
    // The previous round's stash took its edit out of a.txt, so each round needs a new one. Using
    // the case name keeps the contents distinct.
    repo.write("a.txt", "local " + name + "\n");
    const CheckoutContext context = prepare();
    observed.shim.cue(cue);
    const std::string error = vellErrorText([&] { service().checkout(context, StashResolution{}); });
    // Stashes pile up over the rounds and git lists the newest first, so index 0 is the one made
    // in this round.
    const auto stashes = service().stashes(repo.root());
    ASSERT_FALSE(stashes.empty());
    // The shim's error text ends in a line break but the expected message does not: the service
    // trims it before it adds the note.
    EXPECT_EQ(error, message + keptNote(stashes[0].oid));
    EXPECT_TRUE(stashes[0].message.find(" | main -> feature | ") != std::string::npos);
    EXPECT_EQ(branch(), "main\n");
  }
}

TEST_F(CheckoutTest, ACallerCancelledDuringThePushStillLearnsOfTheStash) {
  repo.write("a.txt", "local\n");
  const CheckoutContext context = prepare();
  // The push does its work and then lingers for 30 seconds, which leaves time for the stop request
  // to arrive after the stash exists but before the process ends.
  observed.shim.cue({.pattern = "stash push", .action = GitShim::Action::sleepAfter, .seconds = 30});
  std::stop_source stop;
  // Declared after `stop`, so the thread is joined before `stop` is destroyed.
  const std::jthread stopper = test::stopOnceStashed(repo, stop);
  const std::string error = vellErrorText([&] { service().checkout(context, StashResolution{}, stop.get_token()); });
  const auto stashes = service().stashes(repo.root());
  ASSERT_EQ(stashes.size(), 1U);
  EXPECT_EQ(error, "操作已取消。" + keptNote(stashes[0].oid));
  EXPECT_EQ(branch(), "main\n");
}

TEST_F(CheckoutTest, TrackedChangesAfterTheResolutionOrBetweenTheLastCapturesStop) {
  repo.write("a.txt", "local\n");
  CheckoutContext context = prepare();
  // Another tracked file changes just as the push ends. The tree is then not clean although the
  // stash succeeded, so the switch must not go ahead.
  observed.onRun = [&](ProcessEvent event, const ProcessRequest& request) {
    if (event == ProcessEvent::exited && ObservedService::line(request).starts_with("stash push")) {
      repo.write("b.txt", "another program\n");
    }
  };
  std::string error = vellErrorText([&] { service().checkout(context, StashResolution{}); });
  EXPECT_EQ(error, "仍有已跟踪改动（可能被外部工具修改），已停止 Checkout。" +
                       keptNote(service().stashes(repo.root())[0].oid));
  EXPECT_EQ(branch(), "main\n");

  // Makes the tree clean again for the second half. The hook from the first half is still set, but
  // it reacts only to a stash push.
  repo.git({"checkout", "-q", "--", "b.txt"});
  context = prepare();
  int listings = 0;
  observed.onRun = [&](ProcessEvent event, const ProcessRequest& request) {
    // The second listing is the one between capture A and capture B.
    if (event == ProcessEvent::exited && ObservedService::line(request).starts_with("worktree list") &&
        ++listings == 2) {
      repo.write("late.txt", "untracked after capture A\n");
    }
  };
  // No stash was created by this call, so the message carries no note, even though the stash of
  // the first half is still in the repository.
  EXPECT_EQ(vellErrorText([&] { service().checkout(context, CleanResolution{}); }),
            "切换前上下文再次变化，已停止 Checkout。");
  EXPECT_EQ(branch(), "main\n");
}

TEST_F(CheckoutTest, DiscardRestoresTrackedPathsOnceEachAndRemovesStagedNewFiles) {
  repo.write("a.txt", "local\n");
  // A staged rename is one change with two paths. Undoing it means bringing b.txt back and
  // removing moved.txt.
  repo.git({"mv", "b.txt", "moved.txt"});
  repo.write("new.txt", "staged new\n");
  repo.git({"add", "new.txt"});
  repo.write("u.txt", "untracked\n");
  const CheckoutContext context = prepare();
  observed.newRuns();
  EXPECT_EQ(service().checkout(context, DiscardResolution{}).stashOID, std::nullopt);
  EXPECT_EQ(branch(), "feature\n");
  EXPECT_EQ(repo.read("a.txt"), "a\n");
  EXPECT_EQ(repo.read("b.txt"), "b\n");
  EXPECT_FALSE(fs::exists(repo.path("moved.txt")));
  EXPECT_FALSE(fs::exists(repo.path("new.txt")));  // gone from index and disk, not trashed
  EXPECT_TRUE(trashed.empty());
  EXPECT_EQ(repo.read("u.txt"), "untracked\n");

  // The full records are needed here, since the arguments and the standard input are checked as
  // well as the line.
  const auto runs = observed.shim.runs();
  const auto restore =
      std::find_if(runs.begin(), runs.end(), [](const auto& run) { return run.line().starts_with("restore"); });
  ASSERT_NE(restore, runs.end());
  // The source is the commit hash from the context rather than the word HEAD, and the paths come
  // from standard input, separated by NUL bytes.
  EXPECT_EQ(restore->line(),
            "restore --source=" + head + " --staged --worktree --pathspec-from-file=- --pathspec-file-nul");
  // This option does not appear in line(), so it is checked in the arguments. It makes git take
  // characters such as "*" in a file name literally instead of as a pattern.
  EXPECT_EQ(restore->arguments[0], "--literal-pathspecs");
  // The s suffix keeps the embedded NUL bytes; an ordinary literal would end at the first one. The
  // rename supplies both b.txt and moved.txt, and u.txt is missing because it is untracked.
  EXPECT_EQ(restore->input, "a.txt\0b.txt\0moved.txt\0new.txt\0"s);
}

TEST_F(CheckoutTest, DiscardNeverRestoresOverAnUntrackedOrIgnoredPath) {
  const struct {
    std::string name;
    std::function<void()> setUp;
    std::string message;
  } cases[] = {
      {"untracked after rm --cached",
       [&] {
         // The file leaves the index but stays on disk, so to git it is both a staged deletion and
         // an untracked file. Restoring the deletion would write over the copy on disk.
         repo.git({"rm", "-q", "--cached", "a.txt"});
       },
       "恢复所选文件会覆盖未跟踪或已忽略的路径：a.txt。请先移走该路径。"},
      {"ignored after rm --cached",
       [&] {
         repo.write(".git/info/exclude", "b.txt\n");
         repo.git({"rm", "-q", "--cached", "b.txt"});
       },
       "恢复所选文件会覆盖未跟踪或已忽略的路径：b.txt。请先移走该路径。"},
      // The capture itself refuses the directory that took the deleted file's place.
      {"deleted beside an untracked file below it",
       [&] {
         repo.commitFile("d", "tracked file d\n");
         head = repo.head();
         repo.remove("d");
         repo.write("d/x", "new work\n");
       },
       "d 是目录、子模块或特殊文件，无法安全自动处理；请先用 Git 手动保存其中改动。"},
  };
  for (const auto& [name, setUp, message] : cases) {
    SCOPED_TRACE(name);
    setUp();
    // Includes ignored files, so the comparison after the refusal also covers the second case.
    const std::string status = repo.git({"status", "--porcelain", "--ignored", "--untracked-files=all"});
    observed.newRuns();
    // Permission to trash untracked files does not lift the refusal. prepare() runs inside the
    // lambda because the third case already fails there.
    EXPECT_EQ(vellErrorText([&] { service().checkout(prepare(), DiscardResolution{.trashUntracked = true}); }),
              message);
    EXPECT_TRUE(changingRuns().empty());
    EXPECT_EQ(repo.git({"status", "--porcelain", "--ignored", "--untracked-files=all"}), status);
    EXPECT_TRUE(trashed.empty());
    // The reset comes first so that the files dropped from the index are tracked again; the clean
    // would otherwise delete them as untracked or ignored.
    repo.git({"reset", "-q", "--hard"});
    repo.git({"clean", "-qfdx"});
    repo.write(".git/info/exclude", "");
  }
}

TEST_F(CheckoutTest, TrashingStopsAtTheFirstUntrackedFileThatChanged) {
  repo.write("a.txt", "local\n");
  for (const char* name : {"u1.txt", "u2.txt", "u3.txt"}) repo.write(name, "untracked\n");
  const CheckoutContext context = prepare();
  // The change comes after the tracked files were restored and before the first file goes to the
  // Trash, so only a check of each file at that point can notice it.
  observed.onRun = [&](ProcessEvent event, const ProcessRequest& request) {
    if (event == ProcessEvent::exited && ObservedService::line(request).starts_with("restore")) {
      repo.write("u2.txt", "changed while the discard ran\n");
    }
  };
  EXPECT_EQ(vellErrorText([&] { service().checkout(context, DiscardResolution{.trashUntracked = true}); }),
            "文件已变化，停止移到废纸篓：u2.txt");
  // u1.txt was already moved when u2.txt stopped the loop. It is not brought back, and u3.txt is
  // never reached.
  EXPECT_EQ(trashed, (std::vector<std::string>{repo.path("u1.txt")}));
  EXPECT_EQ(test::readFile(repo.dir().path("data/Trash/files/u1.txt")), "untracked\n");
  EXPECT_NE(test::readFile(repo.dir().path("data/Trash/info/u1.txt.trashinfo")).find("Path=" + repo.path("u1.txt")),
            std::string::npos);
  EXPECT_EQ(repo.read("u2.txt"), "changed while the discard ran\n");
  EXPECT_EQ(repo.read("u3.txt"), "untracked\n");
  EXPECT_EQ(repo.read("a.txt"), "a\n");  // discarded changes stay discarded
  EXPECT_EQ(branch(), "main\n");
}

TEST_F(CheckoutTest, DiscardAndTrashThenSwitch) {
  repo.write("a.txt", "local\n");
  repo.write("dir/u.txt", "untracked\n");
  service().checkout(prepare(), DiscardResolution{.trashUntracked = true});
  EXPECT_EQ(branch(), "feature\n");
  // The file is passed on by its full path; its directory is not trashed as a whole.
  EXPECT_EQ(trashed, (std::vector<std::string>{repo.path("dir/u.txt")}));
  EXPECT_FALSE(fs::exists(repo.path("dir/u.txt")));
}

TEST_F(CheckoutTest, AnUnbornBranchCanNeitherStashNorDiscardStagedFiles) {
  repo.git({"switch", "-q", "--orphan", "fresh"});
  repo.write("staged.txt", "staged\n");
  repo.git({"add", "staged.txt"});
  // A stash records the commit it is based on, and an unborn branch has none. The discard below
  // fails for a similar reason: there is no commit to restore from.
  EXPECT_EQ(vellErrorText([&] { service().checkout(prepare("main"), StashResolution{}); }),
            "首次提交前无法创建 Stash；请先提交或取消切换。");
  EXPECT_EQ(vellErrorText([&] { service().checkout(prepare("main"), DiscardResolution{}); }),
            "首次提交前请手动处理已暂存文件，未丢弃这些文件。");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "A  staged.txt\n");

  // Once the file is only untracked there is nothing to restore, so the same resolution passes. It
  // leaves the file alone, and "main" has no file of that name in its way.
  repo.git({"rm", "-q", "--cached", "staged.txt"});
  service().checkout(prepare("main"), DiscardResolution{});
  EXPECT_EQ(branch(), "main\n");
  EXPECT_EQ(repo.read("staged.txt"), "staged\n");
}

TEST_F(CheckoutTest, SlowDiscardPassesThousandsOfLongPathsOnStandardInput) {
  // 4,000 paths of about 700 bytes: 2.8 MB, past the argument limit.
  const std::string directory = std::string(230, 'd') + "/" + std::string(230, 'e') + "/" + std::string(200, 'f');
  std::vector<std::string> paths;
  // Each path component stays under 255 bytes, the usual limit for a name: 230, 230, 200 and at
  // most 34. With the three slashes a path has up to 697 bytes.
  for (int i = 0; i < 4000; ++i) paths.push_back(directory + "/" + std::string(30, 'g') + std::to_string(i));
  for (const std::string& path : paths) repo.write(path, "tracked\n");
  repo.commit("many");
  head = repo.head();
  // Moves "feature" to the new commit, so the files exist there too and still show the restored
  // text after the switch.
  repo.git({"branch", "-f", "feature"});
  for (const std::string& path : paths) repo.write(path, "changed\n");
  repo.git({"switch", "-q", "-c", "work"});
  service().checkout(prepare("feature"), DiscardResolution{});
  EXPECT_EQ(branch(), "feature\n");
  // The last path shows that the list was not cut short, and the empty status below covers all the
  // others.
  EXPECT_EQ(repo.read(paths.back()), "tracked\n");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
}

}  // namespace
}  // namespace vell
