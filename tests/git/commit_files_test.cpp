/*
 * Runs GitService against real repositories to check how it lists the files of one history commit
 * and how it produces the patch for one of those files. A test builds history with TempRepo, turns
 * a revision into a Commit with commitOf, and passes it to commitFiles and commitDiff, comparing
 * the list with FileChange values made by listed. Where the exact git command matters, the service
 * runs through a GitShim that records its runs; these are read by position, so the order of the
 * service calls decides which index holds which command.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/git/git_service.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/git_shim.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

using namespace std::string_literals;
using test::GitShim;
using test::TempRepo;
using test::vellErrorText;

// A history commit as the client holds it: only the id and the parents matter here.
Commit commitOf(const TempRepo& repo, const std::string& revision) {
  // Git prints the id, a space, the parents separated by spaces, and a final newline.
  const std::string line = repo.git({"log", "-1", "--format=%H %P", revision});
  std::vector<std::string> ids;
  std::size_t start = 0;
  // Stopping before the final newline keeps a root commit free of an empty parent: its line is 40
  // digits, a space and a newline, 42 characters, so after the id start is 41 and the loop ends.
  while (start < line.size() - 1) {
    const std::size_t end = line.find_first_of(" \n", start);
    ids.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return Commit{.oid = ids[0],
                .parents = std::vector<std::string>(ids.begin() + 1, ids.end()),
                .author = "",
                .authorEmail = "",
                .authoredAt = {},
                .authoredTimestamp = "",
                .committer = "",
                .committerEmail = "",
                .committedAt = {},
                .committedTimestamp = "",
                .subject = "",
                .body = ""};
}

// A commit has no working tree side, so the status letter goes into index and working stays a
// space. The old path is given for renames.
FileChange listed(std::string path, char32_t letter, std::optional<std::string> from = std::nullopt) {
  return FileChange{.path = std::move(path), .originalPath = std::move(from), .index = letter, .working = U' '};
}

TEST(CommitFilesTest, RootCommitListsEverythingAsAdded) {
  TempRepo repo;
  repo.write("a", "1\n");
  repo.write("d/with space", "2\n");
  // A line feed in a name would be quoted in git's ordinary listing; the expected raw name depends
  // on the -z output.
  repo.write("line\nfeed", "3\n");
  repo.commit();
  GitShim shim(repo.dir());
  GitService service(shim.path());
  const Commit root = commitOf(repo, "HEAD");
  EXPECT_EQ(service.commitFiles(repo.root(), root),
            (std::vector<FileChange>{listed("a", U'A'), listed("d/with space", U'A'), listed("line\nfeed", U'A')}));
  const std::string patch = service.commitDiff(repo.root(), root, listed("line\nfeed", U'A'));
  EXPECT_NE(patch.find("+3"), std::string::npos) << patch;
  // The patch has to be limited to the requested path, so the header of the other added file must
  // be absent.
  EXPECT_EQ(patch.find("diff --git a/a "), std::string::npos);
  const auto runs = shim.runs();
  ASSERT_EQ(runs.size(), 2U);
  // Without --root, diff-tree prints nothing for a commit that has no parent.
  EXPECT_EQ(runs[0].line(), "diff-tree --root --no-commit-id --name-status -r -z -M " + root.oid + " --");
  EXPECT_EQ(runs[1].line(), "show --format= --no-color --no-ext-diff --no-textconv " + root.oid + " -- line\nfeed");
}

TEST(CommitFilesTest, ComparesWithTheFirstParentOnly) {
  TempRepo repo;
  repo.commitFile("base", "1\n");
  repo.branch("side");
  repo.commitFile("main-only", "1\n");
  repo.checkout("side");
  repo.commitFile("side-only", "1\n");
  repo.checkout("main");
  // The merge is made while main is checked out, so main's tip is the first parent. Against it
  // just side-only is new; against the second parent the list would hold main-only instead.
  repo.git({"merge", "-q", "--no-ff", "-m", "merge", "side"});
  GitShim shim(repo.dir());
  GitService service(shim.path());
  const Commit merge = commitOf(repo, "HEAD");
  ASSERT_EQ(merge.parents.size(), 2U);
  EXPECT_EQ(service.commitFiles(repo.root(), merge), (std::vector<FileChange>{listed("side-only", U'A')}));
  EXPECT_NE(service.commitDiff(repo.root(), merge, listed("side-only", U'A')).find("+1"), std::string::npos);
  // Both ends are named explicitly, because show on a merge would give a combined diff instead of
  // the change against one parent.
  EXPECT_EQ(shim.runs()[1].line(),
            "diff --no-color --no-ext-diff --no-textconv " + merge.parents[0] + " " + merge.oid + " -- side-only");

  // An empty commit has the same tree as its parent, which must give an empty list and not an
  // error.
  repo.git({"commit", "-q", "--allow-empty", "-m", "empty"});
  EXPECT_TRUE(service.commitFiles(repo.root(), commitOf(repo, "HEAD")).empty());
}

TEST(CommitFilesTest, RenamesKeepOneLetterAndBothPaths) {
  TempRepo repo;
  repo.commitFile("old", "one\ntwo\nthree\nfour\nfive\n");
  repo.git({"mv", "old", "new"});
  // Four of the five lines stay the same, which keeps the similarity above git's default threshold
  // of 50 percent, so git still pairs the two names.
  repo.write("new", "one\ntwo\nthree\nfour\nfive!\n");
  repo.commit();
  GitShim shim(repo.dir());
  GitService service(shim.path());
  const Commit renamed = commitOf(repo, "HEAD");
  const auto files = service.commitFiles(repo.root(), renamed);
  // Git writes a similarity score after the R in its status field; the FileChange carries the
  // letter alone.
  EXPECT_EQ(files, (std::vector<FileChange>{listed("new", U'R', "old")}));
  const std::string patch = service.commitDiff(repo.root(), renamed, files.at(0));
  EXPECT_NE(patch.find("rename from old\nrename to new\n"), std::string::npos) << patch;
  // With the new path alone git would see an added file, so the old path has to follow it for the
  // patch to show a rename.
  EXPECT_TRUE(shim.runs()[1].line().ends_with(" -- new old"));
}

TEST(CommitFilesTest, KeepsNamesThatAreNotUtf8) {
  TempRepo repo;
  repo.commitFile("base", "1\n");
  // The byte E9 followed by the end of the name is not valid UTF-8. The name has to survive the
  // listing and then work again as the path given to commitDiff.
  repo.write("caf\xE9", "latin-1 name\n");
  repo.commit();
  GitService service{std::string(test::kRealGit)};
  const Commit added = commitOf(repo, "HEAD");
  const auto files = service.commitFiles(repo.root(), added);
  ASSERT_EQ(files, (std::vector<FileChange>{listed("caf\xE9", U'A')}));
  EXPECT_NE(service.commitDiff(repo.root(), added, files[0]).find("+latin-1 name"), std::string::npos);
}

TEST(CommitFilesTest, RefusesObjectIdsThatAreNotHexadecimal) {
  TempRepo repo;
  repo.commitFile("a", "1\n");
  const Commit real = commitOf(repo, "HEAD");
  GitShim shim(repo.dir());
  GitService service(shim.path());
  const std::string written = repo.dir().path("written");
  // An option in place of an id, then ids of 39 digits, 40 characters ending in a non-hexadecimal
  // g, no characters, and 41 digits. The first would make git write its output to the file checked
  // below.
  const std::string bad[] = {"--output=" + written, std::string(39, 'a'), std::string(39, 'a') + "g", "",
                             std::string(41, 'a')};
  for (const std::string& id : bad) {
    // Each value is tried once as the commit's own id and once as its sole parent, since both can
    // end up on the command line.
    Commit asOid = real;
    asOid.oid = id;
    Commit asParent = real;
    asParent.parents = {id};
    for (const Commit& commit : {asOid, asParent}) {
      EXPECT_EQ(vellErrorText([&] { service.commitFiles(repo.root(), commit); }), "提交标识无效，请刷新历史。") << id;
      EXPECT_EQ(vellErrorText([&] { service.commitDiff(repo.root(), commit, listed("a", U'A')); }),
                "提交标识无效，请刷新历史。")
          << id;
    }
  }
  EXPECT_TRUE(shim.runs().empty());
  EXPECT_FALSE(std::filesystem::exists(written));

  Commit upper = real;
  // Uppercase digits are still hexadecimal and must be accepted. The cast to unsigned char is
  // needed because toupper is undefined for negative values.
  for (char& c : upper.oid) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(service.commitFiles(repo.root(), upper), (std::vector<FileChange>{listed("a", U'A')}));
}

}  // namespace
}  // namespace vell
