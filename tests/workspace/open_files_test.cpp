/*
 * Runs the file exchange between the command-line side and the app on real folders below a
 * temporary directory. One object creates a request directory and waits in it for a reply; another
 * is made from a reference to the request file, takes the request, which removes the file, and
 * writes its reply next to it. The two objects meet in that directory on disk. Failures are
 * compared by exact message or errno, so that a test shows which check refused the input and not
 * just that one did.
 */
#include "core/workspace/open_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "core/model/error.hpp"
#include "core/platform/files.hpp"
#include "core/platform/paths.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/fake_app.hpp"
#include "tests/support/temp_dir.hpp"

namespace vell {
namespace {

using namespace std::chrono_literals;

// Turns a thrown VellError into its text, so that one comparison checks both that the call failed
// and why. Without a throw it returns a marker that equals no message expected here; an unrelated
// exception type passes through and fails the test.
std::string vellErrorOf(const auto& call) {
  try {
    call();
  } catch (const VellError& error) {
    return error.what();
  }
  return "(no VellError)";
}

using test::systemErrorOf;

// gtest builds a new fixture for each test, so each has its own temporary directory. The base is
// not made up front: create() has to build it, and a test that needs it in a certain state
// prepares it first.
class OpenFilesTest : public testing::Test {
 protected:
  // Below the temporary directory, which is open to others: the base itself must be made private.
  [[nodiscard]] std::string base() const { return dir.path("home/.cache/app.vell.Vell/OpenRequests"); }

  // The repository path is only text to these tests; no repository is made there.
  [[nodiscard]] WorkspaceOpenFiles create(WorkspaceDestination destination = WorkspaceDestination::reuse) const {
    return WorkspaceOpenFiles::create(WorkspaceOpenRequest::make("/some/repo", destination), base());
  }

  // Plants a request file by hand, so that a test can choose bytes create() would not write. Both
  // directories get mode 0700, as they have to be private. The UUID is fixed, so this works once
  // per test: a second call would fail its mkdir with EEXIST.
  [[nodiscard]] std::string writeRequestFile(const std::string& content) const {
    const std::string uuid = "0F8E2D4C-1B3A-4C5D-8E9F-A0B1C2D3E4F5";
    const std::string directory = base() + "/" + uuid;
    dir.mkdir("home/.cache/app.vell.Vell/OpenRequests");
    EXPECT_EQ(::chmod(base().c_str(), 0700), 0);
    EXPECT_EQ(::mkdir(directory.c_str(), 0700), 0);
    test::writeFile(directory + "/request.vell-open", content);
    return directory + "/request.vell-open";
  }

