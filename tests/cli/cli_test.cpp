// vell-cli end to end: the real tool runs as a child with its own home, talking to fake app bundles and
// to the stand-in Vell.app of the build tree.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/fake_app.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

// Compared byte for byte with standard output. The help test also pins the length, so an edit to
// this text has to change the number 734 there as well.
const std::string kUsage =
    "Usage: vell-cli open [directory] [--window | --tab [--in directory]] [--app /path/to/Vell.app] [--json]\n"
    "\n"
    "  directory   A repository, worktree, or a subdirectory (default: current directory).\n"
    "  --window    Open a new repository in a separate window.\n"
    "  --tab       Open a new repository in a native tab, or in a window if Vell has none.\n"
    "  --in        Place a new tab in the window displaying the specified repository.\n"
    "  --app       Use this Vell.app bundle.\n"
    "  --json      Print the open result as JSON.\n"
    "\n"
    "Each Git repository has one tab across Vell's windows. Opening one of its worktrees\n"
    "focuses that tab and switches to the requested worktree, including with --tab or --window.\n"
    "By default a new repository opens in the current window.\n";

// Expected as the whole of standard error whenever no acceptable bundle turns up: a path that does
// not exist, a folder that is no bundle, or a bundle whose identifier is outside the accepted
// family.
const std::string kNotFound = "vell-cli: 找不到 Vell.app。请安装 Vell，或使用 --app 指定应用路径。\n";
// Expected once a bundle's identifier has been accepted but its VellOpenRequestVersion is not the
// integer 1. Keeping it apart from kNotFound lets a test tell which of the two checks refused the
// app.
const std::string kUnsupported = "vell-cli: 此版本的 Vell.app 不支持 vell-cli。请使用包含 vell-cli 的 Vell.app。\n";
// Upper-case spelling as the tool prints it. One test feeds the same identifier in lower case and
// still expects this form.
const std::string kWindowId = "5B0F1C52-3D1E-4E8A-9C61-2F1A7E0D9B34";

// GoogleTest builds a new fixture for each test, so every test starts with an empty home and a
// directory of its own. Runs within one test share both, which is why loops check for leftovers
// after each run.
class CliTest : public testing::Test {
 protected:
  // Builds the launch description without running it, so that a test can first change the
  // executable, argv0, working directory or output. Relative arguments resolve against the test
  // directory, because that is the child's working directory.
  [[nodiscard]] test::ChildStart start(std::vector<std::string> arguments) const {
    return test::ChildStart{.executable = VELL_TEST_CLI,
                            .arguments = std::move(arguments),
                            .environment = test::childEnvironment(home),
                            .directory = dir.path()};
  }
  // Runs the tool to its end with the default launch settings. Tests that must act while the tool
  // is still waiting use RunningChild with start() instead.
  [[nodiscard]] test::ChildEnd tool(std::vector<std::string> arguments) const {
    return test::runChild(start(std::move(arguments)));
  }
  // Where the tool places its request under the test's home. Tests expect one entry here while the
  // tool waits and none after it has ended, whether it succeeded, failed or was stopped by a
  // signal.
  [[nodiscard]] std::string base() const { return home + "/.cache/app.vell.Vell/OpenRequests"; }
  [[nodiscard]] std::vector<std::string> requestsLeft() const { return test::directoryEntries(base()); }

  // A fake app in the test directory that answers every request with `replyText`.
  [[nodiscard]] test::FakeApp fake(const std::string& replyText, const std::string& name = "Fake.app",
                                   const nlohmann::json& info = test::FakeApp::info()) const {
    return test::FakeApp(dir.path(), name, info, test::FakeAppReply{.replyText = replyText});
  }
  // A fake app that takes the request and never replies.
  [[nodiscard]] test::FakeApp silentFake(const std::string& name = "Fake.app") const {
    // Leaving replyText unset is what makes the app silent; the tool then waits until a signal or
    // its own time limit ends it.
    return test::FakeApp(dir.path(), name, test::FakeApp::info(), test::FakeAppReply{});
  }
  // The repository named here is never one that a test asks for, so seeing "/from/fake" in the
  // output proves that the tool prints the app's reply and not its own argument.
  [[nodiscard]] static std::string openedReply() { return test::FakeApp::resultReply("/from/fake"); }

