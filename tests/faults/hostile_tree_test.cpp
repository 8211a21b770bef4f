// The readers and the file actions over a hostile tree (tests/support/hostile_tree.hpp): FIFOs, links
// out of the root, odd names, a file swapped for a directory, a tree deeper than PATH_MAX and a
// repository that starts a program wherever git lets it. Nothing may block (a FIFO opened for reading
// would hang the test until CTest's time-out ends it), nothing may follow a link out of the root (an
// inotify watch sees every open of the outside targets), no hook, monitor or configured program may
// start in a read, and every refusal is a clear error that leaves the tree as it was.
#include "tests/support/hostile_tree.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/git/git_service.hpp"
#include "core/model/error.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/trash.hpp"
#include "core/scan/repository_scanner.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell::test {
namespace {

// Every open, read or change of what the links lead to, seen by inotify on the two outside
// directories (events of their entries included). The kernel queues an event before the call that
// caused it returns, so reading the queue after the library call needs no waiting.
class OutsideWatch {
 public:
  explicit OutsideWatch(const HostileTree& tree) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
    for (const std::string& path : {tree.outside(), tree.outsideDirectory()}) {
      const int watch = ::inotify_add_watch(fd_, path.c_str(), IN_ALL_EVENTS & ~IN_CLOSE_NOWRITE);
      if (watch < 0) throw std::system_error(errno, std::generic_category(), "inotify_add_watch");
      paths_.emplace_back(watch, path);
    }
  }
  OutsideWatch(const OutsideWatch&) = delete;
  OutsideWatch& operator=(const OutsideWatch&) = delete;
  ~OutsideWatch() { ::close(fd_); }

