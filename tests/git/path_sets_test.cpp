// The private path sets and the reset-protection mark, the service's options, the cancellable lock of
// core/git, and the shim cues that their failure cases use.
#include "core/git/path_sets.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "core/git/file_locking.hpp"
#include "core/git/git_core.hpp"
#include "core/model/error.hpp"
#include "core/platform/files.hpp"
#include "core/platform/trash.hpp"
#include "core/platform/volume.hpp"
#include "core/process/process_runner.hpp"
#include "tests/git/roots.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/git_shim.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

using namespace std::chrono_literals;
using test::GitShim;
using test::TempRepo;
using test::vellErrorText;

// A file that cannot be opened gives an empty string instead of an error, which suits a caller
// that polls a file while git is replacing it.
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The service runs git through the shim, so tests can check the logged runs and make a chosen run
// fail by a cue. The members build on each other, the shim on the repository's directory and the
// service on the shim's path, so their order matters.
class PathSetsTest : public testing::Test {
 protected:
  // Takes the working state first and hands it on, since the untracked names come from that
  // capture and the ignored ones from a separate listing.
  [[nodiscard]] std::vector<std::string> untrackedAndIgnored() const {
    const detail::CheckedRoot root = test::checked(service, repo.root());
    return detail::untrackedAndIgnoredPaths(root, detail::workingState(root));
  }
  // Reads the key past the service. A key that is not set gives an empty string, because the exit
  // status is not looked at.
  [[nodiscard]] std::string mark(const std::string& branch) const {
    return repo.run({"config", "--local", "--get", "branch." + branch + ".vellFetchOnly"}).output;
  }

  const TempRepo repo;
  const GitShim shim{repo.dir()};
  GitService service{shim.path()};
};

TEST_F(PathSetsTest, NothingUntrackedOrIgnoredGivesAnEmptyList) {
  repo.commitFile(".gitignore", "*.o\n");
  EXPECT_TRUE(untrackedAndIgnored().empty());
}

TEST_F(PathSetsTest, UntrackedThenIgnoredFilesEachOnItsOwnAndUnquoted) {
  repo.commitFile(".gitignore", "build/\n*.o\n");
  // Covers a space, a quote and non-ASCII bytes, which git would escape in its usual output. Files
  // in the untracked new/ and the ignored build/ must appear one by one and not as their
  // directory.
  for (const char* path :
       {"new/x y.txt", "new/\xc3\xa9\"q\".txt", "z.txt", "build/a.bin", "build/sub/b c.bin", "top.o"}) {
    repo.write(path, "x");
  }
  const auto paths = untrackedAndIgnored();
  // The capture lists untracked files sorted by git; ls-files lists the ignored ones in its own order.
  EXPECT_EQ(paths, (std::vector<std::string>{"new/x y.txt", "new/\xc3\xa9\"q\".txt", "z.txt", "build/a.bin",
                                             "build/sub/b c.bin", "top.o"}));
  const auto runs = shim.runs();
  EXPECT_EQ(runs.back().line(), "ls-files --others --ignored --exclude-standard -z");
  // Without this switch git would read characters such as * in a path as a pattern.
  EXPECT_EQ(runs.back().arguments[0], "--literal-pathspecs");
}

TEST_F(PathSetsTest, AMalformedCaptureOrAFailingListingFails) {
  const detail::CheckedRoot root = test::checked(service, repo.root());
  WorkingState state = detail::workingState(root);
  state.status = std::string("?? x\0bad", 9);
  EXPECT_EQ(vellErrorText([&] { detail::untrackedAndIgnoredPaths(root, state); }), "无法解析 Git 文件状态。");
  // An empty status parses as nothing untracked, so the error below can come from the ls-files run
  // alone.
  state.status.clear();
  shim.cue({.pattern = "ls-files --others", .status = 128, .error = "fatal: index file corrupt\n"});
  EXPECT_EQ(vellErrorText([&] { detail::untrackedAndIgnoredPaths(root, state); }), "fatal: index file corrupt");
}

TEST_F(PathSetsTest, TreePathsNameFilesAndSubmodulesNotDirectories) {
  repo.write("a/b.txt", "b");
  repo.write("c d.txt", "c");
  // Kept to show that a tree is read as of the commit given: this one lacks mod, which HEAD has.
  const std::string first = repo.commit();
  // A submodule entry: a gitlink in the index, committed without "add -A", which would drop it.
  repo.git({"update-index", "--add", "--cacheinfo", "160000," + std::string(40, '1') + ",mod"});
  repo.git({"commit", "-q", "-m", "with a submodule entry"});

  const detail::CheckedRoot root = test::checked(service, repo.root());
  EXPECT_EQ(detail::treePaths(root, first), (std::set<std::string>{"a/b.txt", "c d.txt"}));
  EXPECT_EQ(detail::treePaths(root, "HEAD"), (std::set<std::string>{"a/b.txt", "c d.txt", "mod"}));
  EXPECT_EQ(shim.runs().back().line(), "ls-tree -r --name-only -z --end-of-options HEAD");
  // An unknown object fails with git's message instead of giving an empty set, which a caller
  // could take for an empty tree.
  EXPECT_EQ(vellErrorText([&] { detail::treePaths(root, "0123456789abcdef"); }),
            "fatal: Not a valid object name 0123456789abcdef");
  // --end-of-options makes git take this as the name of a tree, so it fails as unknown and does
  // not act as an option.
  EXPECT_EQ(vellErrorText([&] { detail::treePaths(root, "--full-tree"); }),
            "fatal: Not a valid object name --full-tree");
}