  test::TempDir dir;
  // Must stay declared after dir: members are initialized in declaration order, and this
  // initializer creates a folder inside dir.
  std::string home = dir.mkdir("home");
};

// Running with no arguments counts as asking for help. After "help", "--help" or "-h" the
// remaining words are not examined, so "--bogus" and "-x" cause no error here. Behind "open" the
// help option works as the next word; the usage error test shows "open x --help" being refused.
TEST_F(CliTest, HelpWordsPrintTheUsageText) {
  // Stops before any child is started if the expected text itself was edited by accident.
  ASSERT_EQ(kUsage.size(), 734U);
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--help"},
      {"-h"},
      {"help"},
      {"help", "--bogus", "x"},
      {"open", "--help"},
      {"open", "-h", "--window", "-x"},
      {"--help", "open"},
  };
  for (const auto& arguments : cases) {
    const test::ChildEnd end = tool(arguments);
    EXPECT_EQ(end.status, 0) << testing::PrintToString(arguments);
    EXPECT_EQ(end.output, kUsage) << testing::PrintToString(arguments);
    EXPECT_EQ(end.error, "") << testing::PrintToString(arguments);
  }
}

// Arguments are judged from left to right and the first error is reported: "-x a b" complains
// about -x, while "a b -x" complains about the second directory and never gets to -x. That --in
// lacks --tab can be known only at the end, so "--in /w --window" reports the missing --tab.
// Giving --window or --tab twice counts as a conflict too.
TEST_F(CliTest, UsageErrorsExitWithTwoAndPointToHelp) {
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"OPEN"}, "expected the open command"},
      {{"--window"}, "expected the open command"},
      {{"close", "x"}, "expected the open command"},
      {{"open", "x", "--help"}, "unknown option: --help"},
      {{"open", "-"}, "unknown option: -"},
      {{"open", "-x", "a", "b"}, "unknown option: -x"},
      {{"open", "--window", "--window"}, "--window and --tab are mutually exclusive"},
      {{"open", "--tab", "--window"}, "--window and --tab are mutually exclusive"},
      {{"open", "--tab", "--tab"}, "--window and --tab are mutually exclusive"},
      {{"open", "--in", "/w"}, "--in requires --tab"},
      {{"open", "--in", "/w", "--window"}, "--in requires --tab"},
      {{"open", "--in"}, "--in requires one directory path"},
      {{"open", "--tab", "--in", ""}, "--in requires one directory path"},
      {{"open", "--tab", "--in", "/a", "--in", "/b"}, "--in requires one directory path"},
      {{"open", "--app"}, "--app requires one Vell.app path"},
      {{"open", "--app", "/a.app", "--app", "/b.app"}, "--app requires one Vell.app path"},
      {{"open", ""}, "open accepts one directory path"},
      {{"open", "a", "b"}, "open accepts one directory path"},
      {{"open", "--", "a", "b"}, "open accepts one directory path"},
      {{"open", "a", "b", "-x"}, "open accepts one directory path"},
  };
  for (const auto& c : cases) {
    const test::ChildEnd end = tool(c.arguments);
    EXPECT_EQ(end.status, 2) << testing::PrintToString(c.arguments);
    EXPECT_EQ(end.output, "") << testing::PrintToString(c.arguments);
    EXPECT_EQ(end.error, "vell-cli: " + c.message + "\nRun vell-cli --help for usage.\n")
        << testing::PrintToString(c.arguments);
  }
  // Checked once after the loop, which is enough because all the cases share one home and anything
  // left by an earlier case would still be there.
  EXPECT_FALSE(test::directoryEntries(home + "/.cache").size()) << "usage errors create nothing";
}

