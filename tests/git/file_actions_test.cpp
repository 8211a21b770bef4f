// File actions in real repositories: the applicability and path rules, the prepared context and its
// refusals, and each action (discard unstaged, discard all, untrack, Trash) with the exact git runs,
// hostile names, collision checks under both answers of the volume and an edit during the checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/git/git_service.hpp"
#include "core/platform/trash.hpp"
#include "tests/git/observed_service.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::ObservedService;
using test::TempRepo;
using test::vellErrorText;

// Builds a record as the status list would show it: one letter for the index, one for the working
// tree. The original path is given for renames and copies and otherwise stays empty.
FileChange change(std::string path, char32_t index, char32_t working,
                  std::optional<std::string> originalPath = std::nullopt) {
  return FileChange{
      .path = std::move(path), .originalPath = std::move(originalPath), .index = index, .working = working};
}

TEST(FileActionRecordsTest, AppliesAndPaths) {
  struct Case {
    FileChange change;
    bool hasHead;
    std::vector<FileAction> allowed;
    std::vector<std::string> paths;
  };
  using enum FileAction;
  // Without a first commit the staged new file loses discardAll, as there is no HEAD to restore
  // from. The conflict pairs UU and AA allow nothing. A rename acts on both its paths, because
  // undoing it must bring the old one back, while a copy leaves its source alone.
  const Case cases[] = {
      {change("u", U'?', U'?'), true, {trash}, {"u"}},
      {change("s", U'M', U' '), true, {discardAll, untrack}, {"s"}},
      {change("s", U'A', U' '), false, {untrack}, {"s"}},
      {change("m", U'M', U'M'), true, {discardUnstaged, discardAll, untrack}, {"m"}},
      {change("c", U'U', U'U'), true, {}, {"c"}},
      {change("c", U'A', U'A'), true, {}, {"c"}},
      {change("new", U'R', U'M', "old"), true, {discardUnstaged, discardAll, untrack}, {"new", "old"}},
      {change("copy", U'C', U' ', "source"), true, {discardAll, untrack}, {"copy"}},
  };
  for (const Case& c : cases) {
    std::vector<FileAction> allowed;
    // The actions are asked in this fixed order, so the allowed list of each row above must follow
    // it for the vectors to compare equal.
    for (const FileAction action : {discardUnstaged, discardAll, untrack, trash}) {
      if (applies(action, c.change, c.hasHead)) allowed.push_back(action);
    }
    EXPECT_EQ(allowed, c.allowed) << c.change.path;
    EXPECT_EQ(actionPaths(c.change), c.paths) << c.change.path;
  }
  EXPECT_EQ(label(discardUnstaged), "丢弃未暂存改动");
  EXPECT_EQ(label(discardAll), "丢弃全部改动，包括已暂存");
  EXPECT_EQ(label(untrack), "停止跟踪并保留本地文件");
  EXPECT_EQ(label(trash), "移到废纸篓");
  EXPECT_EQ(fromRawValue<FileAction>("discardAll"), discardAll);
  // The raw value must match in full; the beginning of a valid one gives no action.
  EXPECT_EQ(fromRawValue<FileAction>("discard"), std::nullopt);
  // Checked at compile time: a context cannot be made out of nothing, so callers cannot hand
  // fileAction() an empty one.
  static_assert(!std::is_default_constructible_v<FileActionContext>);
}

// Two committed files and a service whose outside effects are under the test's control: the Trash
// lies in the temporary directory, and the volume's answer about letter case is a flag.
class FileActionTest : public testing::Test {
 protected:
  FileActionTest() {
    repo.commitFile("a.txt", "a\n");
    repo.commitFile("old.txt", "old\n");
    observed.newRuns();
  }