TEST_F(PathSetsTest, TheMarkIsWrittenForTheBranchAsGiven) {
  repo.commitFile("a", "a");
  // The slash in the branch name goes into the key unchanged, and the reading above finds it under
  // the same name.
  detail::rememberManualReset(test::checked(service, repo.root()), "feature/x");
  EXPECT_EQ(mark("feature/x"), "true\n");
  EXPECT_EQ(shim.runs().back().line(), "config --local branch.feature/x.vellFetchOnly true");
}

// Writing the mark is best effort: a held lock, a cancelled token and a git that cannot be started
// all return without an exception. A caller therefore cannot tell from the call whether the mark
// was written.
TEST_F(PathSetsTest, AFailedMarkReturnsNormallyAndLeavesTheKeyAndTheLockAlone) {
  repo.commitFile("a", "a");
  const std::string lock = repo.path(".git/config.lock");
  // git creates config.lock to change the configuration and gives up when the file exists. The
  // unchanged text afterwards shows that a lock held by someone else is neither removed nor
  // overwritten.
  test::writeFile(lock, "held by the test");
  detail::rememberManualReset(test::checked(service, repo.root()), "main");
  EXPECT_EQ(mark("main"), "");
  EXPECT_EQ(test::readFile(lock), "held by the test");
  // With the lock gone, the next two attempts can fail for no reason but their own.
  std::filesystem::remove(lock);

  std::stop_source stopped;
  // The stop is requested before the call, so the token is already cancelled when the mark is to
  // be written.
  stopped.request_stop();
  detail::rememberManualReset(test::asGiven(service, repo.root(), stopped.get_token()), "main");
  EXPECT_EQ(mark("main"), "");
  const GitService missing(repo.dir().path("no-git"));
  detail::rememberManualReset(test::asGiven(missing, repo.root()), "main");
  EXPECT_EQ(mark("main"), "");
}

TEST_F(PathSetsTest, TheVolumesCaseSensitivityComesFromTheOptions) {
  const detail::CheckedRoot root = test::checked(service, repo.root());
  std::string asked;
  struct Case {
    const char* name;
    std::function<std::optional<bool>(const std::string&)> answer;
    detail::CaseSensitivity expected;
  };
  // Just a definite true gives sensitive. False, no answer, an exception and a missing function
  // all count as insensitive. The first row also records, through the comma operator, which
  // directory it was asked about.
  const Case cases[] = {
      {"sensitive", [&](const std::string& directory) { return asked = directory, std::optional(true); },
       detail::CaseSensitivity::sensitive},
      {"folding", [](const std::string&) { return std::optional(false); }, detail::CaseSensitivity::insensitive},
      {"unknown", [](const std::string&) { return std::optional<bool>(); }, detail::CaseSensitivity::insensitive},
      {"failing",
       [](const std::string&) -> std::optional<bool> { throw std::system_error(EIO, std::generic_category()); },
       detail::CaseSensitivity::insensitive},
      {"none", nullptr, detail::CaseSensitivity::insensitive},
  };
  for (const auto& c : cases) {
    const GitServiceOptions options{.caseSensitiveNames = c.answer};
    EXPECT_EQ(detail::volumeCaseSensitivity(options, root), c.expected) << c.name;
  }
  // The question is put for the top level of the repository.
  EXPECT_EQ(asked, root.topLevel());
}