// The cases cover how a path becomes absolute. Symbolic links are followed, so
// "link/sub/../sub/./" arrives as real/sub. Parts that do not exist are reduced by name, so
// "missing/dir/.." arrives as missing. The tool itself expands "~" to its home. After "--" a word
// such as "--window" is a directory. The word after --in is always its value, so "--in --json"
// names a directory and the output stays plain text.
TEST_F(CliTest, OptionsReachTheAppAsCanonicalAbsolutePaths) {
  const test::FakeApp app = fake(openedReply());
  const std::string cwd = dir.path();
  dir.mkdir("real/sub");
  ASSERT_EQ(::symlink((cwd + "/real").c_str(), (cwd + "/link").c_str()), 0);
  // Uses ordered_json because the result is compared as text with the request the app recorded:
  // the default json type would sort the keys. windowRepository is present only when --in was
  // given, not written as null.
  const auto request = [](const std::string& repository, const std::string& destination,
                          std::optional<std::string> window = std::nullopt) {
    nlohmann::ordered_json json = {{"version", 1}, {"repository", repository}, {"destination", destination}};
    if (window) json["windowRepository"] = *window;
    return json.dump();
  };
  const std::string text = "Opened a window for /from/fake\n";
  const std::string json =
      R"({"repository":"/from/fake","presentation":"window","windowID":")" + kWindowId + R"(","tabCount":2})" + "\n";
  const struct {
    std::vector<std::string> arguments;
    std::string request;
    std::string output;
  } cases[] = {
      {{"open"}, request(cwd, "reuse"), text},
      {{"open", "help"}, request(cwd + "/help", "reuse"), text},
      {{"open", "--", "--window"}, request(cwd + "/--window", "reuse"), text},
      {{"open", "real/sub", "--"}, request(cwd + "/real/sub", "reuse"), text},
      {{"open", "--window", "."}, request(cwd, "window"), text},
      {{"open", "link/sub/../sub/./"}, request(cwd + "/real/sub", "reuse"), text},
      {{"open", "~/repo"}, request(home + "/repo", "reuse"), text},
      {{"open", "missing/dir/.."}, request(cwd + "/missing", "reuse"), text},
      {{"open", "--in", "link", "--tab"}, request(cwd, "tab", cwd + "/real"), text},
      {{"open", "--tab", "--in", "--json"}, request(cwd, "tab", cwd + "/--json"), text},
      {{"open", "--tab", "--in", "-x", "--json", "real"}, request(cwd + "/real", "tab", cwd + "/-x"), json},
      {{"open", "--json", "--json"}, request(cwd, "reuse"), json},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    // Position 1 is just behind "open", which every case has as its first word. For example,
    // {"open", "--", "--window"} becomes open --app <path> -- --window; appended at the end, --app
    // would be read as another directory.
    arguments.insert(arguments.begin() + 1, {"--app", app.path()});  // before any "--"
    const test::ChildEnd end = tool(arguments);
    EXPECT_EQ(end.status, 0) << testing::PrintToString(arguments) << end.error;
    EXPECT_EQ(end.output, c.output) << testing::PrintToString(arguments);
    EXPECT_EQ(end.error, "");
    // The fallback text turns a missing record into an ordinary mismatch that shows up in the
    // failure message, instead of an access to an empty optional.
    EXPECT_EQ(app.recordedRequest().value_or("(none)"), c.request) << testing::PrintToString(arguments);
    EXPECT_EQ(requestsLeft(), std::vector<std::string>{});
  }
}