  // Gives no expected HEAD or branch, so tests using it are about the state of the files. The test
  // of those two arguments calls the service directly.
  FileActionContext prepare(const std::vector<FileChange>& files) {
    return service().prepareFileAction(repo.root(), files, std::nullopt, std::nullopt);
  }
  // Preparation and action run in one lambda, so the text may come from either step; "<no error>"
  // means that both passed.
  std::string perform(const std::vector<FileChange>& files, FileAction action) {
    return vellErrorText([&] { service().fileAction(prepare(files), action); });
  }
  // The runs since the last call that change something.
  std::vector<std::string> changingRuns() {
    // The call uses up all new runs, including the reading ones it leaves out. An empty result
    // therefore covers the time since the previous call, or since the constructor.
    std::vector<std::string> changing;
    for (const std::string& run : observed.newRuns()) {
      if (run.starts_with("restore") || run.starts_with("rm")) changing.push_back(run);
    }
    return changing;
  }
  // Searches the full record backwards and does not touch newRuns(), so changingRuns() can still
  // report the same run afterwards. The paths travel on standard input and do not show in the
  // command line.
  [[nodiscard]] std::string inputOfLastRestore() const {
    const auto runs = observed.shim.runs();
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
      if (run->line().starts_with("restore")) return run->input;
    }
    return "<none>";
  }
  GitService& service() { return observed.service; }

  TempRepo repo;
  // Read by the service's callback at the moment it is asked, so a test can change the answer
  // between two actions.
  bool caseSensitive = true;
  std::vector<std::string> trashed;
  ObservedService observed{
      repo,
      GitServiceOptions{.moveToTrash =
                            [this](const std::string& path) {
                              // The path is noted before the move, so trashed also shows an
                              // attempt that then fails. The move itself is real, into the data
                              // directory below repo.dir(), and leaves the user's own Trash alone.
                              trashed.push_back(path);
                              Trash(TrashInputs{.home = repo.dir().path(),
                                                .dataHome = repo.dir().path("data"),
                                                .userId = effectiveUserId(),
                                                .mountPointOf = findMountPoint})
                                  .moveToTrash(path);
                            },
                        .caseSensitiveNames = [this](const std::string&) { return std::optional(caseSensitive); }}};
};

TEST_F(FileActionTest, PreparationRefusesWhatTheRepositoryNoLongerShows) {
  EXPECT_EQ(vellErrorText([&] { prepare({}); }), "请选择要处理的文件。");
  // An empty selection is refused before git is started at all.
  EXPECT_TRUE(observed.newRuns().empty());

  repo.write("a.txt", "unstaged\n");
  const FileChange shown = change("a.txt", U' ', U'M');
  // Naming the same file twice is accepted, and both entries are kept.
  EXPECT_EQ(prepare({shown, shown}).files().size(), 2U);
  // Staging turns the pair from " M" into "M ", so the record taken before it no longer matches.
  repo.git({"add", "a.txt"});
  EXPECT_EQ(vellErrorText([&] { prepare({shown}); }), "文件状态已变化，请刷新并重新选择。");
  EXPECT_EQ(vellErrorText([&] { service().prepareFileAction(repo.root(), shown); }),
            "文件状态已变化，请刷新并重新选择。");

  repo.git({"mv", "old.txt", "new.txt"});
  // The old path is part of the match: the same rename with another origin is refused below,
  // although its letters and new path are right.
  EXPECT_EQ(prepare({change("new.txt", U'R', U' ', "old.txt")}).file().originalPath, "old.txt");
  EXPECT_EQ(vellErrorText([&] { prepare({change("new.txt", U'R', U' ', "other.txt")}); }),
            "文件状态已变化，请刷新并重新选择。");

  const FileChange staged = change("a.txt", U'M', U' ');
  const std::string head = repo.head();
  const auto expecting = [&](const std::optional<std::string>& expectedHead, const std::optional<std::string>& branch) {
    return vellErrorText([&] { service().prepareFileAction(repo.root(), {staged}, expectedHead, branch); });
  };
  // Without an expected HEAD the branch is not compared either: "other" passes although main is
  // checked out.
  EXPECT_EQ(expecting(std::nullopt, "other"), "<no error>");
  EXPECT_EQ(expecting(head, "main"), "<no error>");
  // Once a HEAD is given, both values count. A missing branch is then a mismatch, because main is
  // checked out.
  EXPECT_EQ(expecting(head, std::nullopt), "当前分支或 HEAD 已变化，请刷新并重新选择。");
  EXPECT_EQ(expecting(std::string(40, 'a'), "main"), "当前分支或 HEAD 已变化，请刷新并重新选择。");

  // Preparation reads the status more than once. Editing the file as the second run starts lets
  // the first reading match the selection and the second show "MM", so the change has to be
  // noticed between the two.
  int statusRuns = 0;
  observed.onRun = [&](ProcessEvent event, const ProcessRequest& request) {
    if (event == ProcessEvent::starting && ObservedService::line(request).starts_with("status") && ++statusRuns == 2) {
      repo.write("a.txt", "edited by another program\n");
    }
  };
  EXPECT_EQ(vellErrorText([&] { prepare({staged}); }), "文件状态已变化，请刷新并重新选择。");
}

