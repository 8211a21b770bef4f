// Two-sided file comparison and its blob readers in real repositories: captions, each source, the
// readers' refusals and limits, and files that are not what they seem.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/git/blob_readers.hpp"
#include "core/git/git_service.hpp"
#include "core/model/error.hpp"
#include "tests/git/observed_service.hpp"
#include "tests/git/roots.hpp"
#include "tests/support/as_nobody.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

using namespace std::string_literals;
using test::TempRepo;
using test::vellErrorText;

// 2 × 1024 × 1024 bytes, the largest content the readers accept; one byte more is refused.
constexpr std::size_t kLimit = 2'097'152;

// The two letters are the states in the index and in the working tree. The original path is needed
// for renames, whose left side is read from there.
FileChange change(std::string path, char32_t index, char32_t working,
                  std::optional<std::string> originalPath = std::nullopt) {
  return FileChange{
      .path = std::move(path), .originalPath = std::move(originalPath), .index = index, .working = working};
}

TEST(ComparisonLabels, CaptionsOfEverySource) {
  const std::string oid = "0123456789abcdef0123456789abcdef01234567";
  struct Case {
    FileComparisonSource source;
    std::string left;
    std::string right;
  };
  // Ids are cut to eight characters and shorter ones stay whole. An empty head means that there is
  // no commit yet, but an empty parent does not mean a root commit: that takes nullopt, and the
  // empty string just leaves the caption without an id.
  const Case cases[] = {
      {IndexComparison{.head = oid}, "HEAD 01234567", "Index"},
      {IndexComparison{.head = "abc"}, "HEAD abc", "Index"},
      {IndexComparison{.head = ""}, "空白（首次提交）", "Index"},
      {CommitComparison{.oid = oid, .parent = "fedcba9876543210"}, "父提交 fedcba98", "01234567"},
      {CommitComparison{.oid = oid, .parent = ""}, "父提交 ", "01234567"},
      {CommitComparison{.oid = oid, .parent = std::nullopt}, "空白（首个提交）", "01234567"},
      {WorkingComparison{}, "Index", "Working Tree"},
  };
  for (const Case& c : cases) {
    const ComparisonLabels got = labels(c.source);
    EXPECT_EQ(got.left, c.left);
    EXPECT_EQ(got.right, c.right);
  }
}

// Starts with an empty repository, so each test makes the commits it needs. The service records
// its runs, which lets a test show that a refusal came before git was started.
class FileComparisonTest : public testing::Test {
 protected:
  FileComparison compare(const FileChange& file, const FileComparisonSource& source) {
    return observed.service.fileComparison(repo.root(), file, source);
  }
  // Returns the error text alone; the two sides are dropped if the comparison succeeds.
  std::string failure(const FileChange& file, const FileComparisonSource& source) {
    return vellErrorText([&] { compare(file, source); });
  }

  TempRepo repo;
  test::ObservedService observed{repo};
};

TEST_F(FileComparisonTest, StagedChangeBeforeTheFirstCommit) {
  repo.write("a.txt", "new\n");
  repo.git({"add", "a.txt"});
  // The empty head stands for "no commit yet" and gives an empty left side.
  const FileComparison sides = compare(change("a.txt", U'A', U' '), IndexComparison{.head = ""});
  EXPECT_EQ(sides.left, "");
  EXPECT_EQ(sides.right, "new\n");
}

TEST_F(FileComparisonTest, RootCommitAndAPathTheParentLacks) {
  const std::string root = repo.commitFile("a.txt", "one\n");
  const std::string second = repo.commitFile("b.txt", "b\n");
  FileComparison sides = compare(change("a.txt", U'A', U' '), CommitComparison{.oid = root, .parent = std::nullopt});
  EXPECT_EQ(sides.left, "");
  EXPECT_EQ(sides.right, "one\n");
  // The parent exists but has no b.txt. That is an empty left side and not an error, the same
  // result as for a commit without a parent.
  sides = compare(change("b.txt", U'A', U' '), CommitComparison{.oid = second, .parent = root});
  EXPECT_EQ(sides.left, "");
  EXPECT_EQ(sides.right, "b\n");
}