// The start record has to consist of the line "1", the path of the request file below base(), and
// the line "/". The folder that holds the request has a name that changes from run to run, so only
// its length of 36 characters is checked.
TEST_F(CliTest, TheAppIsStartedWithTheRequestFileInItsOwnSession) {
  const test::FakeApp app = fake(openedReply());
  ASSERT_EQ(tool({"open", "--app", app.path()}).status, 0);
  const std::string start = app.recordedStart().value_or("");
  const std::string prefix = "1\n" + base() + "/";
  // With position 0, rfind looks at the start of the string alone, so this is a starts-with check.
  // It is an ASSERT because the next step cuts the prefix off by length.
  ASSERT_EQ(start.rfind(prefix, 0), 0U) << start;
  const std::string rest = start.substr(prefix.size());
  // The 36 characters of the folder name plus 21 for the fixed ending give 57, so nothing extra
  // can stand between or behind the parts.
  EXPECT_EQ(rest.size(), 36 + std::string("/request.vell-open\n/\n").size()) << rest;
  EXPECT_EQ(rest.substr(36), "/request.vell-open\n/\n");
}

// A result wins over an error sent with it. An error text is shown as it came, behind the tool's
// name. An empty object counts as a refusal, a result that lacks a key is reported with the path
// of that key, and text that does not parse has a message of its own. In each failing case
// standard output stays empty.
TEST_F(CliTest, RepliesDecideTheOutcome) {
  // The %s is just a marker that withPresentation replaces in a copy; no printf formatting takes
  // place.
  const std::string result =
      R"({"repository":"/r","presentation":"%s","windowID":")" + kWindowId + R"(","tabCount":1})";
  const auto withPresentation = [&](const std::string& presentation) {
    std::string text = result;
    text.replace(text.find("%s"), 2, presentation);
    return text;
  };
  const struct {
    std::string reply;
    int status;
    std::string output;
    std::string error;
  } cases[] = {
      {R"({"result":)" + withPresentation("window") + "}", 0, "Opened a window for /r\n", ""},
      {R"({"result":)" + withPresentation("tab") + "}", 0, "Opened a tab for /r\n", ""},
      {R"({"result":)" + withPresentation("focused") + "}", 0, "Focused /r\n", ""},
      {R"({"result":)" + withPresentation("tab") + R"(,"error":"ignored"})", 0, "Opened a tab for /r\n", ""},
      {R"({"error":"仓库打不开。"})", 1, "", "vell-cli: 仓库打不开。\n"},
      {"{}", 1, "", "vell-cli: Vell 拒绝了打开请求。\n"},
      {R"({"result":{"repository":"/r"}})", 1, "", "vell-cli: 打开回复缺少键：result.presentation。\n"},
      {"{\"error\":", 1, "", "vell-cli: 打开回复不是有效的 JSON。\n"},
  };
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const auto& c = cases[index];
    // The index gives each case its own bundle, Fake0.app to Fake7.app, so the records of one case
    // cannot be taken for those of another.
    const test::FakeApp app = fake(c.reply, "Fake" + std::to_string(index) + ".app");
    const test::ChildEnd end = tool({"open", "--app", app.path()});
    EXPECT_EQ(end.status, c.status) << c.reply;
    EXPECT_EQ(end.output, c.output) << c.reply;
    EXPECT_EQ(end.error, c.error) << c.reply;
    EXPECT_EQ(requestsLeft(), std::vector<std::string>{}) << c.reply;
  }
}

// The reply has its keys out of order, a lower-case window identifier and an unknown key "x". The
// output must have the fixed key order and the upper-case identifier, and must drop "x", so the
// tool rebuilds the JSON instead of passing the reply through.
TEST_F(CliTest, JsonOutputCarriesTheWholeResult) {
  const std::string reply = R"({"result":{"tabCount":4,"selectedWorktree":"/wt","windowID":")" +
                            std::string("5b0f1c52-3d1e-4e8a-9c61-2f1a7e0d9b34") +
                            R"(","presentation":"focused","repository":"/r","mainRepository":"/main","x":1}})";
  const test::FakeApp app = fake(reply);
  const test::ChildEnd end = tool({"open", "--json", "--app", app.path()});
  EXPECT_EQ(end.status, 0) << end.error;
  EXPECT_EQ(end.output, R"({"repository":"/r","mainRepository":"/main","selectedWorktree":"/wt",)"
                        R"("presentation":"focused","windowID":")" +
                            kWindowId + R"(","tabCount":4})" + "\n");
}