TEST(GitServiceOptionsTest, TheDefaultsAreTheRealTrashAndVolume) {
  const GitServiceOptions options;
  // Compares the default with the platform function on a real directory, so the test does not
  // assume what the answer is.
  EXPECT_EQ(options.caseSensitiveNames("/proc"), caseSensitiveNames("/proc"));

  // The hermetic home is shared by parallel tests: a unique name, removed again. Run outside CTest,
  // the real Trash would be used: skip then.
  const std::string dataHome = dataHomeVariable();
  // rfind from position 0 tests for a prefix, so a data home anywhere else skips the rest before a
  // file is moved.
  if (dataHome.rfind("/tmp/vell-tests-", 0) != 0) GTEST_SKIP() << "needs the hermetic XDG_DATA_HOME of CTest";
  const test::TempDir dir;
  // The part after the last '-' of the temporary directory's path keeps this name apart from those
  // of tests running at the same time.
  const std::string name = "vell-options-" + dir.path().substr(dir.path().rfind('-') + 1);
  const std::string item = dir.write(name, "x");
  options.moveToTrash(item);
  const std::string trash = dataHome + "/Trash";
  EXPECT_FALSE(pathExists(item));
  EXPECT_EQ(test::readFile(trash + "/files/" + name), "x");
  // The trash keeps the file and its .trashinfo record in separate directories, so both have to be
  // removed.
  removeTree(trash + "/files/" + name);
  removeTree(trash + "/info/" + name + ".trashinfo");

  // Today's construction and one with replaced services.
  const GitService plain{std::string(test::kRealGit)};
  const GitService replaced(
      std::string(test::kRealGit), ProcessRunner{},
      GitServiceOptions{
          .moveToTrash = [](const std::string&) { throw std::system_error(EIO, std::generic_category(), "trash"); },
          .caseSensitiveNames = [](const std::string&) { return false; }});
  EXPECT_EQ(replaced.executable(), plain.executable());
}

TEST(FileLockingTest, AStopWhileALockIsHeldElsewhereIsACancellation) {
  const test::TempDir dir;
  const std::string path = dir.write(".gitignore", "");
  const UniqueFd holder(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  // flock locks belong to the open file description. Opening the path a second time makes the two
  // descriptors compete even within one process; a duplicate of the first would share its lock.
  const UniqueFd waiter(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
  std::stop_source source;
  // The delay gives the call below time to start waiting, so that the stop arrives while the lock
  // is still held.
  std::jthread stopper([&] {
    std::this_thread::sleep_for(50ms);
    source.request_stop();
  });
  EXPECT_THROW(detail::lockExclusively(waiter.get(), source.get_token()), CancellationError);
  ::flock(holder.get(), LOCK_UN);
  // A default token can never be stopped, and the holder has released the lock, so the same
  // descriptor now obtains it.
  EXPECT_NO_THROW(detail::lockExclusively(waiter.get(), {}));
}

class ShimCuesTest : public testing::Test {
 protected:
  // Runs git config through the shim without a service, so the cues are tested by themselves. The
  // pattern "vell.cue" finds this run by its key, and the value tells the tests' effects apart.
  [[nodiscard]] ProcessRequest setKey(const std::string& value) const {
    return ProcessRequest{.executable = shim.path(),
                          .arguments = {"-C", repo.root(), "config", "--local", "vell.cue", value},
                          .directory = repo.root(),
                          .environment = {{"SSH_ASKPASS_REQUIRE", "never"}, {"GCM_INTERACTIVE", "Never"}}};
  }

  const TempRepo repo;
  const GitShim shim{repo.dir()};
};

TEST_F(ShimCuesTest, ExitAfterFailsOnceGitsEffectIsThere) {
  shim.cue({.pattern = "vell.cue", .action = GitShim::Action::exitAfter, .status = 3, .error = "late\n"});
  const CommandResult result = ProcessRunner{}.run(setKey("one"), {});
  // The status and the error text are the cue's, yet the key holds "one": git did its work before
  // the failure was reported. Tests of a failure after the effect rely on this order.
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.errorText(), "late\n");
  EXPECT_EQ(repo.git({"config", "--local", "vell.cue"}), "one\n");
  const auto runs = shim.runs();
  ASSERT_EQ(runs.size(), 1U);
  EXPECT_EQ(runs[0].environment.at("SSH_ASKPASS_REQUIRE"), "never");
  EXPECT_EQ(runs[0].environment.at("GCM_INTERACTIVE"), "Never");
}

TEST_F(ShimCuesTest, SleepAfterLeavesTimeToCancelAfterGitsEffect) {
  // Much longer than the poll needs to see the key, so the cancellation falls into the sleep and
  // the test does not wait it out.
  shim.cue({.pattern = "vell.cue", .action = GitShim::Action::sleepAfter, .seconds = 30});
  std::stop_source source;
  // Also watches the thread's own token: if the key never appears, the jthread's destructor
  // requests that stop and the loop ends instead of blocking the join.
  std::jthread stopper([&, config = repo.path(".git/config")](std::stop_token own) {
    while (!own.stop_requested() && fileText(config).find("cue = two") == std::string::npos) {
      std::this_thread::sleep_for(10ms);
    }
    source.request_stop();
  });
  EXPECT_EQ(test::vellErrorText([&] { ProcessRunner{}.run(setKey("two"), source.get_token()); }), "操作已取消。");
  // Cancelling ends the run but does not take back what git had already written.
  EXPECT_EQ(repo.git({"config", "--local", "vell.cue"}), "two\n");
}

}  // namespace
}  // namespace vell