  // The events queued so far, one "<path>[/<name>] <mask>" line each; empty when there were none.
  [[nodiscard]] std::string events() const {
    std::string lines;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t size = ::read(fd_, buffer, sizeof buffer);
      if (size <= 0) return lines;
      for (ssize_t at = 0; at < size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const auto found =
            std::find_if(paths_.begin(), paths_.end(), [&](const auto& watch) { return watch.first == event->wd; });
        lines += (found == paths_.end() ? std::string("?") : found->second);
        if (event->len > 0) lines += "/" + std::string(event->name);
        lines += " " + std::to_string(event->mask) + "\n";
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_;
  std::vector<std::pair<int, std::string>> paths_;
};

// "?? path", "XY path" or "XY path <- original", as the snapshot lists a change.
std::string describe(const FileChange& change) {
  std::string text;
  text += static_cast<char>(change.index);
  text += static_cast<char>(change.working);
  text += " " + change.path;
  if (change.originalPath) text += " <- " + *change.originalPath;
  return text;
}

// What a call gave: its text, or the error it threw.
std::string outcome(const std::function<std::string()>& call) {
  try {
    return call();
  } catch (const VellError& error) {
    return "error: " + error.description();
  } catch (const std::system_error& error) {
    return std::string("system error: ") + error.what();
  }
}

class HostileTreeTest : public ::testing::Test {
 protected:
  // The trash is a scratch one in the test's own directory, not the shared home's.
  GitService makeService() {
    return GitService(std::string(kRealGit), ProcessRunner{},
                      GitServiceOptions{.moveToTrash = [this](const std::string& path) {
                        Trash(TrashInputs{.home = trashHome.path(),
                                          .dataHome = trashHome.path("data"),
                                          .userId = effectiveUserId(),
                                          .mountPointOf = findMountPoint})
                            .moveToTrash(path);
                      }});
  }

  // The snapshot refuses a repository whose listing holds a name that is not UTF-8: the tracked one gets
  // its committed bytes back (a content that status finds unchanged) and the untracked one goes, so
  // that the other readers can be given the snapshot's changes. `before` is taken again.
  void settleNonUtf8Names() {
    repo.write(HostileTree::kTrackedOddNames[4], "odd committed\n");
    repo.remove(HostileTree::kUntrackedOddNames[4]);
    before = treeState(repo.root());
  }

  // The FIFO becomes the committed file again.
  void settleTrackedFifo() {
    repo.remove(HostileTree::kTrackedFifo);
    repo.write(HostileTree::kTrackedFifo, "fifo was a file\n");
    before = treeState(repo.root());
  }
  // The directory becomes the committed file again.
  void settleSwapped() {
    repo.remove(HostileTree::kSwapped);
    repo.write(HostileTree::kSwapped, "swapped was a file\n");
    before = treeState(repo.root());
  }
  // The link becomes the committed directory again.
  void settleLinkedParent() {
    repo.remove(HostileTree::kLinkedParent);
    repo.write(HostileTree::kThroughLink, "inside inner\n");
    before = treeState(repo.root());
  }

  [[nodiscard]] std::string trashDirectory() const { return trashHome.path("data/Trash"); }

  [[nodiscard]] std::vector<std::string> changes() {
    std::vector<std::string> lines;
    for (const FileChange& change : service.snapshot(repo.root()).changes) lines.push_back(describe(change));
    return lines;
  }

  [[nodiscard]] FileChange change(std::string_view path) {
    for (FileChange& change : service.snapshot(repo.root()).changes) {
      if (change.path == path) return change;
    }
    ADD_FAILURE() << "no change for " << path;
    return FileChange{.path = std::string(path), .originalPath = std::nullopt, .index = U'?', .working = U'?'};
  }

  // No program started, nothing outside reached or changed. Call it once, at the end: reading the
  // outside targets for the comparison is seen by the watch too.
  void expectOutsideUntouched() {
    EXPECT_EQ(tree.markers(), "");
    EXPECT_EQ(watch.events(), "");
    EXPECT_EQ(treeState(tree.outside()), outsideBefore);
  }

  TempRepo repo;
  HostileTree tree{repo};
  TempDir trashHome;
  GitService service = makeService();
  TreeState before = treeState(repo.root());
  TreeState outsideBefore = treeState(tree.outside());
  OutsideWatch watch{tree};
};

FileChange untracked(std::string_view path) {
  return FileChange{.path = std::string(path), .originalPath = std::nullopt, .index = U'?', .working = U'?'};
}

TEST_F(HostileTreeTest, ScannerFindsTheRepositoryAndFollowsNoLink) {
  const RepositoryScanner scanner(service);
  const RepositoryScanProgress result = scanner.scan({repo.root()}, [](const RepositoryScanProgress&) {});
  ASSERT_EQ(result.repositories.size(), 1U);
  EXPECT_EQ(result.repositories[0].path, repo.root());
  EXPECT_EQ(result.repositories[0].branch, "main");
  EXPECT_EQ(treeState(repo.root()), before);
  expectOutsideUntouched();
}

TEST_F(HostileTreeTest, SnapshotRefusesNamesThatAreNotUtf8AndStartsNothing) {
  EXPECT_EQ(vellErrorText([&] { service.snapshot(repo.root()); }),
            "此仓库包含非 UTF-8 文件名，请先用 Git 命令行处理。");
  EXPECT_EQ(treeState(repo.root()), before);
  expectOutsideUntouched();
}

TEST_F(HostileTreeTest, SnapshotListsTheTreeWithoutMonitorHookOrSignatureCheck) {
  settleNonUtf8Names();
  const RepositorySnapshot snapshot = service.snapshot(repo.root());
  std::vector<std::string> lines;
  for (const FileChange& change : snapshot.changes) lines.push_back(describe(change));
  // git lists no FIFO as untracked and cannot reach the deep tree's bottom; a link is one entry.
  EXPECT_EQ(lines, (std::vector<std::string>{" M *star", " M -dash", " M :colon", " M fifo-tracked", " M line\nfeed",
                                             "A  staged.txt", " D swapped", " D via/inner.txt", "?? *new", "?? -new",
                                             "?? :new", "?? link-to-dir", "?? link-to-file", "?? new\nline",
                                             "?? swapped/inner", "?? via"}));
  EXPECT_TRUE(snapshot.indexTree.has_value());  // write-tree ran, on a copy of the index
  EXPECT_EQ(snapshot.commits().size(), 1U);     // the signed HEAD, read with log.showSignature set
  // Every hook is listed as active, and none is run for it.
  const RepositoryEnvironmentInfo environment = service.repositoryEnvironment(repo.root());
  EXPECT_EQ(environment.hooksPath, repo.dir().path("hooks-path"));
  std::vector<std::string> hooks(HostileTree::kHookNames.begin(), HostileTree::kHookNames.end());
  std::sort(hooks.begin(), hooks.end());
  EXPECT_EQ(environment.activeHooks, hooks);
  EXPECT_EQ(treeState(repo.root()), before);
  expectOutsideUntouched();
}

TEST_F(HostileTreeTest, DiffOfEachEntryShowsItOrRefusesWithoutReachingOut) {
  settleNonUtf8Names();
  const std::string root = repo.root();
  const auto diff = [&](const FileChange& file, bool staged) {
    return outcome([&] { return service.diff(root, file, staged); });
  };
  struct Case {
    FileChange file;
    bool staged;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {change("link-to-file"), false, "符号链接 → " + tree.outsideFile()},
      {change("link-to-dir"), false, "符号链接 → " + tree.outsideDirectory()},
      {change("via"), false, "符号链接 → " + tree.outsideDirectory()},
      // Entries that a listing made before the tree changed would give: a FIFO where a file was, a
      // file below what is now a link out of the root, the deep tree's bottom.
      {untracked("fifo-untracked"), false,
       "system error: '" + root + "/fifo-untracked' is not a regular file: Invalid argument"},
      {untracked("via/inner.txt"), false, "error: 路径的父目录已指向工作树之外：via/inner.txt。请手动检查。"},
      {untracked(tree.deepFile()), false,
       "system error: lstat '" + root + "/" + tree.deepFile() + "': File name too long"},
      {change("-new"), false, "未跟踪文件：-new\nodd untracked\n"},
      {change("new\nline"), true, "未跟踪文件：new\nline\nodd untracked\n"},
      {change("staged.txt"), true,
       "diff --git a/staged.txt b/staged.txt\nnew file mode 100644\nindex 0000000..19d9cc8\n--- /dev/null\n+++ "
       "b/staged.txt\n@@ -0,0 +1 @@\n+staged\n"},
      {change("staged.txt"), false, ""},
      {change("*star"), false,
       "diff --git a/*star b/*star\nindex 0f6cde5..d4f033b 100644\n--- a/*star\n+++ b/*star\n@@ -1 +1 @@\n-odd "
       "committed\n+odd changed\n"},
      {change("fifo-tracked"), false,
       "error: error: fifo-tracked: unsupported file type\nfatal: cannot hash fifo-tracked"},
      {change("via/inner.txt"), false,
       "diff --git a/via/inner.txt b/via/inner.txt\ndeleted file mode 100644\nindex 7d2f4a4..0000000\n--- "
       "a/via/inner.txt\n+++ /dev/null\n@@ -1 +0,0 @@\n-inside inner\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(diff(c.file, c.staged), c.expected) << c.file.path;

  // The signed HEAD's files and one patch, through diff-tree and show: log.showSignature would make
  // show check the signature.
  const Commit head = service.snapshot(root).commits().front();
  EXPECT_EQ(service.commitFiles(root, head).size(), 9U);
  const FileChange added{.path = ":colon", .originalPath = std::nullopt, .index = U'A', .working = U' '};
  EXPECT_EQ(service.commitDiff(root, head, added),
            "diff --git a/:colon b/:colon\nnew file mode 100644\nindex 0000000..0f6cde5\n--- /dev/null\n+++ "
            "b/:colon\n@@ -0,0 +1 @@\n+odd committed\n");
  EXPECT_EQ(treeState(repo.root()), before);
  expectOutsideUntouched();
}

TEST_F(HostileTreeTest, BlobReadersReadEachVersionOrRefuseWithoutReachingOut) {
  settleNonUtf8Names();
  const std::string root = repo.root();
  const std::string head = repo.head();
  const auto compare = [&](const FileChange& file, const FileComparisonSource& source) {
    return outcome([&] {
      const FileComparison sides = service.fileComparison(root, file, source);
      return sides.left + "|" + sides.right;
    });
  };
  struct Case {
    FileChange file;
    FileComparisonSource source;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {change("fifo-tracked"), WorkingComparison{}, "error: 此路径不是普通文本文件。"},
      {change("via/inner.txt"), WorkingComparison{}, "error: 文件已移出当前工作树，无法导出比较。"},
      {change("swapped"), WorkingComparison{}, "error: 此路径不是普通文本文件。"},
      {change("link-to-file"), WorkingComparison{}, "|" + tree.outsideFile()},
      {change("line\nfeed"), WorkingComparison{}, "odd committed\n|odd changed\n"},
      {change("-dash"), IndexComparison{.head = head}, "odd committed\n|odd committed\n"},
      {change("staged.txt"), IndexComparison{.head = head}, "|staged\n"},
      {change(":colon"), CommitComparison{.oid = head, .parent = std::nullopt}, "|odd committed\n"},
      {change("via/inner.txt"), CommitComparison{.oid = head, .parent = std::nullopt}, "|inside inner\n"},
      {untracked(tree.deepFile()), WorkingComparison{}, "error: 无法读取工作区文件：File name too long"},
  };
  for (const Case& c : cases) EXPECT_EQ(compare(c.file, c.source), c.expected) << c.file.path;
  EXPECT_EQ(treeState(repo.root()), before);
  expectOutsideUntouched();
}

// Each entry that the capture of a file action cannot fingerprint safely refuses the action, one after
// another in the listing's order, and leaves the tree as it was.
TEST_F(HostileTreeTest, FileActionsRefuseWhileTheCaptureMeetsAHostileEntry) {
  settleNonUtf8Names();
  struct Step {
    std::string refusal;
    std::function<void()> settle;
  };
  const std::vector<Step> steps = {
      {"fifo-tracked 是目录、子模块或特殊文件，无法安全自动处理；请先用 Git 手动保存其中改动。",
       [&] { settleTrackedFifo(); }},
      {"swapped 是目录、子模块或特殊文件，无法安全自动处理；请先用 Git 手动保存其中改动。", [&] { settleSwapped(); }},
      {"路径的父目录已指向工作树之外：via/inner.txt。请手动检查。", [&] { settleLinkedParent(); }},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(vellErrorText([&] { service.prepareFileAction(repo.root(), change("-new")); }), step.refusal);
    EXPECT_EQ(treeState(repo.root()), before);
    step.settle();
  }
  EXPECT_EQ(vellErrorText([&] { service.prepareFileAction(repo.root(), change("-new")); }), "<no error>");
  expectOutsideUntouched();
}

struct ActionCase {
  std::string name;  // the test's name
  FileChange file;   // a path of the settled tree's listing, or one that it does not list
  FileAction action;
  std::string refusal;  // empty when the action succeeds
  std::string markers;  // what the repository's programs wrote: a changing command runs the user's hooks

  friend void PrintTo(const ActionCase& c, std::ostream* out) { *out << c.name; }
};

class HostileFileActionTest : public HostileTreeTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(HostileFileActionTest, ActsOnTheNamedEntryOnlyOrRefusesWithNothingChanged) {
  settleNonUtf8Names();
  settleTrackedFifo();
  settleSwapped();
  settleLinkedParent();
  const ActionCase& c = GetParam();
  const std::string text = vellErrorText([&] {
    const FileActionContext context = service.prepareFileAction(repo.root(), c.file);
    service.fileAction(context, c.action);
  });
  EXPECT_EQ(text, c.refusal.empty() ? "<no error>" : c.refusal);
  EXPECT_EQ(tree.markers(), c.markers);
  TreeState after = treeState(repo.root());
  if (c.refusal.empty() && c.action == FileAction::trash) {
    // The item itself went to the Trash, unchanged (a link stays the same link).
    TreeState expected;
    for (const auto& [path, description] : before) {
      if (path == c.file.path)
        expected["trashed"] = description;
      else if (!path.starts_with(c.file.path + "/"))
        expected[path] = description;
    }
    after["trashed"] = treeState(trashDirectory() + "/files/" + c.file.path).at("");
    EXPECT_EQ(after, expected);
  } else if (c.refusal.empty()) {
    EXPECT_NE(after, before);
  } else {
    EXPECT_EQ(after, before);
  }
  EXPECT_EQ(watch.events(), "");
  EXPECT_EQ(treeState(tree.outside()), outsideBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HostileFileActionTest,
    ::testing::Values(
        ActionCase{.name = "trashLinkToDirectory",
                   .file = untracked("link-to-dir"),
                   .action = FileAction::trash,
                   .refusal = "",
                   .markers = ""},
        ActionCase{.name = "trashLeadingDash",
                   .file = untracked("-new"),
                   .action = FileAction::trash,
                   .refusal = "",
                   .markers = ""},
        ActionCase{.name = "trashLineFeed",
                   .file = untracked("new\nline"),
                   .action = FileAction::trash,
                   .refusal = "",
                   .markers = ""},
        // git lists no FIFO, so the listing the client had cannot hold one now.
        ActionCase{.name = "trashUnlistedFifo",
                   .file = untracked("fifo-untracked"),
                   .action = FileAction::trash,
                   .refusal = "文件状态已变化，请刷新并重新选择。",
                   .markers = ""},
        ActionCase{.name = "discardGlobName",
                   .file = FileChange{.path = "*star", .originalPath = std::nullopt, .index = U' ', .working = U'M'},
                   .action = FileAction::discardUnstaged,
                   .refusal = "",
                   .markers = "post-index-change\npost-checkout\n"},
        ActionCase{.name = "untrackColon",
                   .file = FileChange{.path = ":colon", .originalPath = std::nullopt, .index = U' ', .working = U'M'},
                   .action = FileAction::untrack,
                   .refusal = "",
                   .markers = "post-index-change\n"},
        ActionCase{.name = "untrackUntracked",
                   .file = untracked("*new"),
                   .action = FileAction::untrack,
                   .refusal = "所选文件不支持此操作。请检查暂存状态与首次提交。",
                   .markers = ""}),
    [](const ::testing::TestParamInfo<ActionCase>& info) { return info.param.name; });

// The platform's Trash over what git does not list: the item is renamed, never opened or followed.
TEST_F(HostileTreeTest, TrashTakesFifosLinksOddNamesAndTheDeepTreeAsTheyAre) {
  const Trash trash(TrashInputs{.home = trashHome.path(),
                                .dataHome = trashHome.path("data"),
                                .userId = effectiveUserId(),
                                .mountPointOf = findMountPoint});
  struct Case {
    std::string name;
    std::string encoded;  // the name in the info file's Path
  };
  const std::vector<Case> cases = {
      {"fifo-untracked", "fifo-untracked"},
      {"link-to-file", "link-to-file"},
      {"new-\xc3\x28", "new-%C3%28"},
      {"*new", "%2Anew"},
      {":new", "%3Anew"},
      {"deep", "deep"},
  };
  for (const Case& c : cases) {
    TreeState item;
    for (const auto& [path, description] : before) {
      if (path == c.name) item[""] = description;
      if (path.starts_with(c.name + "/")) item[path.substr(c.name.size() + 1)] = description;
    }
    const TrashedItem trashed = trash.moveToTrash(repo.path(c.name));
    EXPECT_EQ(trashed.path, trashDirectory() + "/files/" + c.name);
    EXPECT_EQ(treeState(trashed.path), item) << c.name;
    EXPECT_TRUE(readFile(trashed.infoPath)
                    .starts_with("[Trash Info]\nPath=" + repo.root() + "/" + c.encoded + "\nDeletionDate="))
        << readFile(trashed.infoPath);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(repo.path(c.name))));
  }
  // Back in place, so that the fixture removes the deep tree (too deep for a path-based removal).
  std::filesystem::rename(trashDirectory() + "/files/deep", repo.path("deep"));
  expectOutsideUntouched();
}

}  // namespace
}  // namespace vell::test