TEST_F(FileComparisonTest, RenamesReadTheOldPathOnTheLeft) {
  const std::string head = repo.commitFile("old.txt", "text\n");
  repo.git({"mv", "old.txt", "new.txt"});
  repo.write("new.txt", "text\nmore\n");
  repo.git({"add", "new.txt"});
  // The left side is old.txt in HEAD and the right side is new.txt in the index, so the added line
  // shows up as the difference.
  FileComparison sides = compare(change("new.txt", U'R', U' ', "old.txt"), IndexComparison{.head = head});
  EXPECT_EQ(sides.left, "text\n");
  EXPECT_EQ(sides.right, "text\nmore\n");

  // An unstaged rename (intent to add) reads the index at the old path.
  repo.git({"reset", "-q", "--hard"});
  repo.git({"mv", "old.txt", "moved.txt"});
  // The reset takes the rename out of the index but leaves moved.txt on disk. Adding it with -N
  // then records the name without its content, which makes this a rename in the working tree
  // column.
  repo.git({"reset", "-q"});
  repo.git({"add", "-N", "moved.txt"});
  // The left side must come from old.txt: the index entry of moved.txt stands for empty content
  // until the file is really added.
  sides = compare(change("moved.txt", U' ', U'R', "old.txt"), WorkingComparison{});
  EXPECT_EQ(sides.left, "text\n");
  EXPECT_EQ(sides.right, "text\n");
}

TEST_F(FileComparisonTest, AFileDeletedInTheWorktreeIsAnEmptyRightSide) {
  repo.commitFile("a.txt", "a\n");
  // The index still holds the file, so the left side has its text, and the absence on disk is
  // taken as empty content.
  repo.remove("a.txt");
  const FileComparison sides = compare(change("a.txt", U' ', U'D'), WorkingComparison{});
  EXPECT_EQ(sides.left, "a\n");
  EXPECT_EQ(sides.right, "");
}

TEST_F(FileComparisonTest, SidesThatAreNotUtf8TextAreRefused) {
  repo.commitFile("a.txt", "a\n");
  // A NUL byte is valid UTF-8 but still refused. In the second text 0xE9 opens a three-byte
  // sequence and a line feed follows, so the decoding fails. The s suffix keeps the text after the
  // NUL.
  for (const std::string& content : {"nul\0inside"s, "caf\xe9\n"s}) {
    repo.write("a.txt", content);
    EXPECT_EQ(failure(change("a.txt", U' ', U'M'), WorkingComparison{}), "外部对比仅支持 UTF-8 文本文件。");
  }
}

TEST_F(FileComparisonTest, ConflictedAndInvalidFilesRunNoGit) {
  observed.newRuns();
  EXPECT_EQ(failure(change("a.txt", U'U', U'U'), WorkingComparison{}), "冲突文件有多个暂存版本，无法导出为两侧比较。");
  EXPECT_EQ(failure(change("a.txt", U'A', U'A'), WorkingComparison{}), "冲突文件有多个暂存版本，无法导出为两侧比较。");
  EXPECT_EQ(failure(change("../a", U' ', U'M'), WorkingComparison{}), "文件路径无效。");
  // The original path is checked as well: the new path "a" is fine, the absolute old one is not.
  EXPECT_EQ(failure(change("a", U'R', U' ', "/etc/passwd"), WorkingComparison{}), "文件路径无效。");
  // Conflicts and bad paths are recognised from the record alone, before git is asked anything.
  EXPECT_TRUE(observed.newRuns().empty());
}

TEST_F(FileComparisonTest, AMovedHeadIsRefused) {
  // The selection was made against this commit, and the next one moves HEAD. Comparing with either
  // would not match what the user picked, so an error is returned.
  const std::string head = repo.commitFile("a.txt", "a\n");
  repo.commitFile("a.txt", "b\n");
  EXPECT_EQ(failure(change("a.txt", U'M', U' '), IndexComparison{.head = head}), "HEAD 已变化，请刷新后重新选择文件。");
}