TEST_F(FileActionTest, RefusesWhatDoesNotQualifyBeforeAnyChange) {
  repo.write("u1", "u\n");
  repo.write("u2", "u\n");
  repo.write("a.txt", "staged\n");
  repo.git({"add", "a.txt"});
  const FileChange staged = change("a.txt", U'M', U' ');
  const FileChange u1 = change("u1", U'?', U'?');
  EXPECT_EQ(perform({staged}, FileAction::discardUnstaged), "所选文件不支持此操作。请检查暂存状态与首次提交。");
  EXPECT_EQ(perform({staged}, FileAction::trash), "所选文件不支持此操作。请检查暂存状态与首次提交。");
  EXPECT_EQ(perform({u1}, FileAction::untrack), "所选文件不支持此操作。请检查暂存状态与首次提交。");
  // Each of the two files qualifies by itself; it is their number that is refused.
  EXPECT_EQ(perform({u1, change("u2", U'?', U'?')}, FileAction::trash), "请选择一个要移到废纸篓的文件。");
  repo.commitFile("b.txt", "b\n");
  repo.write("a.txt", "staged again\n");
  // Staged afresh, so that a.txt is "M " again whatever the commit above took along.
  repo.git({"add", "a.txt"});
  repo.write("b.txt", "b unstaged\n");
  // Both files are tracked and would qualify one by one, but untracking takes a single file.
  EXPECT_EQ(perform({staged, change("b.txt", U' ', U'M')}, FileAction::untrack), "请选择一个在暂存区中已跟踪的文件。");
  // Covers all refusals above, since the runs have not been read before in this test.
  EXPECT_TRUE(changingRuns().empty());
  EXPECT_TRUE(trashed.empty());

  // The context is made while the file still matches, then the file is edited. The action has to
  // compare the state again and not rely on the earlier check.
  const FileActionContext context = prepare({staged});
  repo.write("a.txt", "edited after the preparation\n");
  EXPECT_EQ(vellErrorText([&] { service().fileAction(context, FileAction::discardAll); }),
            "文件、HEAD 或暂存区已变化，未执行操作。请重新选择。");
  EXPECT_EQ(repo.read("a.txt"), "edited after the preparation\n");
}

TEST_F(FileActionTest, UntracksOneFileAndKeepsIt) {
  repo.write("new.txt", "new\n");
  repo.git({"add", "new.txt"});
  EXPECT_EQ(perform({change("new.txt", U'A', U' ')}, FileAction::untrack), "<no error>");
  EXPECT_EQ(changingRuns(), std::vector<std::string>{"rm --cached --force -- new.txt"});
  // The file left the index but not the disk, so git now lists it as untracked.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "?? new.txt\n");

  // The three versions in HEAD, index and worktree all differ here. Without --force, git rm
  // --cached refuses such a file.
  repo.write("a.txt", "staged\n");
  repo.git({"add", "a.txt"});
  repo.write("a.txt", "and again\n");
  EXPECT_EQ(perform({change("a.txt", U'M', U'M')}, FileAction::untrack), "<no error>");
  EXPECT_EQ(repo.read("a.txt"), "and again\n");
  EXPECT_EQ(repo.git({"ls-files", "a.txt"}), "");
}

