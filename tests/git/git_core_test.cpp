// The command core: the argument prefix, the failure rule, line(), repository roots, HEAD, the
// stale-state check and worktreeRevision, against real git and, for git's odd answers, the shim.
#include "core/git/git_core.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <type_traits>

#include "core/model/error.hpp"
#include "core/platform/paths.hpp"
#include "tests/git/roots.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/git_shim.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

using test::GitShim;
using test::TempRepo;
using test::vellErrorText;

// Returned by value: where a test calls commandLine() directly on the result, the service lives
// only to the end of that full expression.
GitService realService() { return GitService(std::string(test::kRealGit)); }

CommandResult result(std::int32_t status, std::string output, std::string error) {
  return CommandResult{.status = status, .output = std::move(output), .error = std::move(error)};
}

// An operation reaches git only through a checked root: the runs take no plain path, and nothing but
// the root check (or uncheckedRoot, which says so) makes a checked root.
template <class Root>
concept RunsGitIn = requires(const Root& root, const GitCommand& request, const WorkingState& state) {
  detail::command(root, request);
  detail::line(root, {"status"}, accept::success);
  detail::rawLine(root, {"status"}, accept::success);
  detail::head(root);
  detail::workingState(root);
  detail::requireIdle(root, state);
  detail::currentOperation(root);
};
// This positive check gives the negative ones their meaning: if a signature changed and the
// concept failed for every type, they would still hold, but this line would not compile.
static_assert(RunsGitIn<detail::CheckedRoot>);
static_assert(!RunsGitIn<std::string>);
static_assert(!RunsGitIn<const char*>);
static_assert(!RunsGitIn<GitService>);
// The trait looks from outside the class, so a constructor that exists but is not public also
// counts as absent. The next assertion uses that for the full argument list.
static_assert(!std::is_constructible_v<detail::CheckedRoot, std::string>);
static_assert(
    !std::is_constructible_v<detail::CheckedRoot, const GitCommandLine&, std::string, std::string, std::stop_token>);

// These are git's global options, which must stand before the subcommand. The root follows -C as
// one word, so its space needs no quoting.
TEST(GitArgumentsTest, PrefixThenOperationArguments) {
  EXPECT_EQ(GitCommandLine::arguments(LiteralPaths::on, "/r o/t", {"status", "-z"}),
            (std::vector<std::string>{"--literal-pathspecs", "--no-optional-locks", "-c", "core.fsmonitor=false", "-c",
                                      "log.showSignature=false", "-c", "diff.autoRefreshIndex=false", "-C", "/r o/t",
                                      "status", "-z"}));
  // Off is passed as an explicit option instead of being left out, so a GIT_LITERAL_PATHSPECS in
  // the environment does not decide. With no operation arguments the prefix stands alone.
  EXPECT_EQ(
      GitCommandLine::arguments(LiteralPaths::off, "/root", {}),
      (std::vector<std::string>{"--no-literal-pathspecs", "--no-optional-locks", "-c", "core.fsmonitor=false", "-c",
                                "log.showSignature=false", "-c", "diff.autoRefreshIndex=false", "-C", "/root"}));
}

TEST(AcceptedStatusesTest, HoldsUpToFourStatuses) {
  constexpr AcceptedStatuses four{0, 1, 128, -1};
  // Evaluated by the compiler, which also shows that the set can be used in constant expressions.
  // -1 is an ordinary member here.
  static_assert(four.contains(-1) && four.contains(128) && !four.contains(2));
  static_assert(accept::keyUnset.contains(1) && !accept::keyUnset.contains(128));
  static_assert(accept::noSuchRef.contains(128) && !accept::success.contains(1));
  // A fifth status throws at run time; in a constexpr object the same list would not compile. The
  // outer parentheses keep the macro from splitting at the commas.
  EXPECT_THROW((AcceptedStatuses{0, 1, 2, 3, 4}), std::length_error);
}