TEST_F(FileComparisonTest, ARootGivenThroughALinkReadsTheWorktree) {
  repo.commitFile("a.txt", "a\n");
  repo.write("a.txt", "changed\n");
  // The worktree side is read from disk below the given root, so a root that is itself a link must
  // not be taken for a path leading out of the worktree.
  const std::string link = repo.dir().path() + "/link";
  ASSERT_EQ(::symlink(repo.root().c_str(), link.c_str()), 0);
  const FileComparison sides = observed.service.fileComparison(link, change("a.txt", U' ', U'M'), WorkingComparison{});
  EXPECT_EQ(sides.right, "changed\n");
}

// Calls the readers directly, without the checks of fileComparison() in front. One commit holds
// a.txt, and head is its id.
class BlobReadersTest : public testing::Test {
 protected:
  BlobReadersTest() { head = repo.commitFile("a.txt", "a\n"); }
  // Wraps the repository path in the checked form the readers take. It is made anew at each use
  // and adds no recorded run.
  detail::CheckedRoot root() { return test::asGiven(observed.service, repo.root()); }

  TempRepo repo;
  test::ObservedService observed{repo};
  std::string head;
};

TEST_F(BlobReadersTest, TreeIshChecks) {
  observed.newRuns();
  // An empty id means that there is no tree, so the content is empty and git is not needed.
  EXPECT_EQ(detail::treeBlob(root(), "", "a.txt"), "");
  // One digit short of a full id. Abbreviations and names such as HEAD are refused alike, so a
  // reader cannot end up on a commit that moved in the meantime.
  EXPECT_EQ(vellErrorText([&] { detail::treeBlob(root(), head.substr(0, 39), "a.txt"); }),
            "提交标识无效，请刷新历史。");
  EXPECT_EQ(vellErrorText([&] { detail::treeBlob(root(), "HEAD", "a.txt"); }), "提交标识无效，请刷新历史。");
  EXPECT_TRUE(observed.newRuns().empty());

  // Hexadecimal digits in upper case are valid too and lead to the same commit.
  std::string upper = head;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(detail::treeBlob(root(), upper, "a.txt"), "a\n");
  // 64 digits pass the check and reach git, which knows no such object in this repository.
  EXPECT_NE(vellErrorText([&] { detail::treeBlob(root(), std::string(64, 'a'), "a.txt"); }),
            "提交标识无效，请刷新历史。");
  // The runs were read just before the upper-case id was tried, so these three belong to the two
  // calls since then.
  EXPECT_EQ(observed.newRuns().size(), 3u);
}

TEST_F(BlobReadersTest, EntriesThatAreNotOnePlainFileAreRefused) {
  repo.write("d/x", "x\n");
  // Mode 160000 marks a submodule: the entry names a commit, not file content, so there is no text
  // to read.
  repo.git({"update-index", "--add", "--cacheinfo", "160000," + head + ",sub"});
  ASSERT_EQ(::mkdir(repo.path("sub").c_str(), 0755), 0);  // a submodule that is not checked out
  const std::string commit = repo.commit("tree and submodule");
  EXPECT_EQ(vellErrorText([&] { detail::indexBlob(root(), "sub"); }), "暂存区在此路径没有单一文本版本。");
  EXPECT_EQ(vellErrorText([&] { detail::treeBlob(root(), commit, "sub"); }), "此路径不是普通文本文件。");
  EXPECT_EQ(vellErrorText([&] { detail::treeBlob(root(), commit, "d"); }), "此路径不是普通文本文件。");
  // The spelling is tidied up before the lookup, so this finds d/x.
  EXPECT_EQ(detail::treeBlob(root(), commit, "./d//x"), "x\n");

  // The id has 40 digits; the cut removes the line feed after it.
  const std::string blob = repo.git({"rev-parse", "HEAD:a.txt"}).substr(0, 40);
  // The line with mode 0 removes the normal entry, and the next three add stages 1, 2 and 3, as in
  // a merge conflict. All three name the same blob, yet the path is refused: the number of entries
  // decides, not their content.
  repo.git({"update-index", "--index-info"}, "0 " + std::string(40, '0') + "\ta.txt\n100644 " + blob +
                                                 " 1\ta.txt\n100644 " + blob + " 2\ta.txt\n100644 " + blob +
                                                 " 3\ta.txt\n");
  EXPECT_EQ(vellErrorText([&] { detail::indexBlob(root(), "a.txt"); }), "暂存区在此路径没有单一文本版本。");
  // A path that is not in the index gives empty content, unlike one with several entries.
  EXPECT_EQ(detail::indexBlob(root(), "missing.txt"), "");
}