TEST_F(FileActionTest, DiscardsRenamesAndHostileNamesThroughStandardInput) {
  repo.git({"mv", "old.txt", "new.txt"});
  repo.write("new.txt", "changed after the rename\n");
  // An unstaged discard of a rename touches the new path alone: the old one is no longer in the
  // index, from which the content is restored.
  EXPECT_EQ(perform({change("new.txt", U'R', U'M', "old.txt")}, FileAction::discardUnstaged), "<no error>");
  // The s suffix matters: it keeps the NUL that ends each path, where a plain literal would be cut
  // at the first one.
  EXPECT_EQ(inputOfLastRestore(), "new.txt\0"s);
  EXPECT_EQ(repo.read("new.txt"), "old\n");
  EXPECT_EQ(changingRuns(),
            std::vector<std::string>{
                "restore --worktree --no-recurse-submodules --pathspec-from-file=- --pathspec-file-nul"});

  // The previous discard removed the edit and left the rename staged, hence "R ". Both paths now
  // go back to HEAD, which deletes new.txt and brings old.txt back.
  EXPECT_EQ(perform({change("new.txt", U'R', U' ', "old.txt")}, FileAction::discardAll), "<no error>");
  EXPECT_EQ(inputOfLastRestore(), "new.txt\0old.txt\0"s);
  // The source is the full commit id and not the word HEAD, so the restore is tied to that commit
  // even if HEAD moves.
  EXPECT_EQ(changingRuns(),
            std::vector<std::string>{"restore --worktree --no-recurse-submodules --source=" + repo.head() +
                                     " --staged --pathspec-from-file=- --pathspec-file-nul"});
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");

  // Each name breaks a careless way of passing paths: splitting at spaces, splitting at line
  // feeds, reading a leading dash as an option, expanding a pattern. As a pattern "*.txt" would
  // also match other.txt, which is changed too but must keep its edit.
  const std::vector<std::string> names = {"with space", "line\nfeed", "-dash", "*.txt"};
  for (const std::string& name : names) repo.write(name, "committed\n");
  repo.write("other.txt", "committed\n");
  repo.commit("hostile names");
  std::vector<FileChange> selection;
  for (const std::string& name : names) {
    repo.write(name, "changed\n");
    selection.push_back(change(name, U' ', U'M'));
  }
  repo.write("other.txt", "changed, not selected\n");
  EXPECT_EQ(perform(selection, FileAction::discardUnstaged), "<no error>");
  // The paths arrive in byte order, not in the order selected: '*' is 0x2A, '-' is 0x2D, and the
  // letters follow.
  EXPECT_EQ(inputOfLastRestore(), "*.txt\0-dash\0line\nfeed\0with space\0"s);
  for (const std::string& name : names) EXPECT_EQ(repo.read(name), "committed\n") << name;
  EXPECT_EQ(repo.read("other.txt"), "changed, not selected\n");

  // A staged new file: discarding everything deletes it from disk.
  repo.write("added.txt", "added\n");
  repo.git({"add", "added.txt"});
  EXPECT_EQ(perform({change("added.txt", U'A', U' ')}, FileAction::discardAll), "<no error>");
  EXPECT_FALSE(fs::exists(repo.path("added.txt")));
  // A file staged as deleted but kept on disk is untracked there: restoring HEAD's copy would replace it.
  repo.git({"rm", "-q", "--cached", "a.txt"});
  EXPECT_EQ(perform({change("a.txt", U'D', U' ')}, FileAction::discardAll),
            "恢复所选文件会覆盖未跟踪或已忽略的路径：a.txt。请先移走该路径。");
  // With the path free, the very same request goes through.
  repo.remove("a.txt");
  EXPECT_EQ(perform({change("a.txt", U'D', U' ')}, FileAction::discardAll), "<no error>");
  EXPECT_EQ(repo.read("a.txt"), "a\n");
}