TEST_F(CliTest, AnExplicitAppMustBeAFamilyBundleAndNeverFallsBack) {
  // An installed app that would answer: it must never be used when --app names something else.
  dir.mkdir("home/Applications");
  const test::FakeApp installed(home + "/Applications", "Vell.app", test::FakeApp::info(),
                                test::FakeAppReply{.replyText = openedReply()});
  // Without this check the refusals below would prove little: it shows that the installed app
  // really is found and answers, so it would have been there to fall back on.
  ASSERT_EQ(tool({"open"}).status, 0) << "the installed app answers when nothing else is named";
  dir.mkdir("plain");
  const test::FakeApp other = fake(openedReply(), "Other.app", test::FakeApp::info("com.example.Other"));
  // Four ways to miss: nothing at the path, a folder without bundle contents, a complete bundle
  // with a foreign identifier, and the root directory.
  for (const std::string& path : {dir.path("missing.app"), dir.path("plain"), other.path(), std::string("/")}) {
    const test::ChildEnd end = tool({"open", "--app", path});
    EXPECT_EQ(end.status, 1) << path;
    EXPECT_EQ(end.output, "") << path;
    EXPECT_EQ(end.error, kNotFound) << path;
  }
}

// Accepted are the exact names app.vell.Vell and app.vell.Vell.development, and whatever continues
// the latter after a dot, even with nothing behind that dot. "developmentx" fails because the dot
// is missing, and "app.vell.vell" because case matters.
TEST_F(CliTest, TheBundleIdentifierFamily) {
  const struct {
    std::string identifier;
    bool accepted;
  } cases[] = {
      {"app.vell.Vell", true},
      {"app.vell.Vell.development", true},
      {"app.vell.Vell.development.x", true},
      {"app.vell.Vell.development.", true},
      {"app.vell.Vell.developmentx", false},
      {"app.vell.Vell.dev", false},
      {"app.vell.Vel", false},
      {"app.vell.vell", false},
      {"app.vell.Vell.x", false},
      {"", false},
  };
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const auto& c = cases[index];
    const test::FakeApp app =
        fake(openedReply(), "Family" + std::to_string(index) + ".app", test::FakeApp::info(c.identifier));
    const test::ChildEnd end = tool({"open", "--app", app.path()});
    EXPECT_EQ(end.status, c.accepted ? 0 : 1) << c.identifier;
    EXPECT_EQ(end.error, c.accepted ? "" : kNotFound) << c.identifier;
  }
}

TEST_F(CliTest, TheAppMustSpeakProtocolVersionOne) {
  const struct {
    const char* name;
    // Tells a missing key from a null one: nullopt leaves the key out of the Info data, while
    // nullptr stores a JSON null under it. Both are refused.
    std::optional<nlohmann::json> version;
    bool accepted;
  } cases[] = {
      {"missing", std::nullopt, false}, {"two", 2, false}, {"text", "1", false}, {"true", true, false},
      {"null", nullptr, false},         {"one", 1, true},
  };
  for (const auto& c : cases) {
    nlohmann::json info = test::FakeApp::info();
    // The default Info data already carries a version, so it is removed first; otherwise the
    // "missing" case would run with the default value.
    info.erase("VellOpenRequestVersion");
    if (c.version) info["VellOpenRequestVersion"] = *c.version;
    const test::FakeApp app = fake(openedReply(), std::string(c.name) + ".app", info);
    const test::ChildEnd end = tool({"open", "--app", app.path()});
    EXPECT_EQ(end.status, c.accepted ? 0 : 1) << c.name;
    EXPECT_EQ(end.error, c.accepted ? "" : kUnsupported) << c.name;
  }
}