TEST_F(BlobReadersTest, OnlyTheEntryOfThePathItselfCounts) {
  repo.commitFile("d/x", "x\n");
  repo.remove("d");
  repo.write("d", "now a file\n");
  // The index still has d/x, which lies below the requested path. It must not be taken for d, so
  // the answer is empty, as for a missing path.
  EXPECT_EQ(detail::indexBlob(root(), "d"), "");
  EXPECT_EQ(detail::indexBlob(root(), "./a.txt"), "a\n");
  // With the slash at the end the answer is empty, whereas the bare name of a directory is refused
  // in the test above.
  EXPECT_EQ(detail::treeBlob(root(), repo.head(), "d/"), "");
}

TEST_F(BlobReadersTest, TwoMebibytesAndNoMore) {
  repo.write("exact", std::string(kLimit, 'x'));
  // 2,097,153 bytes. From a commit this exceeds the limit on command output, on disk the limit on
  // file size, hence the two messages.
  repo.write("over", std::string(kLimit + 1, 'x'));
  const std::string commit = repo.commit("large");
  EXPECT_EQ(detail::treeBlob(root(), commit, "exact").size(), kLimit);
  EXPECT_EQ(vellErrorText([&] { detail::treeBlob(root(), commit, "over"); }),
            "命令输出过大，请缩小文件或提交范围后重试。");
  EXPECT_EQ(detail::workingBlob(root(), "exact").size(), kLimit);
  EXPECT_EQ(vellErrorText([&] { detail::workingBlob(root(), "over"); }), "文件超过 2 MB，无法导出比较。");
}

TEST_F(BlobReadersTest, WorktreeItemsThatAreNotPlainFiles) {
  // The target does not exist and need not: the content of a link is its target text, which is
  // also what git stores for it.
  ASSERT_EQ(::symlink("no/such/target", repo.path("link").c_str()), 0);
  EXPECT_EQ(detail::workingBlob(root(), "link"), "no/such/target");

  const std::string outside = repo.dir().path() + "/outside";
  ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
  // The link itself lies in the worktree, but out/f leads through it to a directory outside. The
  // refusal comes although no file f exists there.
  ASSERT_EQ(::symlink(outside.c_str(), repo.path("out").c_str()), 0);
  EXPECT_EQ(vellErrorText([&] { detail::workingBlob(root(), "out/f"); }), "文件已移出当前工作树，无法导出比较。");

  // Opening a FIFO for reading normally waits for a writer. None comes here, so a reader that
  // opened it that way would hang the test.
  ASSERT_EQ(::mkfifo(repo.path("fifo").c_str(), 0644), 0);
  EXPECT_EQ(vellErrorText([&] { detail::workingBlob(root(), "fifo"); }), "此路径不是普通文本文件。");
  repo.write("dir/f", "f\n");
  EXPECT_EQ(vellErrorText([&] { detail::workingBlob(root(), "dir"); }), "此路径不是普通文本文件。");
  // Here a.txt is a file, so the system cannot look below it, and its error text is passed on in
  // the message.
  EXPECT_EQ(vellErrorText([&] { detail::workingBlob(root(), "a.txt/x"); }), "无法读取工作区文件：Not a directory");
}

TEST_F(BlobReadersTest, AnUnreadableFileNamesThePermissionError) {
  // Root may read files whatever their mode, so the check has to run as another user, which takes
  // root to switch to.
  if (!test::canRunAsNobody()) GTEST_SKIP() << test::kNeedsRoot;
  repo.write("secret", "s\n");
  ASSERT_EQ(::chmod(repo.path("secret").c_str(), 0600), 0);
  // Checked before the switch of user, so that reading the file is the one step done as nobody.
  const detail::CheckedRoot checked = root();
  // The callback reports a number, so the text is compared inside it: 0 stands for the expected
  // message and 1 for anything else.
  EXPECT_EQ(test::runAsNobody([&] {
              return vellErrorText([&] { detail::workingBlob(checked, "secret"); }) ==
                             "无法读取工作区文件：Permission denied"
                         ? 0
                         : 1;
            }),
            0);
}

}  // namespace
}  // namespace vell