TEST_F(FileActionTest, DiscardRefusesCollisionsAndAnEditDuringTheChecks) {
  // An ignored file where a restored directory goes.
  repo.commitFile("dir/file", "tracked\n");
  repo.git({"rm", "-q", "-r", "--cached", "dir"});
  repo.remove("dir");
  // Git status leaves ignored files out by default, so this obstacle has to be found by a separate
  // look at ignored paths. The message names dir, the path in the way, not the selected dir/file.
  repo.write(".git/info/exclude", "dir\n");
  repo.write("dir", "ignored file\n");
  EXPECT_EQ(perform({change("dir/file", U'D', U' ')}, FileAction::discardAll),
            "恢复所选文件会覆盖未跟踪或已忽略的路径：dir。请先移走该路径。");
  EXPECT_EQ(repo.read("dir"), "ignored file\n");
  // The ignored file must be gone before the reset can put the directory back.
  repo.remove("dir");
  repo.write(".git/info/exclude", "\n");
  repo.git({"reset", "-q", "--hard"});

  // A file-versus-directory change only half selected.
  repo.git({"rm", "-q", "a.txt"});
  // hash-object prints the id with a line feed, which is cut off below so that it does not end up
  // inside the --cacheinfo argument.
  std::string blob = repo.git({"hash-object", "-w", "--stdin"}, "now below a directory\n");
  blob.pop_back();
  // Creates the index entry without a file on disk, hence "AD". In HEAD a.txt is a file, in the
  // index it is a directory, so restoring one without the other is impossible and the missing
  // a.txt is asked for.
  repo.git({"update-index", "--add", "--cacheinfo", "100644," + blob + ",a.txt/inner"});
  EXPECT_EQ(perform({change("a.txt/inner", U'A', U'D')}, FileAction::discardAll),
            "所选文件涉及目录结构变更，请一并选择关联路径：a.txt。");
  repo.git({"reset", "-q", "--hard"});
  repo.git({"clean", "-qfd"});

  // README against readme: only a volume that folds case makes them one.
  repo.commitFile("README", "readme\n");
  repo.git({"rm", "-q", "--cached", "README"});
  repo.remove("README");
  repo.write("readme", "lower\n");
  repo.git({"add", "readme"});
  // When case is folded, README from HEAD and the staged readme are the same path, so discarding
  // the one affects the other, which was not selected.
  caseSensitive = false;
  EXPECT_EQ(perform({change("readme", U'A', U' ')}, FileAction::discardAll),
            "所选文件涉及目录结构变更，请一并选择关联路径：README。");
  // The refusal changed nothing, so the same selection can be tried again. With distinct names,
  // README has no part in it.
  caseSensitive = true;
  EXPECT_EQ(perform({change("readme", U'A', U' ')}, FileAction::discardAll), "<no error>");
  // First reading of the runs in this test: the single change belongs to the action just done, and
  // the three refusals made none.
  EXPECT_TRUE(changingRuns().size() == 1);

  repo.write("a.txt", "changed\n");
  const FileActionContext context = prepare({change("a.txt", U' ', U'M')});
  // The edit lands after preparation, when the search for untracked files ends inside
  // fileAction(). The first comparison has passed by then, so a last one right before the restore
  // must catch it; its message differs from that of a stale context.
  observed.onRun = [&](ProcessEvent event, const ProcessRequest& request) {
    if (event == ProcessEvent::exited && ObservedService::line(request).starts_with("ls-files --others")) {
      repo.write("a.txt", "changed during the checks\n");
    }
  };
  EXPECT_EQ(vellErrorText([&] { service().fileAction(context, FileAction::discardUnstaged); }),
            "执行前文件再次变化，未丢弃改动。");
  EXPECT_EQ(repo.read("a.txt"), "changed during the checks\n");
  EXPECT_TRUE(changingRuns().empty());
}

TEST_F(FileActionTest, MovesOneUntrackedFileOrLinkToTheTrash) {
  repo.write("sub/u.txt", "untracked\n");
  repo.write("sub/keep.txt", "untracked too\n");
  EXPECT_EQ(perform({change("sub/u.txt", U'?', U'?')}, FileAction::trash), "<no error>");
  // The callback receives the full path, not the one relative to the repository.
  EXPECT_EQ(trashed, std::vector<std::string>{repo.path("sub/u.txt")});
  EXPECT_FALSE(fs::exists(repo.path("sub/u.txt")));
  EXPECT_TRUE(fs::exists(repo.path("sub/keep.txt")));
  // The data directory given to Trash in the fixture. An item is stored under files, with a
  // matching .trashinfo record under info.
  const std::string trash = repo.dir().path("data") + "/Trash";
  EXPECT_EQ(test::TempRepo::Options{}.name, "repo");
  EXPECT_TRUE(fs::exists(trash + "/files/u.txt"));
  EXPECT_TRUE(fs::exists(trash + "/info/u.txt.trashinfo"));

  fs::create_symlink(repo.path("sub/keep.txt"), repo.path("link"));
  EXPECT_EQ(perform({change("link", U'?', U'?')}, FileAction::trash), "<no error>");
  // is_symlink looks at the link itself, whereas exists would follow it. The link was moved as a
  // link, and the file it points to stays where it was.
  EXPECT_TRUE(fs::is_symlink(trash + "/files/link"));
  EXPECT_EQ(repo.read("sub/keep.txt"), "untracked too\n");
  EXPECT_TRUE(fs::exists(trash + "/info/link.trashinfo"));
}

}  // namespace
}  // namespace vell
