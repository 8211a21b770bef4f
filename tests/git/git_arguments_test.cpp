// The argument builder, the pathspec form and the one log argument list: their exact words, and the
// pathspec form against real git.
#include "core/git/git_arguments.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/git/history.hpp"
#include "core/model/error.hpp"
#include "core/model/git_parser.hpp"
#include "tests/git/roots.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/git_shim.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

using test::GitShim;
using test::TempRepo;
using test::vellErrorText;
using Words = std::vector<std::string>;

// Each case pins where the separators go: the first value() puts --end-of-options before itself
// and later ones add none, while paths() adds "--" even for an empty list. That final "--" keeps
// git from reading a revision as a file name.
TEST(GitArgumentsTest, SeparatorsGoWhereTheyBelong) {
  struct Case {
    const char* name;
    std::function<GitArguments()> build;
    Words expected;
  };
  const Case cases[] = {
      {"fixed words only",
       [] {
         return GitArguments{"status", "-z"};
       },
       {"status", "-z"}},
      {"own revisions end before the paths",
       [] { return GitArguments{"rev-list"}.add("a..b").paths({}); },
       {"rev-list", "a..b", "--"}},
      {"paths after one --",
       [] {
         // After the separator, "-n" and even a second "--" are plain paths.
         return GitArguments{"add", "--all"}.paths({"-n", "a b", "--"});
       },
       {"add", "--all", "--", "-n", "a b", "--"}},
      {"a caller's value after --end-of-options",
       [] {
         return GitArguments{"rev-parse", "--verify"}.value("-x");
       },
       {"rev-parse", "--verify", "--end-of-options", "-x"}},
      {"one --end-of-options for several values",
       [] { return GitArguments{"merge-base"}.value("-a").value("b").paths({}); },
       {"merge-base", "--end-of-options", "-a", "b", "--"}},
      {"own words before values",
       [] {
         return GitArguments{"log"}.add(Words{"-n", "1"}).value("main").paths({"f"});
       },
       {"log", "-n", "1", "--end-of-options", "main", "--", "f"}},
      {"an unseparated value that does not begin with -",
       [] {
         // No --end-of-options protects this value, so a leading "-" has to be refused instead.
         // The second argument is the error text for that, as the check below the table shows.
         return GitArguments{"check-ref-format", "--branch"}.unseparatedValue("topic", "refused");
       },
       {"check-ref-format", "--branch", "topic"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.build().build(), c.expected) << c.name;

  EXPECT_EQ(vellErrorText([] { GitArguments{"checkout"}.unseparatedValue("-b", "引用名称无效，请刷新分支列表。"); }),
            "引用名称无效，请刷新分支列表。");
}

TEST(GitArgumentsTest, LogArgumentList) {
  struct Case {
    const char* name;
    detail::LogRead read;
    Words expected;
  };
  // Taken from the parser's own constant, so the test follows a change of the format and pins only
  // its place among the words.
  const std::string format(GitParser::commitFormat);
  // Optional parts leave no trace when unset: no --skip without a skip, no --topo-order with
  // gitDefault. A literal match adds its two switches before the format and the pattern itself
  // after it.
  const Case cases[] = {
      {"a history page",
       {.revisions = {"--all", "HEAD"}, .count = 51, .skip = 50},
       {"log", "--topo-order", "--skip=50", "-n", "51", "-z", format, "--all", "HEAD", "--"}},
      {"a literal search",
       {.revisions = {"refs/heads/main"}, .count = 7, .literalMatch = "--author=Ann"},
       {"log", "--topo-order", "-n", "7", "-z", "--regexp-ignore-case", "--fixed-strings", format, "--author=Ann",
        "refs/heads/main", "--"}},
      {"one commit in git's own order",
       {.revisions = {"abc"}, .count = 1, .order = detail::LogRead::Order::gitDefault},
       {"log", "-n", "1", "-z", format, "abc", "--"}},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::logArguments(c.read), c.expected) << c.name;
}

TEST(PathspecsOnInputTest, PathsGoToStandardInputNulEnded) {
  // The request starts with literal paths off to show that the call turns them on.
  const GitCommand command =
      withPathspecsOnInput(GitCommand{.arguments = {"add", "--all"}, .literalPaths = LiteralPaths::off}, {"a", "-b"});
  EXPECT_EQ(command.arguments, (Words{"add", "--all", "--pathspec-from-file=-", "--pathspec-file-nul"}));
  // The explicit length keeps the NUL bytes; without it the string would end after "a". Every
  // path, the last included, ends with NUL.
  EXPECT_EQ(command.input, std::string("a\0-b\0", 5));
  EXPECT_EQ(command.literalPaths, LiteralPaths::on);

  // An empty list is refused because `git add --all` without a path covers the whole worktree.
  EXPECT_EQ(vellErrorText([] {
              withPathspecsOnInput(GitCommand{.arguments = {"add", "--all"}}, {});
            }),
            "文件路径无效。");
  // A NUL inside a path would split it into two entries, "a" and "b".
  EXPECT_EQ(vellErrorText([] { withPathspecsOnInput(GitCommand{.arguments = {"add"}}, {std::string("a\0b", 3)}); }),
            "文件路径无效。");
}

TEST(PathspecsOnInputTest, GitStagesExactlyTheListedPathsLiterally) {
  TempRepo repo;
  repo.commitFile("base", "0\n");
  // "-n" could be read as an option and "*" as a pattern. If "*" were expanded, the unlisted
  // "other" and "x" would be staged too.
  for (const char* name : {"-n", "*", "a b", "other", "x"}) repo.write(name, "1\n");
  GitShim shim(repo.dir());
  const GitService service(shim.path());
  detail::command(test::asGiven(service, repo.root()),
                  withPathspecsOnInput(GitCommand{.arguments = {"add", "--all"}}, {"-n", "*", "a b"}));
  // Git lists the names in byte order, "*" before "-" before "a". The nine bytes are 2 + 3 + 4,
  // each name with its NUL.
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only", "-z"}), std::string("*\0-n\0a b\0", 9));
  ASSERT_EQ(shim.runs().size(), 1U);
  EXPECT_EQ(shim.runs()[0].arguments,
            (Words{"--literal-pathspecs", "--no-optional-locks", "-c", "core.fsmonitor=false", "-c",
                   "log.showSignature=false", "-c", "diff.autoRefreshIndex=false", "-C", repo.root(), "add", "--all",
                   "--pathspec-from-file=-", "--pathspec-file-nul"}));
}

}  // namespace
}  // namespace vell