// The message comes from the error stream, from the output only if the error stream is empty, and
// otherwise from a general text with the status. The chosen text is repaired to valid UTF-8, cut
// to 5000 characters and then trimmed.
TEST(FailureMessageTest, Rule) {
  struct Case {
    const char* name;
    CommandResult result;
    std::string expected;
  };
  const std::string e = "e\xCC\x81";  // "e" and a combining acute accent: one character, three bytes
  std::string longText;
  // 5001 characters in 15003 bytes, of which 5000 characters must remain. Counting code points
  // instead would keep only 2500 of them, since each has two.
  for (int i = 0; i < 5001; ++i) longText += e;
  std::string cutExpected;
  for (int i = 0; i < 5000; ++i) cutExpected += e;
  // White space alone in the error stream still counts as present: the output "out" is not used
  // and the general text appears. In the case "cut before trimming", 4999 letters and " b" make
  // 5001 characters; the cut drops "b" and the trim then drops the space. The other order would
  // leave that space at the end.
  const Case cases[] = {
      {"error trimmed", result(1, "out", "  fatal: boom \r\n\n"), "fatal: boom"},
      {"both empty", result(128, "", ""), "Git 操作失败（128）。"},
      {"error only white space", result(3, "out", " \n\t\u3000"), "Git 操作失败（3）。"},
      {"output when error empty", result(2, "\n from output \n", ""), "from output"},
      {"output only white space", result(5, " \n", ""), "Git 操作失败（5）。"},
      {"negative status", result(-1, "", ""), "Git 操作失败（-1）。"},
      {"cut to 5000 characters", result(1, "", longText), cutExpected},
      {"cut before trimming", result(1, "", std::string(4999, 'a') + " b"), std::string(4999, 'a')},
      {"invalid bytes repaired", result(1, "", "bad \xFF byte"), "bad \uFFFD byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(GitCommandLine::failureMessage(c.result), c.expected) << c.name;
}

TEST(CommandTest, RunsGitWithThePrefixInTheRoot) {
  TempRepo repo;
  GitShim shim(repo.dir());
  const GitService service(shim.path());
  const auto output =
      detail::command(test::asGiven(service, repo.root()), GitCommand{.arguments = {"hash-object", "--stdin"},
                                                                      .input = "hello\n",
                                                                      .literalPaths = LiteralPaths::off,
                                                                      .environment = {{"GIT_TEST_MARK", "1"}}});
  // The blob id of "hello\n", so the input reached git byte for byte, with nothing added or lost.
  EXPECT_EQ(output.text(), "ce013625030ba8dba906f756967f9e9ca394464a\n");
  const auto runs = shim.runs();
  ASSERT_EQ(runs.size(), 1U);
  // The recorded words begin after the program name and show the whole prefix, with the "no" form
  // because the request turned literal paths off.
  EXPECT_EQ(runs[0].arguments,
            (std::vector<std::string>{"--no-literal-pathspecs", "--no-optional-locks", "-c", "core.fsmonitor=false",
                                      "-c", "log.showSignature=false", "-c", "diff.autoRefreshIndex=false", "-C",
                                      repo.root(), "hash-object", "--stdin"}));
  EXPECT_EQ(runs[0].input, "hello\n");
  EXPECT_EQ(runs[0].environment.at("GIT_TEST_MARK"), "1");
}

TEST(CommandTest, AcceptedStatusesAndRealFailures) {
  TempRepo repo;
  const GitService service = realService();
  // An accepted status comes back in the result instead of throwing, so the caller has to look at
  // it. The same request without the list fails below with git's own message.
  const auto accepted =
      detail::command(test::asGiven(service, repo.root()),
                      GitCommand{.arguments = {"rev-parse", "--verify", "nope"}, .accepted = {0, 128}});
  EXPECT_EQ(accepted.status, 128);
  EXPECT_EQ(vellErrorText([&] {
              detail::command(test::asGiven(service, repo.root()),
                              GitCommand{.arguments = {"rev-parse", "--verify", "nope"}});
            }),
            "fatal: Needed a single revision");
}

TEST(CommandTest, FailureOfAFakeGitUsesItsStreams) {
  TempRepo repo;
  GitShim shim(repo.dir());
  // Occurrences count the runs that match the pattern, so the order of the four calls below
  // matters. The first cue fills both streams to show that the error stream wins, the second fills
  // neither, and the third only the output.
  shim.cue({.pattern = "status", .occurrence = 1, .status = 1, .output = "ignored", .error = "\n  fatal: odd \n"});
  shim.cue({.pattern = "status", .occurrence = 2, .status = 128});
  shim.cue({.pattern = "status", .occurrence = 3, .status = 7, .output = "from output\n"});
  const GitService service(shim.path());
  const auto run = [&] { detail::command(test::asGiven(service, repo.root()), GitCommand{.arguments = {"status"}}); };
  EXPECT_EQ(vellErrorText(run), "fatal: odd");
  EXPECT_EQ(vellErrorText(run), "Git 操作失败（128）。");
  EXPECT_EQ(vellErrorText(run), "from output");
  EXPECT_EQ(vellErrorText(run), "<no error>");  // the fourth run is the real git
}

// A git ended by a signal is reported like a failed exit, with 128 plus the signal number: 137 is
// 128 + 9, SIGKILL. It wrote nothing, so the general text is used.
TEST(CommandTest, KilledGitFailsWithItsSignalStatus) {
  TempRepo repo;
  GitShim shim(repo.dir());
  shim.cue({.pattern = "status", .action = GitShim::Action::killBefore});
  const GitService service(shim.path());
  EXPECT_EQ(
      vellErrorText([&] { detail::command(test::asGiven(service, repo.root()), GitCommand{.arguments = {"status"}}); }),
      "Git 操作失败（137）。");
}

TEST(LineTest, DropsExactlyOneFinalLineFeed) {
  TempRepo repo;
  GitShim shim(repo.dir());
  // The words "one" to "four" are no git commands; the cues answer for them. Of two line feeds
  // only the last is dropped, and a carriage return before it stays.
  shim.cue({.pattern = "one", .status = 0, .output = "abc\n\n"});
  shim.cue({.pattern = "two", .status = 0, .output = "abc\r\n"});
  // 0xC3 opens a two-byte sequence, but "(" cannot continue it, so only the first byte is replaced
  // and "(" is kept.
  shim.cue({.pattern = "three", .status = 0, .output = "\xC3(\n"});
  shim.cue({.pattern = "four", .occurrence = 1, .status = 3, .output = "x"});
  shim.cue({.pattern = "four", .occurrence = 2, .status = 3, .output = "x"});
  const GitService service(shim.path());
  EXPECT_EQ(detail::line(test::asGiven(service, repo.root()), {"one"}, {0}), "abc\n");
  EXPECT_EQ(detail::line(test::asGiven(service, repo.root()), {"two"}, {0}), "abc\r");
  EXPECT_EQ(detail::line(test::asGiven(service, repo.root()), {"three"}, {0}), "\uFFFD(");
  // Status 3 is a normal answer when the caller accepts it. The next call gets the same answer
  // with only 0 accepted and throws, using the output as its message because the error stream is
  // empty.
  EXPECT_EQ(detail::line(test::asGiven(service, repo.root()), {"four"}, {3}), "x");
  EXPECT_EQ(vellErrorText([&] { detail::line(test::asGiven(service, repo.root()), {"four"}, {0}); }), "x");
  EXPECT_EQ(shim.runs()[0].arguments,
            (std::vector<std::string>{"--literal-pathspecs", "--no-optional-locks", "-c", "core.fsmonitor=false", "-c",
                                      "log.showSignature=false", "-c", "diff.autoRefreshIndex=false", "-C", repo.root(),
                                      "one"}));
}

TEST(RepositoryTest, RootsSubdirectoriesAndLinks) {
  TempRepo repo;
  repo.write("sub/dir/file", "x");
  // The link lies beside the repository, not in it, so a result equal to repo.root() shows that
  // links are resolved.
  const std::string link = repo.dir().path("link");
  std::filesystem::create_directory_symlink(repo.root(), link);
  const GitService service = realService();

  EXPECT_EQ(detail::repository(service.commandLine(), repo.root(), RootRequirement::exactRoot, {}), repo.root());
  // insideWorktree accepts a directory below the root and returns the root; exactRoot refuses the
  // same directory further down.
  EXPECT_EQ(detail::repository(service.commandLine(), repo.path("sub/dir"), RootRequirement::insideWorktree, {}),
            repo.root());
  EXPECT_EQ(detail::repository(service.commandLine(), repo.root() + "/sub/../sub/./dir/",
                               RootRequirement::insideWorktree, {}),
            repo.root());
  // The error names the cleaned path: the doubled and the trailing slash are gone.
  EXPECT_EQ(vellErrorText([&] {
              detail::repository(service.commandLine(), repo.root() + "/sub//dir/", RootRequirement::exactRoot, {});
            }),
            "此位置不是 Git 仓库或工作树的根目录：" + repo.path("sub/dir"));
  EXPECT_EQ(detail::repository(service.commandLine(), link, RootRequirement::exactRoot, {}), repo.root());
  EXPECT_EQ(detail::repository(service.commandLine(), link + "/sub", RootRequirement::insideWorktree, {}), repo.root());
}

// A linked worktree shares the repository of the main one but has its own top level, so it passes
// as an exact root and does not lead back to repo.
TEST(RepositoryTest, LinkedWorktreeIsItsOwnRoot) {
  TempRepo repo;
  repo.commit("first");
  const TempRepo linked = repo.addWorktree("linked", "feature");
  EXPECT_EQ(detail::repository(realService().commandLine(), linked.root(), RootRequirement::exactRoot, {}),
            linked.root());
}

TEST(RepositoryTest, BareAndNonRepositories) {
  TempRepo repo;
  repo.commit("first");
  const std::string bare = repo.bareClone("bare.git");
  // A ".git" file that points nowhere: git gives up here instead of searching the parent directories
  // (which, for a temporary folder inside a checkout, would find that checkout).
  const std::string plain = repo.dir().write("plain/.git", "gitdir: " + repo.dir().path("plain/missing") + "\n");
  const GitService service = realService();
  // insideWorktree is the weaker demand, so these failures are not about being the exact root. A
  // bare repository and the inside of .git get the same answer, because neither is in a work tree.
  EXPECT_EQ(
      vellErrorText([&] { detail::repository(service.commandLine(), bare, RootRequirement::insideWorktree, {}); }),
      "fatal: this operation must be run in a work tree");
  EXPECT_EQ(vellErrorText([&] {
              detail::repository(service.commandLine(), repo.path(".git"), RootRequirement::insideWorktree, {});
            }),
            "fatal: this operation must be run in a work tree");
  // Git's message names the target of the "gitdir:" line, not the folder that was asked about.
  EXPECT_EQ(vellErrorText([&] {
              detail::repository(service.commandLine(), repo.dir().path("plain"), RootRequirement::insideWorktree, {});
            }),
            "fatal: not a git repository: " + repo.dir().path("plain/missing"));
}

TEST(RepositoryTest, AMissingPathNamesTheDirectoryNotGit) {
  TempRepo repo;
  const std::string missing = repo.path("gone/away");
  // This failure is a std::system_error, so it is caught by that type. ENOENT alone would also fit
  // a git program that cannot be found, so the text has to name the directory.
  try {
    detail::repository(realService().commandLine(), missing, RootRequirement::insideWorktree, {});
    // Without this line a call that returned normally would let the test pass.
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), ENOENT);
    EXPECT_STREQ(error.what(), ("working directory '" + missing + "': No such file or directory").c_str());
  }
}

