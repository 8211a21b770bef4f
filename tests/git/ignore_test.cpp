// Ignore rules: the rule line for each kind, and its append to the root .gitignore in real
// repositories (line endings, present and overridden rules, re-inclusion, files that are not safe to
// edit, a lock held elsewhere).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/git/git_service.hpp"
#include "core/model/error.hpp"
#include "tests/git/observed_service.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

using namespace std::string_literals;
using test::TempRepo;
using test::vellErrorText;

TEST(IgnorePattern, RulesAndRefusals) {
  struct Case {
    std::string path;
    IgnoreRule kind;
    std::string expected;  // the rule, or the error's text
  };
  // A file rule starts with a slash and so holds for one path, while a bare name or extension
  // matches at any depth. Only the last extension counts, so e.tar.gz gives *.gz. A leading dot
  // starts a name and not an extension: .env has none, but .env.local gives *.local. The s suffix
  // keeps the NUL in the last path.
  const Case cases[] = {
      {"src/a b#1.txt", IgnoreRule::file, "/src/a\\ b\\#1.txt"},
      {"src/a b#1.txt", IgnoreRule::sameName, "a\\ b\\#1.txt"},
      {"src/a b#1.txt", IgnoreRule::fileExtension, "*.txt"},
      {"src/a b#1.txt", IgnoreRule::directory, "/src/"},
      {"dir[1]/x", IgnoreRule::directory, "/dir\\[1\\]/"},
      {"a/*?!\\x", IgnoreRule::file, "/a/\\*\\?\\!\\\\x"},
      {"d/e.tar.gz", IgnoreRule::fileExtension, "*.gz"},
      {"notes", IgnoreRule::fileExtension, "此文件没有扩展名。"},
      {".env", IgnoreRule::fileExtension, "此文件没有扩展名。"},
      {"a.", IgnoreRule::fileExtension, "此文件没有扩展名。"},
      {".env.local", IgnoreRule::fileExtension, "*.local"},
      {"README.md", IgnoreRule::directory, "此文件位于仓库根目录，不能忽略整个仓库。"},
      {"./README.md", IgnoreRule::directory, "此文件位于仓库根目录，不能忽略整个仓库。"},
      {"a\nb", IgnoreRule::file, "此文件名包含换行或控制字符，无法用单行 .gitignore 规则准确表达。"},
      {"a\rb", IgnoreRule::sameName, "此文件名包含换行或控制字符，无法用单行 .gitignore 规则准确表达。"},
      {"a\0b"s, IgnoreRule::file, "此文件名包含换行或控制字符，无法用单行 .gitignore 规则准确表达。"},
  };
  for (const Case& c : cases) {
    std::string got;
    // A refusal puts its text in the place of the rule, so one column of the table serves both
    // outcomes.
    try {
      got = GitService::ignorePattern(c.path, c.kind);
    } catch (const VellError& error) {
      got = error.description();
    }
    EXPECT_EQ(got, c.expected) << c.path;
  }
}

class IgnoreTest : public testing::Test {
 protected:
  IgnoreTest() {
    repo.commitFile("src/a.txt", "a\n");
    observed.newRuns();
  }
  std::string ignore(const std::string& path, IgnoreRule kind, std::stop_token token = {}) {
    return observed.service.ignore(repo.root(), path, kind, std::move(token));
  }
  std::string gitignore() { return repo.read(".gitignore"); }

  // repo has to stay above observed, which is built from it and destroyed before it.
  TempRepo repo;
  test::ObservedService observed{repo};
};