  test::TempDir dir;
};

TEST_F(OpenFilesTest, CreateMakesPrivateDirectoriesAndAReadableRequestFile) {
  // With a umask of 0 no mode bits are masked off, so the modes checked below must come from
  // create() itself. The umask belongs to the whole process and is put back at once.
  const mode_t previous = ::umask(0);
  const WorkspaceOpenFiles files = create(WorkspaceDestination::tab);
  ::umask(previous);
  // Each level from .cache down was missing before create() ran, so each has to come out private.
  for (const std::string& path :
       {dir.path("home/.cache"), dir.path("home/.cache/app.vell.Vell"), base(), files.directory()}) {
    const FileAttributes attributes = attributesNoFollow(path);
    EXPECT_EQ(attributes.kind, FileKind::directory) << path;
    EXPECT_EQ(attributes.permissions, 0700U) << path;
  }
  // The + 1 skips the slash after the base and leaves the directory's own name.
  const std::string name = files.directory().substr(base().size() + 1);
  EXPECT_TRUE(isUuidText(name)) << name;
  EXPECT_EQ(name, [&] {
    std::string upper = name;
    // toupper is undefined for negative values, which a plain char may hold, hence the cast to
    // unsigned char first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }());
  EXPECT_EQ(files.requestPath(), files.directory() + "/request.vell-open");
  EXPECT_EQ(attributesNoFollow(files.requestPath()).permissions, 0600U);
  EXPECT_EQ(test::readFile(files.requestPath()), R"({"version":1,"repository":"/some/repo","destination":"tab"})");

  // The same repository again still gets a directory of its own, so two requests can wait side by
  // side.
  const WorkspaceOpenFiles second = create();
  EXPECT_NE(second.directory(), files.directory());
  EXPECT_EQ(test::directoryEntries(base()).size(), 2U);
  files.cleanUp();
  second.cleanUp();
  EXPECT_TRUE(test::directoryEntries(base()).empty());
  files.cleanUp();  // already gone: nothing happens
}

TEST_F(OpenFilesTest, AnInvalidRequestCreatesNothing) {
  EXPECT_EQ(vellErrorOf([&] {
              (void)WorkspaceOpenFiles::create(WorkspaceOpenRequest::make("relative", WorkspaceDestination::reuse),
                                               base());
            }),
            "打开请求的工作树路径或窗口选项无效。");
  // This path is absolute and so meets the path rule. It fails as JSON text instead, since the
  // byte 0xFF never occurs in UTF-8.
  EXPECT_EQ(vellErrorOf([&] {
              (void)WorkspaceOpenFiles::create(WorkspaceOpenRequest::make("/r\xff", WorkspaceDestination::reuse),
                                               base());
            }),
            "打开请求含有不是有效 UTF-8 的文本，无法写成 JSON。");
  // Not even the topmost folder is there, so neither refusal left a trace on disk.
  EXPECT_FALSE(pathExists(dir.path("home")));
}

// Puts three unsuitable things at the base path in turn. Each is removed before the next, as mkdir
// and symlink would otherwise fail with EEXIST.
TEST_F(OpenFilesTest, ABaseDirectoryThatIsNotPrivateIsRefusedAndNotRepaired) {
  const std::string unavailable = "Vell 的命令行请求目录不可用。";
  dir.mkdir("home/.cache/app.vell.Vell");

  ASSERT_EQ(::mkdir(base().c_str(), 0755), 0);
  // mkdir's mode is cut by the umask: under 077, 0755 would become 0700 and the base would be
  // private after all. chmod sets the exact bits.
  ASSERT_EQ(::chmod(base().c_str(), 0755), 0);
  EXPECT_EQ(vellErrorOf([&] { (void)create(); }), unavailable);
  EXPECT_EQ(attributesNoFollow(base()).permissions, 0755U);
  EXPECT_TRUE(test::directoryEntries(base()).empty());
  ASSERT_EQ(::rmdir(base().c_str()), 0);

  const std::string elsewhere = dir.mkdir("elsewhere");
  // The link's target is private, so the link itself is what gets refused.
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), base().c_str()), 0);
  EXPECT_EQ(vellErrorOf([&] { (void)create(); }), unavailable);
  EXPECT_TRUE(test::directoryEntries(elsewhere).empty());
  ASSERT_EQ(::unlink(base().c_str()), 0);