TEST(RepositoryTest, EmptyTopLevelIsRefused) {
  TempRepo repo;
  GitShim shim(repo.dir());
  // Dropping the line feed leaves an empty string although git reported success. It must be
  // refused here, since an empty path names no directory to work in.
  shim.cue({.pattern = "--show-toplevel", .status = 0, .output = "\n"});
  EXPECT_EQ(vellErrorText([&] {
              detail::repository(GitService(shim.path()).commandLine(), repo.root(), RootRequirement::insideWorktree,
                                 {});
            }),
            "请选择普通 Git 仓库或工作树。");
}

// The two fields vary independently: an unborn branch has a name and an empty id, a detached HEAD
// an id and no name, and a normal checkout has both.
TEST(HeadTest, UnbornDetachedAndBranch) {
  TempRepo repo;
  const GitService service = realService();
  auto head = detail::head(test::asGiven(service, repo.root()));
  EXPECT_EQ(head.objectId, "");
  EXPECT_EQ(head.branch, "main");

  const std::string first = repo.commit("first");
  head = detail::head(test::asGiven(service, repo.root()));
  EXPECT_EQ(head.objectId, first);
  EXPECT_EQ(head.branch, "main");

  repo.git({"switch", "-q", "--detach"});
  head = detail::head(test::asGiven(service, repo.root()));
  EXPECT_EQ(head.objectId, first);
  EXPECT_EQ(head.branch, std::nullopt);
}

