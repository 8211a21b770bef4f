// Remotes in real repositories: the listing (through the environment report), adding, changing the
// address and removing, with the checks before the gate.
#include <gtest/gtest.h>

#include <string>

#include "core/git/git_service.hpp"
#include "tests/git/observed_service.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

using namespace std::string_literals;
using test::TempRepo;
using test::vellErrorText;

class RemotesTest : public testing::Test {
 protected:
  // The commit gives the repository a HEAD, which a later test uses as the target of a tracking
  // ref. The set-up runs are then read off, so that a test sees its own.
  RemotesTest() {
    repo.commitFile("a.txt", "a\n");
    observed.newRuns();
  }
  GitService& service() { return observed.service; }
  // The list is read through the whole environment report, so other git runs come with it and the
  // tests pick out the ones they mean.
  std::vector<GitRemote> remotes() { return service().repositoryEnvironment(repo.root()).remotes; }

  TempRepo repo;
  test::ObservedService observed{repo};
};

TEST_F(RemotesTest, NoRemotesRunsOnlyTheListing) {
  EXPECT_TRUE(remotes().empty());
  // Counts the plain listing: it must run once, and with no names to ask about there must be no
  // address lookup.
  int listings = 0;
  for (const std::string& run : observed.newRuns()) {
    EXPECT_FALSE(run.starts_with("remote get-url")) << run;
    if (run == "remote") ++listings;
  }
  EXPECT_EQ(listings, 1);
}

TEST_F(RemotesTest, ListsFetchAndPushAddressesInGitsOrder) {
  // Added as origin, then backup, but expected the other way round, because git lists remotes by
  // name.
  repo.git({"remote", "add", "origin", "https://example.invalid/a.git"});
  repo.git({"remote", "add", "backup", "/srv/b.git"});
  // Sets a push address for backup alone. origin has none of its own, so its fetch address is
  // expected in both fields.
  repo.git({"remote", "set-url", "--push", "backup", "ssh://push.invalid/b.git"});
  EXPECT_EQ(
      remotes(),
      (std::vector<GitRemote>{
          {.name = "backup", .fetchURL = "/srv/b.git", .pushURL = "ssh://push.invalid/b.git"},
          {.name = "origin", .fetchURL = "https://example.invalid/a.git", .pushURL = "https://example.invalid/a.git"},
      }));
}

TEST_F(RemotesTest, AddTrimsNameAndAddress) {
  // The name also carries U+3000, the ideographic space, so trimming must go beyond the ASCII
  // blanks.
  service().addRemote(repo.root(), " \u3000origin\t", "\n https://example.invalid/a.git  ");
  EXPECT_EQ(observed.newRuns().back(), "remote add -- origin https://example.invalid/a.git");
  EXPECT_EQ(repo.git({"remote", "get-url", "origin"}), "https://example.invalid/a.git\n");
}

TEST_F(RemotesTest, InvalidInputIsRefusedBeforeAnyGitRun) {
  struct Case {
    std::string name;
    std::string url;
  };
  // The s suffix makes a std::string of full length. Without it "a\0b" would end at the zero byte
  // and arrive as the valid name "a". The blanks tested include U+00A0, and the line breaks
  // include U+2028.
  const Case adds[] = {{"a b", "u"}, {"a\tb", "u"}, {"a/b", "u"},  {"", "u"},         {"  ", "u"},    {"a\u00a0b", "u"},
                       {"a", ""},    {"a", " \n"},  {"a", "u\nv"}, {"a", "u\u2028v"}, {"a\0b"s, "u"}, {"a", "u\0v"s}};
  for (const Case& add : adds) {
    // The root does not exist, so getting the input's own text shows that the input is checked
    // before the root.
    EXPECT_EQ(vellErrorText([&] { service().addRemote("/nonexistent/root", add.name, add.url); }),
              "请输入有效的远程名称（不含空格或斜杠）和地址。")
        << add.name << " " << add.url;
  }
  // Among the names just the empty one is refused here, while the address must be non-blank and
  // free of line breaks and zero bytes.
  const Case sets[] = {{"", "u"}, {"origin", ""}, {"origin", "  "}, {"origin", "u\rv"}, {"origin", "u\0v"s}};
  for (const Case& set : sets) {
    EXPECT_EQ(vellErrorText([&] { service().setRemoteURL("/nonexistent/root", set.name, set.url); }),
              "请输入有效的远程地址。")
        << set.name << " " << set.url;
  }
  EXPECT_EQ(vellErrorText([&] { service().removeRemote("/nonexistent/root", ""); }), "远程名称无效。");
  EXPECT_TRUE(observed.newRuns().empty());
}