  test::writeFile(base(), "not a directory");
  // A plain file in the way surfaces as a system error and not as a VellError; which errno it is
  // stays open.
  EXPECT_NE(systemErrorOf([&] { (void)create(); }), 0);
}

TEST_F(OpenFilesTest, ABaseDirectoryOfAnotherOwnerIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing a directory to another user needs root";
  dir.mkdir("home/.cache/app.vell.Vell");
  ASSERT_EQ(::mkdir(base().c_str(), 0700), 0);
  // The mode is already right, so only the owner differs. Root may write there regardless, so the
  // refusal cannot come from the kernel's permission check.
  ASSERT_EQ(::chown(base().c_str(), 65534, 65534), 0);
  EXPECT_EQ(vellErrorOf([&] { (void)create(); }), "Vell 的命令行请求目录不可用。");
  EXPECT_TRUE(test::directoryEntries(base()).empty());
}

TEST_F(OpenFilesTest, ReceiveAcceptsOnlyRequestFilesInsideTheBase) {
  const WorkspaceOpenFiles files = create();
  const std::string uuid = files.directory().substr(base().size() + 1);
  const std::string invalid = "无效的 Vell 打开请求。";

  EXPECT_EQ(WorkspaceOpenFiles::receive(files.requestPath(), base()).directory(), files.directory());
  EXPECT_EQ(WorkspaceOpenFiles::receive("file://" + files.requestPath(), base()).directory(), files.directory());
  char escaped[4];
  // Percent-encodes the first character of the UUID: "A" (0x41) becomes "%41". Four bytes hold the
  // percent sign, two hex digits and the terminating NUL.
  std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(uuid[0]));
  // Scheme and host are matched whatever their case, localhost is accepted as the host, and %2E is
  // read as the dot.
  EXPECT_EQ(WorkspaceOpenFiles::receive(
                "FILE://LocalHost" + base() + "/" + escaped + uuid.substr(1) + "/request%2Evell-open", base())
                .directory(),
            files.directory());
  // home/x is never made, so the kernel could not walk through it: the ".." must be folded away in
  // the text first.
  EXPECT_EQ(WorkspaceOpenFiles::receive(
                dir.path("home/x/../.cache/app.vell.Vell/OpenRequests/") + uuid + "/request.vell-open", base())
                .directory(),
            files.directory());

  // The same last folder names and the same UUID, but outside the base, so a match on the tail of
  // the path is not enough.
  const std::string copy = dir.mkdir("copy/OpenRequests/" + uuid);
  // Near misses of the accepted forms. For example, base/UUID/../request.vell-open folds to
  // base/request.vell-open, which has no UUID level left; "%2" is an escape cut short, and "%00"
  // would put a NUL into the path.
  const std::string rejected[] = {
      "request.vell-open",
      "",
      files.directory() + "/request.json",
      files.directory() + "/request.vell-open/",
      base() + "/not-a-uuid/request.vell-open",
      base() + "/" + uuid + "/../request.vell-open",
      copy + "/request.vell-open",
      "file://" + copy + "/request.vell-open",
      "file://host" + files.requestPath(),
      "http://localhost" + files.requestPath(),
      "file://" + files.requestPath() + "?x",
      "file://" + files.requestPath() + "%2",
      "file://" + files.directory() + "%00/request.vell-open",
  };
  for (const std::string& reference : rejected) {
    EXPECT_EQ(vellErrorOf([&] { (void)WorkspaceOpenFiles::receive(reference, base()); }), invalid) << reference;
  }

  // A UUID-named directory that is not there, or not private, fails its own check.
  EXPECT_EQ(systemErrorOf([&] {
              (void)WorkspaceOpenFiles::receive(base() + "/11111111-2222-3333-4444-555555555555/request.vell-open",
                                                base());
            }),
            ENOENT);
  // This reference was accepted above. Access for the group alone now turns it away, so the mode
  // is checked at each receive().
  ASSERT_EQ(::chmod(files.directory().c_str(), 0750), 0);
  EXPECT_EQ(vellErrorOf([&] { (void)WorkspaceOpenFiles::receive(files.requestPath(), base()); }),
            "Vell 的命令行请求目录不可用。");
  files.cleanUp();
}

TEST_F(OpenFilesTest, TakeRequestRemovesTheFileSoItIsTakenOnce) {
  const WorkspaceOpenFiles files = create(WorkspaceDestination::window);
  const WorkspaceOpenFiles received = WorkspaceOpenFiles::receive(files.requestPath(), base());
  EXPECT_EQ(received.takeRequest(), WorkspaceOpenRequest::make("/some/repo", WorkspaceDestination::window));
  EXPECT_FALSE(pathExists(files.requestPath()));
  // The missing file is what makes a request single-use: the second take fails with the errno of a
  // file that is not there.
  EXPECT_EQ(systemErrorOf([&] { (void)received.takeRequest(); }), ENOENT);
  files.cleanUp();
}