// With neither a branch name nor a commit there is no state to report, so head() throws instead of
// returning two empty fields. The commit on main does not help, since HEAD no longer leads to it.
TEST(HeadTest, NeitherBranchNorCommit) {
  TempRepo repo;
  repo.commit("first");
  // HEAD names a symbolic ref outside refs/heads that does not exist.
  repo.git({"symbolic-ref", "HEAD", "refs/tags/none"});
  EXPECT_EQ(vellErrorText([&] { detail::head(test::asGiven(realService(), repo.root())); }),
            "无法读取当前工作树的 HEAD。");
}

TEST(ValidateTest, RootAndExpectedHead) {
  TempRepo repo;
  repo.write("sub/file", "x");
  const std::string link = repo.dir().path("link");
  std::filesystem::create_directory_symlink(repo.root(), link);
  const GitService service = realService();

  // An empty expected id means "no commit yet", while std::nullopt leaves HEAD unchecked. The
  // first commit below therefore makes the empty id stale.
  EXPECT_EQ(vellErrorText([&] { detail::validate(service.commandLine(), repo.root(), "", {}); }), "<no error>");
  EXPECT_EQ(vellErrorText([&] { detail::validate(service.commandLine(), link, std::nullopt, {}); }), "<no error>");
  // The directory lies in the repository but is not its top level. validate() reports that as a
  // changed worktree, not with the text repository() uses.
  EXPECT_EQ(vellErrorText([&] { detail::validate(service.commandLine(), repo.path("sub"), std::nullopt, {}); }),
            "工作树目录已经变化，请重新打开仓库。");

  const std::string first = repo.commit("first");
  EXPECT_EQ(vellErrorText([&] { detail::validate(service.commandLine(), repo.root(), "", {}); }),
            "HEAD 已被其他操作修改，请刷新后重试。");
  EXPECT_EQ(vellErrorText([&] { detail::validate(service.commandLine(), repo.root(), first, {}); }), "<no error>");
  repo.commit("second");
  EXPECT_EQ(vellErrorText([&] { detail::validate(service.commandLine(), repo.root(), first, {}); }),
            "HEAD 已被其他操作修改，请刷新后重试。");
}