TEST_F(CliTest, AProgramOutsideTheBundleIsNeverStarted) {
  // If this script were ever run it would create "outside.ran" next to itself, which the last
  // check of the test looks for.
  const std::string outside = dir.write("outside", "#!/bin/sh\ntouch \"$0.ran\"\n");
  // Made executable so that the refusal cannot come from a missing permission; the location is the
  // only thing wrong with this program.
  ASSERT_EQ(::chmod(outside.c_str(), 0755), 0);
  nlohmann::json info = test::FakeApp::info();
  // Taken from Escape.app/Contents/MacOS, the three steps up lead through Contents and Escape.app
  // to the test directory, where the script lies.
  info["CFBundleExecutable"] = "../../../outside";
  const test::FakeApp app = fake(openedReply(), "Escape.app", info);
  const test::ChildEnd end = tool({"open", "--app", app.path()});
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.error,
            "vell-cli: open application '" + app.path() + "': no usable CFBundleExecutable: Exec format error\n");
  EXPECT_EQ(requestsLeft(), std::vector<std::string>{});
  EXPECT_FALSE(test::readFileIfPresent(outside + ".ran"));
}

TEST_F(CliTest, AProgramThatCannotStartIsNamedAndLeavesNothing) {
  const test::FakeApp app = fake(openedReply());
  const std::string program = app.path() + "/Contents/MacOS/fake";
  // The bundle itself still passes the checks, so the failure comes at the start of the program,
  // and the tool must then clear away whatever it has prepared.
  ASSERT_EQ(::chmod(program.c_str(), 0644), 0);
  // Without any execute bit even root may not run it.
  const test::ChildEnd notExecutable = tool({"open", "--app", app.path()});
  EXPECT_EQ(notExecutable.status, 1);
  EXPECT_EQ(notExecutable.error, "vell-cli: start '" + program + "': Permission denied\n");
  EXPECT_EQ(requestsLeft(), std::vector<std::string>{});

  // Same bundle, now without its program: the message still names the full path, but with the
  // other system error.
  ASSERT_EQ(::unlink(program.c_str()), 0);
  const test::ChildEnd missing = tool({"open", "--app", app.path()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.output, "");
  EXPECT_EQ(missing.error, "vell-cli: start '" + program + "': No such file or directory\n");
  EXPECT_EQ(requestsLeft(), std::vector<std::string>{});
}

TEST_F(CliTest, TheBundleThatEnclosesTheToolIsFound) {
  const test::FakeApp enclosing = fake(test::FakeApp::resultReply("/from/enclosing"), "Enclosing.app");
  const std::string inside = enclosing.path() + "/Contents/MacOS/vell-cli";
  // A hard link gives the tool a real path inside the bundle. A symbolic link would not do, as the
  // tool follows links and would end up back in the build tree. Hard links cannot cross file
  // systems, hence the copy, which needs its execute bit set by hand.
  if (::link(VELL_TEST_CLI, inside.c_str()) != 0) {
    test::writeFile(inside, test::readFile(VELL_TEST_CLI));
    ASSERT_EQ(::chmod(inside.c_str(), 0755), 0);
  }
  const std::string bin = dir.mkdir("bin");
  ASSERT_EQ(::symlink(inside.c_str(), (bin + "/vell").c_str()), 0);
  dir.mkdir("home/Applications");
  // A second, valid app with a different reply, so that the output shows which of the two was
  // chosen.
  const test::FakeApp installed(home + "/Applications", "Vell.app", test::FakeApp::info(),
                                test::FakeAppReply{.replyText = test::FakeApp::resultReply("/from/installed")});

  test::ChildStart throughLink = start({"open"});
  // Started as bin/vell, the tool has to resolve the link to find the bundle around it; the folder
  // of the link itself is not inside any app.
  throughLink.executable = bin + "/vell";
  EXPECT_EQ(test::runChild(throughLink).output, "Opened a window for /from/enclosing\n");

  // A bare name is taken against the current directory: its grandparent is the candidate.
  test::ChildStart bare = start({"open"});
  // Changes just the name the tool sees for itself; the program that runs is still the one from
  // the build tree.
  bare.argv0 = "vell-cli";
  bare.directory = enclosing.path() + "/Contents/MacOS";
  EXPECT_EQ(test::runChild(bare).output, "Opened a window for /from/enclosing\n");
  // Two levels above bin is the parent of the test directory, which is no app bundle, so the
  // search goes on to the installed app.
  bare.directory = dir.path("bin");
  EXPECT_EQ(test::runChild(bare).output, "Opened a window for /from/installed\n");

  // The enclosing bundle counts once it exists: a wrong one there is not passed over.
  nlohmann::json info = test::FakeApp::info();
  // The identifier stays valid and only the version is wrong. The expected result is the refusal,
  // although the installed app would have answered.
  info["VellOpenRequestVersion"] = 2;
  test::writeFile(enclosing.path() + "/Contents/Info.json", info.dump());
  const test::ChildEnd refused = test::runChild(throughLink);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.error, kUnsupported);
}

