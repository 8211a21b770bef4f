/*
 * Checks GitService::diff for entries of the working tree. Untracked entries are read from disk
 * and described without running git, while tracked ones become a git diff of either the index or
 * the working tree, chosen by the last argument. The helpers untracked and entry build the
 * FileChange whose two status letters select the path taken. Failures appear either as a platform
 * error code or as a message text, depending on whether the file or the path itself is at fault.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/git/git_service.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/git_shim.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

using namespace std::string_literals;
using test::GitShim;
using test::systemErrorOf;
using test::TempRepo;
using test::vellErrorText;

// The largest size that is still shown: a file of exactly this many bytes is printed, one byte
// more gives the size notice.
constexpr std::size_t kTwoMiB = 2'097'152;

FileChange untracked(std::string path) {
  return FileChange{.path = std::move(path), .originalPath = std::nullopt, .index = U'?', .working = U'?'};
}

// The first letter describes the staged side and the second the unstaged side; a space means no
// change there.
FileChange entry(std::string path, char32_t index, char32_t working, std::optional<std::string> from = std::nullopt) {
  return FileChange{.path = std::move(path), .originalPath = std::move(from), .index = index, .working = working};
}

TEST(DiffTest, ShowsUntrackedFilesByTheirKind) {
  TempRepo repo;
  std::string exact(kTwoMiB, 'x');
  exact.back() = '\n';
  repo.write("exact", exact);
  repo.write("over", std::string(kTwoMiB + 1, 'x'));
  repo.write("empty", "");
  repo.write("nul", "text\0more"s);
  // This file has no NUL, but E9 before a newline is not valid UTF-8, and that alone makes it
  // count as binary.
  repo.write("latin1", "caf\xE9\n");
  repo.write("text", "h\xC3\xA9llo\n");
  // The target does not exist, so following the link would fail; the expected text comes from the
  // link itself.
  std::filesystem::create_symlink("../../outside/missing-target", repo.path("link"));
  GitShim shim(repo.dir());
  GitService service(shim.path());

  struct Case {
    const char* path;
    std::string shown;
  };
  const Case cases[] = {
      {"exact", "未跟踪文件：exact\n" + exact},
      {"over", "文件超过 2 MB，请在外部编辑器中查看。"},
      {"empty", "未跟踪文件：empty\n"},
      {"nul", "二进制文件，无法显示文本差异。"},
      {"latin1", "二进制文件，无法显示文本差异。"},
      {"text", "未跟踪文件：text\nh\xC3\xA9llo\n"},
      {"link", "符号链接 → ../../outside/missing-target"},
  };
  for (const Case& c : cases) {
    // An untracked file has no staged side, so both values of the flag must give the same text.
    for (const bool staged : {false, true}) {
      EXPECT_EQ(service.diff(repo.root(), untracked(c.path), staged), c.shown) << c.path;
    }
  }
  EXPECT_TRUE(shim.runs().empty());
}

TEST(DiffTest, UntrackedItemsThatCannotBeShownFailWithThePlatformError) {
  TempRepo repo;
  repo.commitFile("tracked", "1\n");
  // A nested repository is listed as "sub/": a directory.
  repo.git({"init", "-q", "sub"});
  repo.write("sub/inner", "1\n");
  repo.git({"-C", "sub", "add", "inner"});
  repo.git({"-C", "sub", "commit", "-q", "-m", "inner"});
  // Makes sure git really lists the nested repository as one directory entry before that form is
  // used as input.
  ASSERT_EQ(repo.git({"status", "--porcelain"}), "?? sub/\n");
  ASSERT_EQ(::mkfifo(repo.path("fifo").c_str(), 0600), 0);
  GitService service{std::string(test::kRealGit)};

  EXPECT_EQ(systemErrorOf([&] { service.diff(repo.root(), untracked("sub/"), false); }), EISDIR);
  EXPECT_EQ(systemErrorOf([&] { service.diff(repo.root(), untracked("vanished"), false); }), ENOENT);
  // A FIFO is never opened in a way that waits for a writer.
  const auto start = std::chrono::steady_clock::now();
  // Opening a FIFO for reading normally blocks until a writer appears, so this has to fail at once
  // as an invalid kind of file.
  EXPECT_EQ(systemErrorOf([&] { service.diff(repo.root(), untracked("fifo"), false); }), EINVAL);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  // Paths that climb out of the root or are absolute are refused by their form, for untracked and
  // tracked entries alike.
  EXPECT_EQ(vellErrorText([&] { service.diff(repo.root(), untracked("../outside"), false); }), "文件路径无效。");
  EXPECT_EQ(vellErrorText([&] { service.diff(repo.root(), entry("/tracked", U' ', U'M'), false); }), "文件路径无效。");
}

TEST(DiffTest, TrackedEntriesAskGitForOneSide) {
  TempRepo repo;
  repo.write("a*", "1\n");
  repo.write("ab", "1\n");
  repo.write("old", "one\ntwo\nthree\nfour\n");
  repo.commit();
  // Both files change, so a path read as a pattern would bring ab into the diff of a* and be
  // noticed.
  repo.write("a*", "2\n");
  repo.write("ab", "2\n");
  repo.git({"mv", "old", "new"});
  GitShim shim(repo.dir());
  GitService service(shim.path());

  const std::string unstaged = service.diff(repo.root(), entry("a*", U' ', U'M'), false);
  EXPECT_NE(unstaged.find("+2"), std::string::npos);
  EXPECT_EQ(unstaged.find("ab"), std::string::npos);  // the glob matched only its own name
  // The change to a* is not staged, so the staged side is an empty text and not an error.
  EXPECT_EQ(service.diff(repo.root(), entry("a*", U' ', U'M'), true), "");

  const std::string renamed = service.diff(repo.root(), entry("new", U'R', U' ', "old"), true);
  EXPECT_NE(renamed.find("rename from old\nrename to new\n"), std::string::npos) << renamed;
  const auto runs = shim.runs();
  ASSERT_EQ(runs.size(), 3U);
  // The arguments hold the full command, including the options in front of the subcommand that
  // line() leaves out. They keep git from taking optional locks and from letting the user's
  // settings alter the run.
  EXPECT_EQ(runs[0].arguments,
            (std::vector<std::string>{"--literal-pathspecs", "--no-optional-locks", "-c", "core.fsmonitor=false", "-c",
                                      "log.showSignature=false", "-c", "diff.autoRefreshIndex=false", "-C", repo.root(),
                                      "diff", "--no-color", "--no-ext-diff", "--no-textconv", "--", "a*"}));
  // The staged side adds --cached, and a rename passes the new path and then the old one, without
  // which git would report a plain addition.
  EXPECT_EQ(runs[2].line(), "diff --no-color --no-ext-diff --no-textconv --cached -- new old");
}

}  // namespace
}  // namespace vell