TEST(ValidateTest, TildeIsNotExpanded) {
  // A repository below the home directory, named through "~": repository() finds it, but the root as
  // given is not that path.
  const std::string home = homeDirectory();
  // mkdtemp replaces the six X in place, so it needs a writable buffer, and the name is valid only
  // after the call.
  std::string pattern = home + "/vell-validate-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::string directory = pattern;
  // Removes the directory on every way out of the test, exceptions included. It is created only
  // after mkdtemp succeeded, so it does not run on the unfilled pattern.
  struct Cleanup {
    std::string path;
    ~Cleanup() { std::filesystem::remove_all(path); }
  } cleanup{directory};
  TempRepo fixture;  // only for its hermetic git
  fixture.git({"init", "-q", directory});
  // With the home directory "/home/u" this gives "~/vell-validate-" and the six characters chosen
  // by mkdtemp.
  const std::string tilde = "~" + directory.substr(home.size());
  const GitService service = realService();
  // The expected path is resolved as well, because the home directory itself may be reached
  // through a link.
  EXPECT_EQ(detail::repository(service.commandLine(), tilde, RootRequirement::exactRoot, {}), resolvePath(directory));
  EXPECT_EQ(vellErrorText([&] { detail::validate(service.commandLine(), tilde, std::nullopt, {}); }),
            "工作树目录已经变化，请重新打开仓库。");
}