TEST_F(CliTest, WithoutAnyAppTheToolSaysSo) {
  // An app installed on the machine itself could be found there and would spoil the expected
  // result; the test's own home cannot hide that folder.
  if (::access("/Applications", F_OK) == 0) GTEST_SKIP() << "this machine has an /Applications folder";
  const test::ChildEnd end = tool({"open"});
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.output, "");
  EXPECT_EQ(end.error, kNotFound);
  EXPECT_FALSE(test::directoryEntries(home).size()) << "nothing is created before the app is found";
}

TEST_F(CliTest, ABaseDirectoryOpenToOthersIsRefused) {
  const test::FakeApp app = fake(openedReply());
  dir.mkdir("home/.cache/app.vell.Vell/OpenRequests");
  // Sets the mode explicitly, so the result does not depend on the umask. 0755 lets other users
  // list and enter the folder; the tool must refuse it instead of tightening the mode and carrying
  // on.
  ASSERT_EQ(::chmod(base().c_str(), 0755), 0);
  const test::ChildEnd end = tool({"open", "--app", app.path()});
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.error, "vell-cli: Vell 的命令行请求目录不可用。\n");
  EXPECT_FALSE(app.recordedStart()) << "the app is not started";
}

// The app has a valid answer ready in both cases, so the failure lies in printing it. The request
// still has to be gone afterwards.
TEST_F(CliTest, AClosedStandardOutputIsAnErrorAndLeavesNothing) {
  const test::FakeApp app = fake(openedReply());
  const struct {
    test::ChildOutput output;
    std::string error;
  } cases[] = {
      {test::ChildOutput::brokenPipe, "vell-cli: write 'standard output': Broken pipe\n"},
      {test::ChildOutput::closed, "vell-cli: write 'standard output': Bad file descriptor\n"},
  };
  for (const auto& c : cases) {
    test::ChildStart broken = start({"open", "--app", app.path()});
    broken.output = c.output;
    const test::ChildEnd end = test::runChild(broken);
    // Writing to a pipe without a reader normally kills a process with SIGPIPE. A signal of 0
    // shows that the tool met the error itself and exited with status 1.
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.error, c.error);
    EXPECT_EQ(requestsLeft(), std::vector<std::string>{});
  }
  test::ChildStart usage = start({"--help"});
  usage.output = test::ChildOutput::brokenPipe;
  EXPECT_EQ(test::runChild(usage).status, 1) << "a usage text that could not be written is no success";
}