TEST_F(OpenFilesTest, TakeRequestChecksSizeAndKindBeforeReading) {
  const std::string invalidFile = "无效的 Vell 打开请求文件。";
  const std::string prefix = R"({"version":1,"repository":"/r","destination":"reuse"})";
  // Trailing spaces are legal in JSON, so only the size is tested: the prefix has 53 bytes and
  // 65,483 spaces fill it up to the limit.
  const std::string path = writeRequestFile(prefix + std::string(65536 - prefix.size(), ' '));
  const WorkspaceOpenFiles files = WorkspaceOpenFiles::receive(path, base());
  EXPECT_EQ(files.takeRequest().repository, "/r");  // exactly 65,536 bytes

  // The take above removed the file, so it is written anew, one byte over the limit. The same
  // object serves again because it looks at the path on each call.
  test::writeFile(path, prefix + std::string(65537 - prefix.size(), ' '));
  EXPECT_EQ(vellErrorOf([&] { (void)files.takeRequest(); }), invalidFile);
  EXPECT_TRUE(pathExists(path)) << "a refused request file stays in place";
  ASSERT_EQ(::unlink(path.c_str()), 0);

  // The target holds a valid request, so following the link would succeed; the refusal shows that
  // it is not followed.
  const std::string target = dir.write("target", prefix);
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  EXPECT_EQ(vellErrorOf([&] { (void)files.takeRequest(); }), invalidFile);
  EXPECT_EQ(test::readFile(target), prefix);
  ASSERT_EQ(::unlink(path.c_str()), 0);

  // Opening a FIFO for reading normally waits for a writer, and none comes here.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(vellErrorOf([&] { (void)files.takeRequest(); }), invalidFile);  // never blocks on a FIFO
  ASSERT_EQ(::unlink(path.c_str()), 0);
}

TEST_F(OpenFilesTest, ARequestThatDoesNotDecodeOrValidateIsStillConsumed) {
  // Unlike the size and kind checks, which leave the file in place, a failure in the content comes
  // once the file has been taken away.
  const std::string path = writeRequestFile("{not json");
  const WorkspaceOpenFiles files = WorkspaceOpenFiles::receive(path, base());
  EXPECT_EQ(vellErrorOf([&] { (void)files.takeRequest(); }), "打开请求不是有效的 JSON。");
  EXPECT_FALSE(pathExists(path));

  // Version and path are both wrong; the version's message wins.
  test::writeFile(path, R"({"version":2,"repository":"relative","destination":"reuse"})");
  EXPECT_EQ(vellErrorOf([&] { (void)files.takeRequest(); }), "vell-cli 与 Vell.app 的协议版本不匹配。");
  EXPECT_FALSE(pathExists(path));
}

TEST_F(OpenFilesTest, ARequestFileOfAnotherOwnerIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
  const std::string path = writeRequestFile(R"({"version":1,"repository":"/r","destination":"reuse"})");
  // Only the file changes hands. Its directory stays private and with its owner, so the message is
  // the one about the file, not the directory.
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  EXPECT_EQ(vellErrorOf([&] { (void)WorkspaceOpenFiles::receive(path, base()).takeRequest(); }),
            "无效的 Vell 打开请求文件。");
  EXPECT_TRUE(pathExists(path));
}

TEST_F(OpenFilesTest, RepliesAreWrittenAtomicallyAndRead) {
  const WorkspaceOpenFiles files = create();
  const WorkspaceOpenFiles app = WorkspaceOpenFiles::receive(files.requestPath(), base());
  app.reply(WorkspaceOpenReply::withError("first"));
  app.reply(WorkspaceOpenReply::withError("second"));
  // The exact listing also shows that no temporary file stays beside the reply.
  EXPECT_EQ(test::directoryEntries(files.directory()), (std::vector<std::string>{"reply.json", "request.vell-open"}));
  // A wait of zero still finds a reply that is already there.
  EXPECT_EQ(files.waitForReply(0ms).error, "second");
  files.cleanUp();
  // A reply after the clean-up must fail and must not bring the directory back.
  EXPECT_NE(systemErrorOf([&] { app.reply(WorkspaceOpenReply::withError("late")); }), 0);
  EXPECT_FALSE(pathExists(files.directory()));
}