TEST(CheckedRootTest, CarriesTheRootTheTopLevelAndTheToken) {
  TempRepo repo;
  const std::string first = repo.commit("first");
  const std::string link = repo.dir().path("link");
  std::filesystem::create_directory_symlink(repo.root(), link);
  const GitService service = realService();
  std::stop_source stop;
  // Validated through the link: given() keeps the caller's spelling, while topLevel() is the
  // resolved root that git reported.
  const detail::CheckedRoot root = detail::validate(service.commandLine(), link, first, stop.get_token());
  EXPECT_EQ(root.given(), link);
  EXPECT_EQ(root.topLevel(), repo.root());
  // This overload takes a root that was checked before and compares HEAD again, so a commit made
  // since then is noticed.
  EXPECT_EQ(vellErrorText([&] { detail::validate(root, first); }), "<no error>");
  repo.commit("second");
  EXPECT_EQ(vellErrorText([&] { detail::validate(root, first); }), "HEAD 已被其他操作修改，请刷新后重试。");

  // Once the operation is stopped, only the unstoppable copy still reaches git.
  stop.request_stop();
  EXPECT_THROW(detail::head(root), CancellationError);
  EXPECT_EQ(detail::head(root.unstoppable()).branch, "main");

  // Nothing is resolved or compared here: both paths are the text as given, down to the trailing
  // slash.
  const detail::CheckedRoot given = detail::uncheckedRoot(service.commandLine(), link + "/", {});
  EXPECT_EQ(given.given(), link + "/");
  EXPECT_EQ(given.topLevel(), link + "/");
}

TEST(WorktreeRevisionTest, RootBranchAndHead) {
  TempRepo repo;
  const std::string first = repo.commit("first");
  GitService service = realService();
  // Root, branch and head come from one call, and the root must be the exact top level: the
  // subdirectory below is refused.
  const auto revision = service.worktreeRevision(repo.root());
  EXPECT_EQ(revision.root, repo.root());
  EXPECT_EQ(revision.branch, "main");
  EXPECT_EQ(revision.head, first);

  repo.write("sub/file", "x");
  EXPECT_EQ(vellErrorText([&] { service.worktreeRevision(repo.path("sub")); }),
            "此位置不是 Git 仓库或工作树的根目录：" + repo.path("sub"));
  // The gate was released after the failure.
  EXPECT_EQ(service.worktreeRevision(repo.root()).head, first);
}

TEST(WorktreeRevisionTest, CancelledBeforeAnyGitRun) {
  TempRepo repo;
  GitShim shim(repo.dir());
  GitService service(shim.path());
  std::stop_source stop;
  // The stop is requested before the call, so the exception has to come before the first process
  // starts. The empty record of the shim proves that; the exception alone would not.
  stop.request_stop();
  EXPECT_THROW(service.worktreeRevision(repo.root(), stop.get_token()), CancellationError);
  EXPECT_TRUE(shim.runs().empty());
}

}  // namespace
}  // namespace vell
