// The stand-in Vell.app's program, run directly on request files made by the tool's side.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/platform/paths.hpp"
#include "core/workspace/open_files.hpp"
#include "tests/support/fake_app.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

// Runs the app as a child process with a home of its own inside the repository's temporary
// directory, so that each test starts with an empty exchange.
class StandInAppTest : public testing::Test {
 protected:
  // Must be the folder the child derives from its own home; otherwise it would refuse the requests
  // made here.
  [[nodiscard]] std::string base() const { return home + "/.cache/app.vell.Vell/OpenRequests"; }

  [[nodiscard]] test::ChildEnd app(std::vector<std::string> arguments) const {
    return test::runChild(test::ChildStart{.executable = std::string(VELL_TEST_APP_BUNDLE) + "/Contents/MacOS/Vell",
                                           .arguments = std::move(arguments),
                                           .environment = test::childEnvironment(home)});
  }

  // Members are initialised in the order of declaration, and `home` is made through `repo`, so
  // `repo` has to come first.
  test::TempRepo repo;
  std::string home = repo.dir().mkdir("app-home");
};

TEST_F(StandInAppTest, AnswersARequestGivenAsAFileUrlOnce) {
  // Makes the subfolder "a" that the request names. The reply must give the root of the repository
  // instead.
  repo.commitFile("a/b.txt", "x");
  const WorkspaceOpenFiles files =
      WorkspaceOpenFiles::create(WorkspaceOpenRequest::make(repo.path("a"), WorkspaceDestination::tab), base());
  const test::ChildEnd first = app({"file://" + files.requestPath()});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.output + first.error, "");
  EXPECT_FALSE(pathExists(files.requestPath()));
  const WorkspaceOpenReply reply = files.waitForReply(std::chrono::milliseconds(0));
  ASSERT_TRUE(reply.result);
  EXPECT_FALSE(reply.error);
  EXPECT_EQ(reply.result->repository, repo.root());
  // A tab was asked for, yet the answer reports a window with one tab.
  EXPECT_EQ(reply.result->presentation, WorkspaceOpenResult::Presentation::window);
  EXPECT_EQ(reply.result->tabCount, 1);
  EXPECT_FALSE(reply.result->mainRepository);
  EXPECT_FALSE(reply.result->selectedWorktree);

  // Taken already: nothing to answer, the first reply stays.
  const std::string replyText = test::readFile(files.replyPath());
  // The second run gets the plain path instead of the URL; the status is 1 because the request
  // file is gone.
  EXPECT_EQ(app({files.requestPath()}).status, 1);
  EXPECT_EQ(test::readFile(files.replyPath()), replyText);
  files.cleanUp();
}

TEST_F(StandInAppTest, AnUnusableRequestGetsAnErrorReply) {
  const WorkspaceOpenFiles files =
      WorkspaceOpenFiles::create(WorkspaceOpenRequest::make(repo.root(), WorkspaceDestination::reuse), base());
  // Replaces the valid request with one of another version. The status is still 0, as the error
  // was delivered as a reply.
  test::writeFile(files.requestPath(), R"({"version":2,"repository":"/r","destination":"reuse"})");
  EXPECT_EQ(app({files.requestPath()}).status, 0);
  EXPECT_EQ(files.waitForReply(std::chrono::milliseconds(0)).error, "vell-cli 与 Vell.app 的协议版本不匹配。");
  files.cleanUp();
}

TEST_F(StandInAppTest, ReferencesOutsideTheExchangeAreIgnored) {
  const std::string stray = repo.dir().write("request.vell-open", "{}");
  EXPECT_EQ(app({stray}).status, 1);
  EXPECT_EQ(app({"relative/request.vell-open"}).status, 1);
  // A wrong number of arguments gives 2, while a refused reference gives 1.
  EXPECT_EQ(app({}).status, 2);
  EXPECT_EQ(app({"a", "b"}).status, 2);
  EXPECT_EQ(test::readFile(stray), "{}");
  // The home is still empty, so refusing did not even create the exchange folders.
  EXPECT_EQ(test::directoryEntries(repo.dir().path("app-home")), std::vector<std::string>{});
}

}  // namespace
}  // namespace vell