TEST_F(OpenFilesTest, WaitReturnsAReplyThatArrivesLater) {
  const WorkspaceOpenFiles files = create();
  // jthread joins in its destructor, and locals go in reverse order, so `files` outlives the
  // thread that refers to it. The 60 s below are a ceiling; the reply is due after about 100 ms.
  std::jthread app([&] {
    std::this_thread::sleep_for(100ms);
    WorkspaceOpenFiles::receive(files.requestPath(), base()).reply(WorkspaceOpenReply::withError("late"));
  });
  EXPECT_EQ(files.waitForReply(60s).error, "late");
  files.cleanUp();
}

TEST_F(OpenFilesTest, ABadReplyEndsTheWaitAtOnce) {
  const WorkspaceOpenFiles files = create();
  const struct {
    const char* what;
    std::function<void()> make;
    std::string message;
  } cases[] = {
      {"invalid JSON", [&] { test::writeFile(files.replyPath(), "{\"result\":"); }, "打开回复不是有效的 JSON。"},
      {"too large", [&] { test::writeFile(files.replyPath(), std::string(1024 * 1024 + 1, ' ')); },
       "无效的 Vell 打开回复文件。"},
      {"a link", [&] { ASSERT_EQ(::symlink(dir.write("r", "{}").c_str(), files.replyPath().c_str()), 0); },
       "无效的 Vell 打开回复文件。"},
      {"a directory", [&] { ASSERT_EQ(::mkdir(files.replyPath().c_str(), 0700), 0); }, "无效的 Vell 打开回复文件。"},
  };
  for (const auto& c : cases) {
    // Clears what the case before left, be it a file, a link or a directory, so that the next can
    // be made at the same path.
    removeTree(files.replyPath());
    c.make();
    // A long time-out: a wait that kept polling would report the time-out instead.
    EXPECT_EQ(vellErrorOf([&] { (void)files.waitForReply(60s); }), c.message) << c.what;
  }
  removeTree(files.replyPath());
  // 1,048,574 spaces and "{}" make exactly 1 MiB, which is still read; the case above with one
  // byte more is refused. The empty object decodes to a reply without a result.
  test::writeFile(files.replyPath(), std::string(1024 * 1024 - 2, ' ') + "{}");
  EXPECT_FALSE(files.waitForReply(0ms).result);
  files.cleanUp();
}

TEST_F(OpenFilesTest, NoReplyTimesOutAndAStopEndsTheWait) {
  const WorkspaceOpenFiles files = create();
  EXPECT_EQ(vellErrorOf([&] { (void)files.waitForReply(0ms); }),
            "等待 Vell 打开仓库超时。请检查 Vell 窗口和当前 macOS 登录会话。");
  // A negative time-out counts as one that has run out, just like zero.
  EXPECT_EQ(vellErrorOf([&] { (void)files.waitForReply(-5s); }),
            "等待 Vell 打开仓库超时。请检查 Vell 窗口和当前 macOS 登录会话。");

  std::stop_source stop;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  // A stop has its own exception type, so a caller can tell it from a time-out.
  EXPECT_THROW((void)files.waitForReply(60s, stop.get_token()), CancellationError);
  files.cleanUp();
  // With the directory gone no reply can come, so this is ENOENT and not the time-out message.
  EXPECT_EQ(systemErrorOf([&] { (void)files.waitForReply(0ms); }), ENOENT);
}

TEST(OpenFilesBase, IsBelowTheHomeCache) {
  // Built from homeDirectory(), so the check holds wherever the test's home is.
  EXPECT_EQ(WorkspaceOpenFiles::baseDirectory(), homeDirectory() + "/.cache/app.vell.Vell/OpenRequests");
}

}  // namespace
}  // namespace vell