// Unlike addRemote, setRemoteURL does not trim the name, so two spaces count as a name and git
// gives the answer.
TEST_F(RemotesTest, SetURLWithABlankNameReachesGit) {
  const std::string error = vellErrorText([&] { service().setRemoteURL(repo.root(), "  ", "https://x.invalid"); });
  EXPECT_EQ(error, "error: No such remote '  '");
  // The recorded line joins arguments with single spaces: one, the two of the name and one more
  // make the four after the dashes.
  EXPECT_EQ(observed.newRuns().back(), "remote set-url --    https://x.invalid");
}

TEST_F(RemotesTest, SetURLAndRemove) {
  repo.git({"remote", "add", "origin", "https://example.invalid/a.git"});
  service().setRemoteURL(repo.root(), "origin", "  /srv/new.git ");
  EXPECT_EQ(repo.git({"remote", "get-url", "origin"}), "/srv/new.git\n");
  service().removeRemote(repo.root(), "origin");
  EXPECT_EQ(repo.git({"remote"}), "");
  // The second removal finds nothing and must fail with git's text rather than pass as done.
  EXPECT_EQ(vellErrorText([&] { service().removeRemote(repo.root(), "origin"); }), "error: No such remote: 'origin'");
}

TEST_F(RemotesTest, AnExistingNameFailsWithGitsTextAndKeepsTheRemote) {
  repo.git({"remote", "add", "origin", "https://example.invalid/a.git"});
  EXPECT_EQ(vellErrorText([&] { service().addRemote(repo.root(), "origin", "/other.git"); }),
            "error: remote origin already exists.");
  // The failed add must not have put /other.git in place of the old address.
  EXPECT_EQ(repo.git({"remote", "get-url", "origin"}), "https://example.invalid/a.git\n");
}

TEST_F(RemotesTest, RemoveRefusesWhileTheConfigurationIsLockedAndKeepsTheTrackingRefs) {
  repo.git({"remote", "add", "origin", "https://example.invalid/a.git"});
  // Creates a tracking ref without a fetch, so that the test can see whether the refused removal
  // deleted it.
  repo.git({"update-ref", "refs/remotes/origin/main", "HEAD"});
  repo.write(".git/config.lock", "held\n");
  EXPECT_EQ(vellErrorText([&] { service().removeRemote(repo.root(), "origin"); }),
            "Git config.lock 已存在，请等待其他操作完成。Vell 不会删除锁文件。");
  EXPECT_EQ(repo.read(".git/config.lock"), "held\n");
  // Status 0 means that the ref still resolves. A removal stopped half-way could have lost it
  // while the remote stayed configured.
  EXPECT_EQ(repo.run({"rev-parse", "--verify", "--quiet", "refs/remotes/origin/main"}).status, 0);
}

TEST_F(RemotesTest, ANameBeginningWithADashIsAName) {
  // Git names '-v' in its error, so it was read as a remote and not as an option.
  EXPECT_EQ(vellErrorText([&] { service().removeRemote(repo.root(), "-v"); }), "error: No such remote: '-v'");
}

TEST_F(RemotesTest, ChangesRunTheRootCheck) {
  // Makes sub a real directory inside the worktree, so that the refusal is for not being the root,
  // not for a missing path.
  repo.write("sub/x", "x\n");
  EXPECT_EQ(vellErrorText([&] { service().addRemote(repo.path("sub"), "origin", "/a.git"); }),
            "工作树目录已经变化，请重新打开仓库。");
  EXPECT_EQ(repo.git({"remote"}), "");
}

}  // namespace
}  // namespace vell