TEST_F(IgnoreTest, LineEndingsFollowTheFile) {
  struct Case {
    std::optional<std::string> before;  // absent: no .gitignore
    std::string after;
  };
  // A rule takes the line ending already in use, and an unfinished last line is closed first:
  // "x\r\ny" becomes x, y and the rule, each ending in CRLF. A missing and an empty file both get
  // LF.
  const Case cases[] = {
      {std::nullopt, "/src/a.txt\n"}, {"", "/src/a.txt\n"},       {"x\r\ny", "x\r\ny\r\n/src/a.txt\r\n"},
      {"x\ny", "x\ny\n/src/a.txt\n"}, {"x\n", "x\n/src/a.txt\n"},
  };
  for (const Case& c : cases) {
    repo.remove(".gitignore");
    if (c.before) repo.write(".gitignore", *c.before);
    EXPECT_EQ(ignore("src/a.txt", IgnoreRule::file), "/src/a.txt");
    EXPECT_EQ(gitignore(), c.after);
  }
  repo.remove(".gitignore");
  ::umask(022);
  // The file is created anew here, so its mode follows the umask set above: 0666 without the bits
  // of 022 is 0644.
  ignore("src/a.txt", IgnoreRule::file);
  struct stat status {};
  ASSERT_EQ(::stat(repo.path(".gitignore").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST_F(IgnoreTest, APresentEffectiveRuleWritesNothing) {
  // The rule stands on a line ending in CRLF and must be recognised without the carriage return.
  // The last line has no line end, and that stays so because nothing is written.
  repo.write(".gitignore", "*.txt\r\nother");
  EXPECT_EQ(ignore("src/b.txt", IgnoreRule::fileExtension), "*.txt");
  EXPECT_EQ(gitignore(), "*.txt\r\nother");
}

TEST_F(IgnoreTest, AnOverriddenRuleIsAppendedOnce) {
  // The last matching rule wins in git, so the first line is present but has no effect. The first
  // call appends the rule again; the second finds it effective and leaves the file alone.
  repo.write(".gitignore", "/src/a.txt\n!/src/a.txt\n");
  EXPECT_EQ(ignore("src/a.txt", IgnoreRule::file), "/src/a.txt");
  EXPECT_EQ(ignore("src/a.txt", IgnoreRule::file), "/src/a.txt");
  EXPECT_EQ(gitignore(), "/src/a.txt\n!/src/a.txt\n/src/a.txt\n");
  EXPECT_EQ(repo.git({"ls-files"}), "src/a.txt\n");  // the tracked file stays tracked
}

TEST_F(IgnoreTest, ReinclusionBelowKeepsTheLineAndSaysSo) {
  // Rules in a subdirectory override those of the root, so no line in the root .gitignore can win
  // against this one.
  repo.write("src/.gitignore", "!a.txt\n");
  EXPECT_EQ(vellErrorText([&] { ignore("src/a.txt", IgnoreRule::sameName); }),
            "规则已写入 .gitignore，但此路径仍被其他规则重新包含。请检查子目录中的 "
            ".gitignore，或选择忽略所在目录。文件仍保留在本地。");
  // The error does not undo the append: the rule stays and still applies to other files named
  // a.txt.
  EXPECT_EQ(gitignore(), "a.txt\n");
}

TEST_F(IgnoreTest, APathWithALeadingColonIsJudgedAsItself) {
  // git gives a leading colon in a pathspec a special meaning, so an unprotected :foo could be
  // judged as another path. The second call would then miss the rule and append it twice.
  repo.write(":foo", "x\n");
  EXPECT_EQ(ignore(":foo", IgnoreRule::file), "/:foo");
  EXPECT_EQ(ignore(":foo", IgnoreRule::file), "/:foo");
  EXPECT_EQ(gitignore(), "/:foo\n");
}

TEST_F(IgnoreTest, FilesThatAreNotSafeToEditAreRefused) {
  repo.write("target", "kept\n");
  // Following the link would change target, a file the user did not name. The open itself fails,
  // and the system's error text becomes part of the message.
  ASSERT_EQ(::symlink("target", repo.path(".gitignore").c_str()), 0);
  EXPECT_EQ(vellErrorText([&] { ignore("src/a.txt", IgnoreRule::file); }),
            "无法安全编辑 .gitignore：Too many levels of symbolic links");
  EXPECT_EQ(repo.read("target"), "kept\n");
  repo.remove(".gitignore");
  ASSERT_EQ(::mkdir(repo.path(".gitignore").c_str(), 0755), 0);
  EXPECT_EQ(vellErrorText([&] { ignore("src/a.txt", IgnoreRule::file); }), "无法安全编辑 .gitignore：Is a directory");
  repo.remove(".gitignore");
  // A FIFO is no open error like the two above, so it is refused by its file type. Nothing holds
  // its other end, so an open that waited for a partner would hang the test.
  ASSERT_EQ(::mkfifo(repo.path(".gitignore").c_str(), 0644), 0);
  EXPECT_EQ(vellErrorText([&] { ignore("src/a.txt", IgnoreRule::file); }), ".gitignore 不是普通文件，无法编辑。");
}

TEST_F(IgnoreTest, InvalidInputIsRefusedBeforeAnyGitRun) {
  EXPECT_EQ(vellErrorText([&] { ignore("../x", IgnoreRule::file); }), "文件路径无效。");
  EXPECT_EQ(vellErrorText([&] { ignore("notes", IgnoreRule::fileExtension); }), "此文件没有扩展名。");
  EXPECT_TRUE(observed.newRuns().empty());
}

TEST_F(IgnoreTest, ALockHeldElsewhereIsWaitedForOrCancelled) {
  repo.write(".gitignore", "");
  // A flock belongs to the open file description, so this separate open conflicts with the
  // service's own even within one process.
  const int held = ::open(repo.path(".gitignore").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  std::stop_source source;
  // The delay gives the call time to reach the wait, so the stop has to end a wait in progress.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    source.request_stop();
  });
  EXPECT_THROW(ignore("src/a.txt", IgnoreRule::file, source.get_token()), CancellationError);
  EXPECT_EQ(gitignore(), "");

  std::jthread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::flock(held, LOCK_UN);
  });
  EXPECT_EQ(ignore("src/a.txt", IgnoreRule::file), "/src/a.txt");  // the gate was given up: this one runs
  EXPECT_EQ(gitignore(), "/src/a.txt\n");
  // Joined before the descriptor is closed; otherwise the unlock could run on a closed or reused
  // number.
  releaser.join();
  ::close(held);
}

}  // namespace
}  // namespace vell