// The tool removes its request and then still ends by the very signal it received, so its caller
// sees a normal death by signal and not an exit status.
TEST_F(CliTest, ATerminationSignalDuringTheWaitRemovesTheRequestFirst) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    const test::FakeApp app = silentFake("Silent" + std::to_string(signal) + ".app");
    // Runs beside the test instead of to its end, since the signal has to arrive during the wait.
    test::RunningChild child(start({"open", "--app", app.path()}));
    // The app has run (and left the request unanswered) once its record exists: the tool is waiting.
    ASSERT_TRUE(test::waitForPath(dir.path("Silent" + std::to_string(signal) + ".app.records/start")));
    // Shows that a request really was there, so the empty list at the end means it was removed and
    // not that it was never written.
    ASSERT_EQ(requestsLeft().size(), 1U);
    child.sendSignal(signal);
    const test::ChildEnd end = child.wait();
    EXPECT_EQ(end.signal, signal);
    EXPECT_EQ(end.output, "");
    EXPECT_EQ(end.error, "");
    EXPECT_EQ(requestsLeft(), std::vector<std::string>{}) << strsignal(signal);
  }
}

// No signal is sent, so the run lasts until the tool's own limit. The outcome is checked, not the
// time it took.
TEST_F(CliTest, SlowNoReplyTimesOutAfterThirtySeconds) {
  const test::FakeApp app = silentFake();
  const test::ChildEnd end = tool({"open", "--app", app.path()});
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.output, "");
  EXPECT_EQ(end.error, "vell-cli: 等待 Vell 打开仓库超时。请检查 Vell 窗口和当前 macOS 登录会话。\n");
  EXPECT_EQ(requestsLeft(), std::vector<std::string>{});
}

// ---- The stand-in Vell.app of the build tree ----

TEST_F(CliTest, TheStandInAppOpensWorktreesAndRefusesOtherDirectories) {
  const test::TempRepo repo;
  repo.commitFile("sub/file.txt", "x");
  const test::TempRepo linked = repo.addWorktree("linked", "feature");

  // Asks for a subdirectory, yet the reply names the root of the repository.
  const test::ChildEnd opened = tool({"open", repo.path("sub"), "--app", VELL_TEST_APP_BUNDLE});
  EXPECT_EQ(opened.status, 0) << opened.error;
  EXPECT_EQ(opened.output, "Opened a window for " + repo.root() + "\n");
  EXPECT_EQ(opened.error, "");

  const test::ChildEnd main = tool({"open", repo.root(), "--tab", "--json", "--app", VELL_TEST_APP_BUNDLE});
  // An ASSERT, because parsing the empty output of a failed run would throw.
  ASSERT_EQ(main.status, 0) << main.error;
  const nlohmann::json mainResult = nlohmann::json::parse(main.output);
  EXPECT_EQ(mainResult["repository"], repo.root());
  // For the main checkout both keys are left out, not set to null. contains() is needed here: on a
  // const json, operator[] requires the key to exist.
  EXPECT_FALSE(mainResult.contains("mainRepository"));
  EXPECT_FALSE(mainResult.contains("selectedWorktree"));

  const test::ChildEnd worktree = tool({"open", linked.root(), "--json", "--app", VELL_TEST_APP_BUNDLE});
  ASSERT_EQ(worktree.status, 0) << worktree.error;
  const nlohmann::json result = nlohmann::json::parse(worktree.output);
  // For a linked worktree, repository and selectedWorktree both name the worktree, and
  // mainRepository names the checkout it belongs to.
  EXPECT_EQ(result["repository"], linked.root());
  EXPECT_EQ(result["mainRepository"], repo.root());
  EXPECT_EQ(result["selectedWorktree"], linked.root());
  EXPECT_EQ(result["presentation"], "window");
  EXPECT_EQ(result["tabCount"], 1);
  EXPECT_EQ(result["windowID"].get<std::string>().size(), 36U);

  // Inside the git directory there is no worktree: the app replies with git's refusal.
  const test::ChildEnd refused = tool({"open", repo.path(".git"), "--app", VELL_TEST_APP_BUNDLE});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.output, "");
  EXPECT_EQ(refused.error, "vell-cli: fatal: this operation must be run in a work tree\n");
  // Covers the three successful runs above as well as the refused one, since they share one home.
  EXPECT_EQ(requestsLeft(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vell
