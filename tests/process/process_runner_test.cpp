/*
 * Runs a small helper program through ProcessRunner and checks what reaches the child, what comes
 * back, and what is left behind on success, failure, time-out and cancellation. Most tests build a
 * request with childRequest and run it in this process. Tests that need another environment, a
 * terminal or closed streams go through runProbe, which starts this same test program again and
 * compares its written report. Tests of stopping use a FIFO to learn that the child has reached a
 * certain step before they act, so they don't depend on guessed delays for that.
 */
#include "core/process/process_runner.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "core/model/error.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/spawn.hpp"
#include "tests/process/fifo_lines.hpp"
#include "tests/support/as_nobody.hpp"
#include "tests/support/temp_dir.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace vell {
namespace {

using test::FifoLines;
using test::TempDir;

// The helper's path comes from the build. Its arguments are steps carried out in order: "print",
// "x", "exit", "7" writes x and then ends with status 7.
const std::string kChild = VELL_TEST_CHILD;
constexpr double kTimeoutMessageSeconds = 0.3;  // a time-out that shows as "0 秒"

// Sets the program, its arguments and the directory; limit, timeout, input and environment keep
// their defaults until a test assigns them.
ProcessRequest childRequest(std::vector<std::string> arguments) {
  return ProcessRequest{.executable = kChild, .arguments = std::move(arguments), .directory = "/"};
}

CommandResult runChild(std::vector<std::string> arguments, std::stop_token token = {}) {
  return ProcessRunner().run(childRequest(std::move(arguments)), token);
}

// The text of the VellError that `run` throws; fails the test for anything else.
template <class Run>
std::string vellErrorOf(Run&& run) {
  // Any other exception is recorded as a test failure and yields an empty string, so the caller's
  // comparison with the expected message fails too instead of the exception ending the test.
  try {
    run();
  } catch (const VellError& error) {
    return error.what();
  } catch (const std::exception& error) {
    ADD_FAILURE() << "unexpected exception: " << error.what();
    return {};
  }
  ADD_FAILURE() << "no exception";
  return {};
}

// getline drops the line feed and adds no line after the last one: "a\nb\n" gives two lines. Empty
// lines in between are kept, which the test with an empty argument needs.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The order is whatever the file system gives; the callers just check that nothing is there.
std::vector<std::string> entriesOf(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Waits (bounded) until a process that is not our child has gone; true when it has.
bool processEnds(int pid) {
  // waitpid works for a process's own children only, so this polls a pidfd, which becomes readable
  // when the process ends. ESRCH means that it had already gone. Any other error, or 20 seconds
  // without an end, gives false.
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd watched{.fd = fd, .events = POLLIN, .revents = 0};
  const int ready = poll(&watched, 1, 20000);
  close(fd);
  return ready == 1;
}

// The pids "<child> <grandchild>" that the test child's grandchild step wrote.
std::pair<int, int> pidsIn(const std::string& path) {
  std::ifstream file(path);
  // Both stay 0 when the file is missing or incomplete, so a caller must check for a positive pid
  // before using it.
  int child = 0;
  int grandchild = 0;
  file >> child >> grandchild;
  return {child, grandchild};
}

// ---- The probe: this test program started in a fresh environment (see runner_probe.cpp). ----

struct ProbeSetup {
  // The helper's steps, handed to the probe in one environment variable.
  std::vector<std::string> childArguments;
  std::map<std::string, std::optional<std::string>> environment{};  // nullopt: unset
  bool terminal = false;       // standard input is a new pseudo-terminal, the probe's controlling one
  bool closedStreams = false;  // standard input and error closed
};

// The kernel's link names the running program whatever argv[0] or the current directory says.
std::string selfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Merges the requested environment into the inherited one, starts this program again in a session
// of its own, waits for it and returns what it wrote. The probe has to end with status 0;
// otherwise the running test fails, but the report is still returned.
std::string runProbe(const ProbeSetup& setup) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto separator = text.find('=');
    if (separator != std::string::npos) variables.emplace(text.substr(0, separator), text.substr(separator + 1));
  }
  // Applied after the inherited variables, so a given value replaces one and nullopt removes one.
  for (const auto& [name, value] : setup.environment) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::string arguments;
  for (const auto& argument : setup.childArguments) {
    // A control character separates the arguments, so they may hold spaces and punctuation: "env"
    // and "PATH" become env, 0x1F, PATH.
    if (!arguments.empty()) arguments += '\x1f';
    arguments += argument;
  }
  // Set after the overrides, so a test's own environment can't replace it.
  variables["VELL_RUNNER_PROBE"] = arguments;
  std::vector<std::string> entries;
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  // Pointers are taken once entries is complete, because a growing vector moves its strings and
  // would leave earlier pointers dangling. The list has to end with a null pointer.
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const TempDir outputDir;
  const std::string outputPath = outputDir.path("report");
  // The report goes to a file, so nobody has to read while the probe runs and a long report can't
  // block it. Close-on-exec keeps this descriptor out of the probe, which gets copies as its
  // streams.
  const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (output < 0) throw std::system_error(errno, std::generic_category(), "open report");

  int master = -1;
  std::string slave;
  if (setup.terminal) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test program
    // itself.
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[256];
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
      throw std::system_error(errno, std::generic_category(), "pseudo-terminal");
    }
    slave = name;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (setup.terminal) {
    // Opened by a session leader without a terminal, so it becomes the probe's controlling terminal.
    posix_spawn_file_actions_addopen(&actions, 0, slave.c_str(), O_RDWR, 0);
  } else if (setup.closedStreams) {
    posix_spawn_file_actions_addclose(&actions, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  // A copy made by dup2 doesn't carry the close-on-exec flag, so it stays open in the probe.
  posix_spawn_file_actions_adddup2(&actions, output, 1);
  if (setup.closedStreams) {
    posix_spawn_file_actions_addclose(&actions, 2);
  } else {
    posix_spawn_file_actions_adddup2(&actions, output, 2);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The new session starts without a controlling terminal, which is why reports begin with "probe:
  // no tty" unless a terminal is asked for. The session is made before the file actions run, so
  // opening the terminal as descriptor 0 can attach it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  const std::string self = selfPath();
  std::vector<char*> argv = {const_cast<char*>(self.c_str()), nullptr};
  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, so the exception below is built
  // from spawned.
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(output);
  if (spawned != 0) throw std::system_error(spawned, std::generic_category(), "spawn probe");
  int status = 0;
  // A signal handled during the wait interrupts it without the probe having ended, so the wait is
  // repeated.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Kept open until the probe has ended: closing the master side earlier would hang up its
  // terminal.
  if (master >= 0) close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "probe status " << status;
  return test::readFile(outputPath);
}

// ---- Exit status, input, arguments, directory ----

TEST(ProcessRunner, KeepsEveryExitStatusAsItIs) {
  // A child ended by a signal reports 128 plus the signal's number: 128 + 9 = 137 and 128 + 15 =
  // 143.
  const struct {
    std::vector<std::string> arguments;
    std::int32_t status;
  } cases[] = {
      {{"exit", "0"}, 0},     {{"exit", "1"}, 1},    {{"exit", "2"}, 2},     {{"exit", "127"}, 127},
      {{"exit", "255"}, 255}, {{"raise", "9"}, 137}, {{"raise", "15"}, 143},
  };
  for (const auto& example : cases) {
    EXPECT_EQ(runChild(example.arguments).status, example.status)
        << example.arguments[0] << " " << example.arguments[1];
  }
}

TEST(ProcessRunner, AFailingStatusStillReturnsBothStreams) {
  // "err", "3" writes three times the letter e to standard error. A non-zero status is a result
  // and not an exception, so both streams can be compared.
  const CommandResult result = runChild({"print", "out text", "err", "3", "exit", "7"});
  EXPECT_EQ(result.status, 7);
  EXPECT_EQ(result.output, "out text");
  EXPECT_EQ(result.error, "eee");
}

TEST(ProcessRunner, FeedsTheInputBytesUnchanged) {
  // Every byte value 4096 times, 1,048,576 bytes in all, so NUL bytes, line feeds and invalid
  // UTF-8 are covered.
  std::string bytes;
  for (int repeat = 0; repeat < 4096; ++repeat) {
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  }
  for (const std::string& input : {std::string(), std::string("one line\n"), bytes}) {
    ProcessRequest request = childRequest({"echo"});
    request.input = input;
    const CommandResult result = ProcessRunner().run(request, {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output.size(), input.size());
    // Compared as a plain bool, so a mismatch doesn't print a megabyte of binary data.
    EXPECT_TRUE(result.output == input);
  }
}

TEST(ProcessRunner, PassesArgumentsWithoutAShell) {
  // A shell would drop, expand, split or unquote many of these. The helper prints one argument per
  // line, so none of them may contain a line feed.
  const std::vector<std::string> arguments = {"",         " spaced out ", "$HOME",        "*", "'single'", "\"double\"",
                                              "a;b|c&&d", "中文 名",      "--flag=value", "~"};
  std::vector<std::string> request = {"args"};
  request.insert(request.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(linesOf(runChild(request).output), arguments);
}

TEST(ProcessRunner, RunsInTheGivenDirectory) {
  const TempDir directory;
  ProcessRequest request = childRequest({"pwd"});
  request.directory = directory.path();
  EXPECT_EQ(ProcessRunner().run(request, {}).output, directory.path() + "\n");
}

TEST(ProcessRunner, ARelativeExecutableIsTakenFromTheCallersDirectory) {
  // Relative to the test's current directory, while the child is started in another one. The
  // program has to be located from the caller's directory, or the launch fails.
  const std::string relative = std::filesystem::relative(kChild).string();
  ASSERT_NE(relative.front(), '/');
  const TempDir elsewhere;  // holds no such program: the child must not look for it there
  ProcessRequest request = childRequest({"print", "found"});
  request.executable = relative;
  request.directory = elsewhere.path();
  EXPECT_EQ(ProcessRunner().run(request, {}).output, "found");
}

TEST(ProcessRunner, LaunchFailuresAreThePlatformsErrors) {
  const TempDir directory;
  const std::string notExecutable = directory.write("plain", "data");
  // A missing program and a missing directory give the same errno, so the message has to tell
  // which of the two it was. The plain file serves twice: as a program without execute permission
  // (EACCES) and as a directory that isn't one (ENOTDIR).
  const struct {
    std::string executable;
    std::string directory;
    int error;
    std::string message;
  } cases[] = {
      {directory.path("missing-program"), "/", ENOENT,
       "launch '" + directory.path("missing-program") + "': No such file or directory"},
      // The directory is named: the program is there.
      {kChild, directory.path("missing-directory"), ENOENT,
       "working directory '" + directory.path("missing-directory") + "': No such file or directory"},
      {kChild, notExecutable, ENOTDIR, "working directory '" + notExecutable + "': Not a directory"},
      {kChild, directory.path("plain/below"), ENOTDIR,
       "working directory '" + directory.path("plain/below") + "': Not a directory"},
      {notExecutable, "/", EACCES, "launch '" + notExecutable + "': Permission denied"},
  };
  for (const auto& example : cases) {
    std::vector<ProcessEvent> events;
    const ProcessRunner runner([&](ProcessEvent event, const ProcessRequest&) { events.push_back(event); });
    ProcessRequest request = childRequest({"exit", "0"});
    request.executable = example.executable;
    request.directory = example.directory;
    try {
      runner.run(request, {});
      ADD_FAILURE() << "no error for " << example.executable;
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), example.error) << error.what();
      EXPECT_STREQ(error.what(), example.message.c_str());
    }
    // The start is announced before the launch is tried; a child that never ran gets no exited
    // event.
    EXPECT_EQ(events, std::vector<ProcessEvent>{ProcessEvent::starting});
  }
}

TEST(ProcessRunner, AnUnsearchableWorkingDirectoryIsNamed) {
  // Root passes directory permission checks, so the test has to start as root and then act as an
  // ordinary user.
  if (!test::canRunAsNobody()) GTEST_SKIP() << test::kNeedsRoot;
  const TempDir directory;
  // The outer folder has to be open to others, or the failure would come from it and not from the
  // closed one.
  std::filesystem::permissions(directory.path(), std::filesystem::perms(0755));
  const std::string closed = directory.mkdir("closed");
  std::filesystem::permissions(closed, std::filesystem::perms(0600));
  // The spawn layer directly: as uid 65534 the runner could not create its folder below $TMPDIR.
  const int status = test::runAsNobody([&] {
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    try {
      spawnChild({.executable = kChild,
                  .arguments = {kChild},
                  .environment = {},
                  .directory = closed,
                  .input = null,
                  .output = null,
                  .error = null})
          .reap();
    } catch (const std::system_error& error) {
      const std::string expected = "working directory '" + closed + "': Permission denied";
      // The result codes tell the outcomes apart: 0 is the expected error, 2 another error or
      // text, and 1 below means that the launch succeeded.
      return error.code().value() == EACCES && error.what() == expected ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(status, 0);
}

// Accepts 36 characters in groups of 8-4-4-4-12, with dashes at 8, 13, 18 and 23. Lower-case hex
// digits are refused.
bool isUpperUuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char c = text[index];
    const bool dash = index == 8 || index == 13 || index == 18 || index == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

TEST(ProcessRunner, StreamsAreFilesInAPrivateDirectory) {
  const auto lines = linesOf(runChild({"streams"}).output);
  ASSERT_EQ(lines.size(), 4U);
  // Resolved, because the reported paths are expected without links even if the temporary folder
  // is reached through one.
  const std::string base = resolvePath(temporaryDirectory()) + "/vell-process-";
  const char* names[] = {"input", "output", "error"};
  std::string folder;
  for (int index = 0; index < 3; ++index) {
    const std::string& line = lines[index];
    // Has to be an ASSERT: the substr calls below throw for a line shorter than the base.
    ASSERT_EQ(line.rfind(base, 0), 0U) << line;
    EXPECT_TRUE(isUpperUuid(std::string_view(line).substr(base.size(), 36))) << line;
    EXPECT_EQ(line.substr(base.size() + 36), "/" + std::string(names[index]) + " 0600");
    folder = line.substr(0, base.size() + 36);
  }
  EXPECT_EQ(lines[3], "dir 0700");
  // And it is gone once the call has returned.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder)));
}

// ---- Output limit ----

TEST(ProcessRunner, LimitsEachOutputStreamByItself) {
  // The limit is inclusive and counts for each stream alone: 1000 bytes pass at a limit of 1000
  // and 1001 fail. An empty step list makes the helper write nothing.
  const struct {
    std::vector<std::string> arguments;
    std::int64_t limit;
    bool accepted;
  } cases[] = {
      {{"out", "1000"}, 1000, true},
      {{"out", "1001"}, 1000, false},
      {{"err", "1000"}, 1000, true},
      {{"err", "1001"}, 1000, false},
      {{"out", "1000", "err", "1000"}, 1000, true},  // not their sum
      {{"out", "1", "err", "1001"}, 1000, false},
      {{}, 0, true},
      {{"out", "1"}, 0, false},
      {{}, -1, false},  // a negative limit refuses even empty output
  };
  for (const auto& example : cases) {
    ProcessRequest request = childRequest(example.arguments);
    request.limit = example.limit;
    SCOPED_TRACE(::testing::PrintToString(example.arguments) + " limit " + std::to_string(example.limit));
    if (example.accepted) {
      const CommandResult result = ProcessRunner().run(request, {});
      EXPECT_LE(static_cast<std::int64_t>(result.output.size()), example.limit);
      EXPECT_LE(static_cast<std::int64_t>(result.error.size()), example.limit);
    } else {
      EXPECT_EQ(vellErrorOf([&] { ProcessRunner().run(request, {}); }), "命令输出过大，请缩小文件或提交范围后重试。");
    }
  }
}

TEST(ProcessRunner, ReturnsLargeOutputWhole) {
  // Runs under the default limit, so that limit must be at least 5,000,000 bytes; the 20,000,000
  // bytes in the test of leftover directories must exceed it. The sizes are also far beyond what a
  // pipe holds by default.
  ProcessRequest request = childRequest({"out", "5000000", "err", "300000"});
  const CommandResult result = ProcessRunner().run(request, {});
  EXPECT_EQ(result.output, std::string(5000000, 'o'));
  EXPECT_EQ(result.error, std::string(300000, 'e'));
}

// ---- Time-out and cancellation ----

TEST(ProcessRunner, ATimeOutStopsTheChildAndNamesItsWholeSeconds) {
  // The message cuts the fraction off toward zero: 1.9 shows as 1, -0.5 as 0 and -2.5 as -2.
  // Rounding down would show -1 and -3 for the last two.
  const struct {
    double timeout;
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {kTimeoutMessageSeconds, {"sleep", "60"}, "命令超时（0 秒），可重试或手动完成操作。"},
      {1.9, {"sleep", "60"}, "命令超时（1 秒），可重试或手动完成操作。"},
      // Zero or less expires at once, even for a child that would finish in no time.
      {0, {"exit", "0"}, "命令超时（0 秒），可重试或手动完成操作。"},
      {-0.5, {"exit", "0"}, "命令超时（0 秒），可重试或手动完成操作。"},
      {-2.5, {"exit", "0"}, "命令超时（-2 秒），可重试或手动完成操作。"},
  };
  for (const auto& example : cases) {
    ProcessRequest request = childRequest(example.arguments);
    request.timeout = example.timeout;
    EXPECT_EQ(vellErrorOf([&] { ProcessRunner().run(request, {}); }), example.message) << example.timeout;
  }
}

TEST(ProcessRunner, ATokenStoppedBeforehandStartsNothing) {
  std::stop_source source;
  source.request_stop();
  std::vector<ProcessEvent> events;
  const ProcessRunner runner([&](ProcessEvent event, const ProcessRequest&) { events.push_back(event); });
  try {
    runner.run(childRequest({"exit", "0"}), source.get_token());
    ADD_FAILURE() << "no error";
  } catch (const CancellationError& error) {
    EXPECT_STREQ(error.what(), "操作已取消。");
  }
  // Unlike a failed launch, this run ends before the starting event.
  EXPECT_TRUE(events.empty());
}

TEST(ProcessRunner, AStopJustBeforeTheStartStartsNothing) {
  const TempDir directory;
  const std::string marker = directory.path("started");
  std::stop_source source;
  std::vector<ProcessEvent> events;
  // The listener itself requests the stop during the starting event, after a check made on entry
  // would have passed. The token therefore has to be looked at again between the event and the
  // launch.
  const ProcessRunner runner([&](ProcessEvent event, const ProcessRequest&) {
    events.push_back(event);
    source.request_stop();
  });
  EXPECT_THROW(runner.run(childRequest({"ready", marker}), source.get_token()), CancellationError);
  EXPECT_EQ(events, std::vector<ProcessEvent>{ProcessEvent::starting});
  // The ready step would have created this file, so its absence shows that the child didn't run.
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ProcessRunner, AStopWhileRunningFailsWithTheCancellationMessage) {
  const TempDir directory;
  FifoLines fifo(directory.path("fifo"));
  std::stop_source source;
  // Waits for the child's ready line, so the stop meets a running child and not the launch. The
  // thread is declared after fifo and source and is therefore joined before they are destroyed.
  std::jthread canceller([&] {
    if (fifo.next()) source.request_stop();
  });
  std::vector<ProcessEvent> events;
  const ProcessRunner runner([&](ProcessEvent event, const ProcessRequest&) { events.push_back(event); });
  EXPECT_EQ(vellErrorOf([&] {
              runner.run(childRequest({"ready", fifo.path(), "sleep", "60"}), source.get_token());
            }),
            "操作已取消。");
  // A stopped child still gets its exited event.
  EXPECT_EQ(events, (std::vector<ProcessEvent>{ProcessEvent::starting, ProcessEvent::exited}));
}

TEST(ProcessRunner, TheLaterOfTwoStopsGivesTheMessage) {
  // The child reports each SIGTERM and keeps running until the delayed kill, so both stops land while
  // it runs; the FIFO orders them.
  {
    const TempDir directory;
    FifoLines fifo(directory.path("fifo"));
    std::stop_source source;
    std::jthread canceller([&] {
      // The && fixes the order of the two reads. The "term" line proves that the time-out's
      // SIGTERM has arrived, so this cancellation is the later stop and its message wins.
      if (fifo.next() == "ready" && fifo.next() == "term") source.request_stop();  // after the time-out's
    });
    ProcessRequest request = childRequest({"trap-term", fifo.path(), "ready", fifo.path(), "sleep", "60"});
    request.timeout = kTimeoutMessageSeconds;
    EXPECT_EQ(vellErrorOf([&] { ProcessRunner().run(request, source.get_token()); }), "操作已取消。");
  }
  {
    const TempDir directory;
    FifoLines fifo(directory.path("fifo"));
    std::stop_source source;
    std::jthread canceller([&] {
      if (fifo.next() == "ready") source.request_stop();  // the time-out follows before the kill
    });
    ProcessRequest request = childRequest({"trap-term", fifo.path(), "ready", fifo.path(), "sleep", "60"});
    // The cancellation comes as soon as the child is ready, and the time-out must still fall due
    // before the delayed kill. A kill delay shorter than the rest of these 0.9 seconds would end
    // the run with the cancellation message.
    request.timeout = 0.9;
    EXPECT_EQ(vellErrorOf([&] { ProcessRunner().run(request, source.get_token()); }),
              "命令超时（0 秒），可重试或手动完成操作。");
  }
}

// A stopped child and everything in its group end, the child is reaped, the private directory goes.
TEST(ProcessRunner, AStoppedGroupLeavesNoProcessAndNoDirectory) {
  const struct {
    const char* name;
    bool childIgnoresTerm;
    bool cancel;  // else a time-out
    const char* error;
  } cases[] = {
      {"time-out, child ignores SIGTERM", true, false, "error: 命令超时（0 秒），可重试或手动完成操作。"},
      {"time-out, child obeys SIGTERM", false, false, "error: 命令超时（0 秒），可重试或手动完成操作。"},
      {"cancelled, child ignores SIGTERM", true, true, "error: 操作已取消。"},
      {"cancelled, child obeys SIGTERM", false, true, "error: 操作已取消。"},
  };
  for (const auto& example : cases) {
    SCOPED_TRACE(example.name);
    const TempDir directory;
    const TempDir temporary;
    const std::string pids = directory.path("pids");
    const std::string fifo = directory.path("fifo");
    std::vector<std::string> arguments;
    // Comes first, since the steps run in order and the signal has to be ignored before the others
    // begin.
    if (example.childIgnoresTerm) arguments.push_back("ignore-term");
    arguments.insert(arguments.end(), {"grandchild", pids});
    // Comes after the grandchild step, so the pids are in the file by the time the ready line
    // triggers the stop.
    if (example.cancel) arguments.insert(arguments.end(), {"ready", fifo});
    arguments.insert(arguments.end(), {"sleep", "60"});
    ProbeSetup setup{.childArguments = arguments, .environment = {{"TMPDIR", temporary.path()}}};
    // The 60 seconds leave the cancellation to end the run; 0.5 seconds shows as 0 in the expected
    // message.
    setup.environment["VELL_PROBE_TIMEOUT"] = example.cancel ? "60" : "0.5";
    if (example.cancel) setup.environment["VELL_PROBE_STOP_AFTER"] = fifo;
    // The last line of the report shows that the probe has no child left, not even an unreaped
    // one.
    EXPECT_EQ(runProbe(setup), std::string("probe: no tty\n") + example.error + "\nchildren: none\n");
    const auto [child, grandchild] = pidsIn(pids);
    // A missing pid file gives 0, which must not be passed on as a process id.
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(processEnds(grandchild));
    EXPECT_TRUE(processEnds(child));
    // The probe's TMPDIR points here, so a private directory left over from the run would show up.
    EXPECT_TRUE(entriesOf(temporary.path()).empty());
  }
}

// The live processes (not zombies) whose process group is `group`, from /proc.
std::vector<int> liveGroupMembers(int group) {
  std::vector<int> members;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Entries of /proc that aren't all digits are not processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself contain spaces and parentheses, so the
    // fields are read after the last one: "12 (a) b) S 1 12" gives state S, parent 1 and group 12.
    // A process that ends during the scan leaves no text to read and is skipped.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 1));
    char state = '?';
    int parent = 0;
    int processGroup = 0;
    if (fields >> state >> parent >> processGroup && processGroup == group && state != 'Z' && state != 'X') {
      members.push_back(std::stoi(name));
    }
  }
  return members;
}

// A git whose hook ignores SIGTERM: stopping the run sends SIGTERM to the group, git dies of it at
// once, and the hook lives on until the delayed kill. The call returns only once nothing of the
// group is left, so that no process outlives it.
TEST(ProcessRunner, AStoppedRunReturnsOnlyOnceNothingOfItsGroupIsLeft) {
  const struct {
    const char* name;
    bool cancel;  // else a time-out
    const char* error;
  } cases[] = {
      {"cancelled", true, "操作已取消。"},
      {"timed out", false, "命令超时（0 秒），可重试或手动完成操作。"},
  };
  for (const auto& example : cases) {
    SCOPED_TRACE(example.name);
    const TempDir directory;
    FifoLines fifo(directory.path("fifo"));
    const std::string git = directory.write("git",
                                            "#!/bin/sh\n"
                                            "(trap '' TERM; exec sleep 60) &\n"
                                            "echo \"$$ $!\" >\"$1\"\n"
                                            "wait\n");
    ASSERT_EQ(::chmod(git.c_str(), 0755), 0);
    std::stop_source source;
    std::optional<std::string> pids;
    // Reads the pids in both cases, but requests a stop just in the cancelled one; otherwise the
    // time-out ends the run.
    std::jthread watcher([&] {
      pids = fifo.next();
      if (example.cancel) source.request_stop();
    });
    ProcessRequest request{.executable = git, .arguments = {fifo.path()}, .directory = "/"};
    request.timeout = example.cancel ? 60 : kTimeoutMessageSeconds;
    EXPECT_EQ(vellErrorOf([&] { ProcessRunner().run(request, source.get_token()); }), example.error);
    // Joined before pids is read, since the thread writes that variable.
    watcher.join();
    ASSERT_TRUE(pids);
    int leader = 0;
    int hook = 0;
    std::istringstream(*pids) >> leader >> hook;
    ASSERT_GT(hook, 0);
    // Looked up at once and without waiting: a member that ends a moment later would already break
    // the rule. The script's pid doubles as the group's id, because the child leads its own group.
    EXPECT_EQ(liveGroupMembers(leader), std::vector<int>{});
  }
}

TEST(ProcessRunner, NoDirectoryIsLeftOnAnyPath) {
  const TempDir elsewhere;
  const std::string kept = elsewhere.write("kept", "data");
  // The result is the part of the report between its first and last lines. A stop before the start
  // is reported after "cancelled:", while the test of stopped groups expects the same message
  // after "error:" for a stop during the run.
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::map<std::string, std::optional<std::string>> environment;
    std::string result;
  } cases[] = {
      {"success", {"print", "done"}, {}, "status: 0\ndone"},
      {"failing status", {"exit", "3"}, {}, "status: 3\n"},
      {"stopped before", {"exit", "0"}, {{"VELL_PROBE_STOPPED", "1"}}, "cancelled: 操作已取消。\n"},
      {"missing program",
       {},
       {{"VELL_PROBE_EXECUTABLE", elsewhere.path("none")}},
       "failed: launch '" + elsewhere.path("none") + "': No such file or directory\n"},
      {"missing directory",
       {},
       {{"VELL_PROBE_DIRECTORY", elsewhere.path("none")}},
       "failed: working directory '" + elsewhere.path("none") + "': No such file or directory\n"},
      {"output too large", {"out", "20000000"}, {}, "error: 命令输出过大，请缩小文件或提交范围后重试。\n"},
      {"child added files and links", {"litter", kept, "print", "x"}, {}, "status: 0\nx"},
  };
  for (const auto& example : cases) {
    SCOPED_TRACE(example.name);
    const TempDir temporary;
    ProbeSetup setup{.childArguments = example.arguments, .environment = example.environment};
    setup.environment["TMPDIR"] = temporary.path();
    // The empty temporary folder is checked after each outcome, including those in which the child
    // didn't start.
    EXPECT_EQ(runProbe(setup), "probe: no tty\n" + example.result + "children: none\n");
    EXPECT_TRUE(entriesOf(temporary.path()).empty());
  }
  EXPECT_EQ(test::readFile(kept), "data");  // a link inside was removed, not followed
}

// ---- The child's environment ----

TEST(ProcessRunner, FixedVariablesWinAndGivenOnesOverrideInherited) {
  // Each "env" step prints NAME=value, or "NAME unset". PATH, GIT_TERMINAL_PROMPT and LC_ALL are
  // fixed by the runner and beat the given values. GIT_DIR gets through because the request names
  // it; an inherited one is dropped.
  ProcessRequest request = childRequest({"env", "PATH", "env", "GIT_TERMINAL_PROMPT", "env", "LC_ALL", "env", "HOME",
                                         "env", "VELL_GIVEN", "env", "GIT_DIR"});
  request.environment = {{"PATH", "/nowhere"},    {"GIT_TERMINAL_PROMPT", "1"}, {"LC_ALL", "fr_FR.UTF-8"},
                         {"HOME", "/given/home"}, {"VELL_GIVEN", "given"},      {"GIT_DIR", "/given/git"}};
  ASSERT_NE(std::getenv("HOME"), nullptr);  // inherited, and replaced by the given value
  EXPECT_EQ(linesOf(ProcessRunner().run(request, {}).output),
            (std::vector<std::string>{"PATH=" + ProcessRunner::searchPath(), "GIT_TERMINAL_PROMPT=0", "LC_ALL=C.UTF-8",
                                      "HOME=/given/home", "VELL_GIVEN=given", "GIT_DIR=/given/git"}));
}

TEST(ProcessRunner, InheritedRedirectingVariablesNeverReachTheChild) {
  const std::vector<std::string> dropped = {"GIT_DIR",
                                            "GIT_WORK_TREE",
                                            "GIT_INDEX_FILE",
                                            "GIT_GLOB_PATHSPECS",
                                            "GIT_LITERAL_PATHSPECS",
                                            "GIT_REFLOG_ACTION",
                                            "GIT_NAMESPACE",
                                            "GIT_CEILING_DIRECTORIES",
                                            "GIT_CONFIG_PARAMETERS",
                                            "GIT_CONFIG_COUNT",
                                            "GIT_OBJECT_DIRECTORY",
                                            "GIT_COMMON_DIR"};
  const std::vector<std::string> kept = {"GIT_CONFIG_GLOBAL", "GIT_CONFIG_NOSYSTEM", "GIT_AUTHOR_NAME", "HOME"};
  for (const std::string value : {"/some/value", ""}) {
    SCOPED_TRACE("set to '" + value + "'");
    // Uses the probe, because the variables have to be inherited by the runner's own process, and
    // changing them here would affect the other tests.
    ProbeSetup setup;
    std::string expected = "probe: no tty\nstatus: 0\n";
    // The steps and the expected report grow together, so both keep the same order. The name alone
    // decides, whatever value is set.
    for (const auto& name : dropped) {
      setup.environment[name] = value;
      setup.childArguments.insert(setup.childArguments.end(), {"env", name});
      expected += name + " unset\n";
    }
    for (const auto& name : kept) {
      setup.environment[name] = value;
      setup.childArguments.insert(setup.childArguments.end(), {"env", name});
      expected += name + "=" + value + "\n";
    }
    EXPECT_EQ(runProbe(setup), expected + "children: none\n");
  }
}

TEST(ProcessRunner, DropsEveryVariableGitCallsLocal) {
  // Asks the installed git for its list, so a git that adds a variable unknown to
  // isDroppedVariable makes this test fail.
  const CommandResult result = ProcessRunner().run(
      {.executable = ProcessRunner::resolve("git"), .arguments = {"rev-parse", "--local-env-vars"}, .directory = "/"},
      {});
  ASSERT_EQ(result.status, 0);
  const auto names = linesOf(result.output);
  // Without this an empty list would pass the loop below unnoticed.
  ASSERT_GT(names.size(), 10U);
  for (const auto& name : names) EXPECT_TRUE(detail::isDroppedVariable(name)) << name;
  for (const char* name : {"GIT_NAMESPACE", "GIT_CEILING_DIRECTORIES", "GIT_LITERAL_PATHSPECS", "GIT_GLOB_PATHSPECS",
                           "GIT_NOGLOB_PATHSPECS", "GIT_ICASE_PATHSPECS", "GIT_REFLOG_ACTION"}) {
    EXPECT_TRUE(detail::isDroppedVariable(name)) << name;
  }
  // The match is on the exact name and its case: GIT_DIRS and git_dir are near misses that must be
  // kept.
  for (const char* name :
       {"GIT_CONFIG_GLOBAL", "GIT_CONFIG_NOSYSTEM", "GIT_AUTHOR_NAME", "HOME", "PATH", "GIT_DIRS", "git_dir", ""}) {
    EXPECT_FALSE(detail::isDroppedVariable(name)) << name;
  }
}

TEST(ProcessRunner, RefusesMalformedRequestsBeforeAnything) {
  using namespace std::string_literals;
  // The s suffix keeps all three characters; a plain literal would be cut at the NUL.
  const std::string nul = "a\0b"s;
  // One defect per request, each with its own message. For the time-out, 1e19 seconds is beyond a
  // signed 64-bit integer, which ends near 9.2e18, while the next test needs 1e15 to be accepted.
  const struct {
    const char* name;
    ProcessRequest request;
    const char* message;
  } cases[] = {
      {"argument",
       {.executable = kChild, .arguments = {"args", nul}, .directory = "/"},
       "命令的程序路径、参数和工作目录不能包含空字符。"},
      {"executable",
       {.executable = kChild + nul, .arguments = {}, .directory = "/"},
       "命令的程序路径、参数和工作目录不能包含空字符。"},
      {"directory",
       {.executable = kChild, .arguments = {}, .directory = "/" + nul},
       "命令的程序路径、参数和工作目录不能包含空字符。"},
      {"empty key",
       {.executable = kChild, .arguments = {}, .directory = "/", .environment = {{"", "x"}}},
       "环境变量名不能为空，也不能包含“=”或空字符。"},
      {"key with =",
       {.executable = kChild, .arguments = {}, .directory = "/", .environment = {{"A=B", "x"}}},
       "环境变量名不能为空，也不能包含“=”或空字符。"},
      {"key with NUL",
       {.executable = kChild, .arguments = {}, .directory = "/", .environment = {{nul, "x"}}},
       "环境变量名不能为空，也不能包含“=”或空字符。"},
      {"value with NUL",
       {.executable = kChild, .arguments = {}, .directory = "/", .environment = {{"A", nul}}},
       "环境变量的值不能包含空字符。"},
      {"time-out NaN",
       {.executable = kChild, .arguments = {}, .directory = "/", .timeout = std::numeric_limits<double>::quiet_NaN()},
       "命令超时时间无效。"},
      {"time-out infinite",
       {.executable = kChild, .arguments = {}, .directory = "/", .timeout = std::numeric_limits<double>::infinity()},
       "命令超时时间无效。"},
      {"time-out too large",
       {.executable = kChild, .arguments = {}, .directory = "/", .timeout = 1e19},
       "命令超时时间无效。"},
  };
  for (const auto& example : cases) {
    std::vector<ProcessEvent> events;
    const ProcessRunner runner([&](ProcessEvent event, const ProcessRequest&) { events.push_back(event); });
    EXPECT_EQ(vellErrorOf([&] { runner.run(example.request, {}); }), example.message) << example.name;
    // Without any event, the refusal must have come before the start was announced.
    EXPECT_TRUE(events.empty()) << example.name;
  }
}

TEST(ProcessRunner, AVeryLongTimeOutDoesNotExpire) {
  ProcessRequest request = childRequest({"print", "ok"});
  // As nanoseconds this would be 1e24, far more than 64 bits hold. A deadline that overflowed
  // could lie in the past and expire at once.
  request.timeout = 1e15;
  EXPECT_EQ(ProcessRunner().run(request, {}).output, "ok");
}

// ---- What the child inherits besides ----

TEST(ProcessRunner, AChildHasNoControllingTerminalEvenWhenTheCallerHasOne) {
  // "probe: tty" confirms that the caller does have a terminal; without that the child's "no tty"
  // would prove nothing.
  EXPECT_EQ(runProbe({.childArguments = {"tty"}, .terminal = true}), "probe: tty\nstatus: 0\nno tty\nchildren: none\n");
}

TEST(ProcessRunner, AChildStartsWithItsThreeStreamsOnlyAndCleanSignals) {
  // dup clears the close-on-exec flag, so a plain exec would pass this descriptor on. The child's
  // list of descriptors must not show it.
  const int leaked = dup(0);  // without FD_CLOEXEC
  ASSERT_GE(leaked, 3);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  // A blocked signal and, below, an ignored one are both inherited through exec unless the launch
  // resets them.
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  sigaction(SIGUSR2, &ignore, &previous);

  const CommandResult result = runChild({"fds", "session", "signals"});

  // Undone before the first ASSERT on the result, since that returns early and would leave later
  // tests with the changed signal state.
  sigaction(SIGUSR2, &previous, nullptr);
  pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
  close(leaked);
  // Six lines: descriptors 0, 1 and 2, the session state, the blocked mask and the ignored mask.
  const auto lines = linesOf(result.output);
  ASSERT_EQ(lines.size(), 6U) << result.output;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"0", "1", "2", "leader"}));
  EXPECT_EQ(lines[4], "SigBlk:\t0000000000000000");
  // glibc's posix_spawn leaves its own two reserved signals (32 and 33, below SIGRTMIN) ignored in
  // the child; every signal a program can use starts at its default.
  ASSERT_EQ(lines[5].rfind("SigIgn:\t", 0), 0U);
  std::uint64_t ignored = std::stoull(lines[5].substr(8), nullptr, 16);
  // Signal n is bit n - 1 of the mask, so 32 and 33 clear bits 31 and 32. The label with its tab
  // is eight characters long, hence substr(8) above.
  for (int signal = 32; signal < SIGRTMIN; ++signal) ignored &= ~(std::uint64_t{1} << (signal - 1));
  EXPECT_EQ(ignored, 0U) << lines[5];
}

TEST(ProcessRunner, WorksWhenTheCallersStandardStreamsAreClosed) {
  // With descriptors 0 and 2 free in the probe, files that the runner opens can land on those very
  // numbers and collide with the child's streams. "abc0" is the echoed input followed directly by
  // the first listed descriptor.
  const std::string report = runProbe(
      {.childArguments = {"echo", "fds"}, .environment = {{"VELL_PROBE_INPUT", "abc"}}, .closedStreams = true});
  EXPECT_EQ(report, "probe: no tty\nstatus: 0\nabc0\n1\n2\nchildren: none\n");
}

TEST(ProcessRunner, ManyRunsAtOnceStayApart) {
  std::vector<std::jthread> threads;
  std::atomic<int> mismatches = 0;
  for (int thread = 0; thread < 8; ++thread) {
    threads.emplace_back([thread, &mismatches] {
      for (int run = 0; run < 8; ++run) {
        ProcessRequest request = childRequest({"echo"});
        // Differs for each of the 64 runs, so input or output that strayed between runs shows up
        // as a mismatch.
        request.input = "thread " + std::to_string(thread) + " run " + std::to_string(run);
        if (ProcessRunner().run(request, {}).output != request.input) ++mismatches;
      }
    });
  }
  // Destroying a jthread joins it, so the count is final when it is read.
  threads.clear();
  EXPECT_EQ(mismatches.load(), 0);
}

// ---- Search path and resolution ----

TEST(ProcessRunner, SearchPathKeepsTheFixedEntriesThenAbsoluteInheritedParts) {
  const std::string fixed =
      "/opt/homebrew/bin:/usr/local/bin:/home/u/.local/bin:/home/u/.qoder/bin:/home/u/.codex/bin:"
      "/home/u/.grok/bin:/usr/bin:/bin:/usr/sbin:/sbin";
  // Of the inherited value, just the parts that start with "/" are added, in their order:
  // "/a::/b:" adds /a and /b. An empty part would mean the current directory in a search. A
  // repeated entry stays, as the second /usr/bin shows.
  const struct {
    std::optional<std::string_view> inherited;
    std::string expected;
  } cases[] = {
      {std::nullopt, fixed},
      {"", fixed},
      {"/a::/b:", fixed + ":/a:/b"},
      {"/usr/bin", fixed + ":/usr/bin"},
      {"rel:/a:./dot:../up:~/tilde:/b", fixed + ":/a:/b"},
      {":::", fixed},
  };
  for (const auto& example : cases) {
    EXPECT_EQ(detail::composeSearchPath("/home/u", example.inherited), example.expected)
        << example.inherited.value_or("(unset)");
  }
  // A home of "/" must not produce a double slash.
  EXPECT_EQ(detail::composeSearchPath("/", std::nullopt),
            "/opt/homebrew/bin:/usr/local/bin:/.local/bin:/.qoder/bin:/.codex/bin:/.grok/bin:/usr/bin:/bin:/usr/sbin:"
            "/sbin");
}

TEST(ProcessRunner, TheChildsPathComesFromTheRunnersOwn) {
  const std::string report = runProbe(
      {.childArguments = {"env", "PATH"}, .environment = {{"PATH", "/first::/second:rel:"}, {"HOME", "/probe/home"}}});
  EXPECT_EQ(report,
            "probe: no tty\nstatus: 0\nPATH=/opt/homebrew/bin:/usr/local/bin:/probe/home/.local/bin:"
            "/probe/home/.qoder/bin:/probe/home/.codex/bin:/probe/home/.grok/bin:/usr/bin:/bin:/usr/sbin:/sbin:"
            "/first:/second\nchildren: none\n");
}

// Works in the real home folder, because resolve takes its search path from this process. The pid
// in the name keeps test programs running at the same time apart. TearDown removes what make
// created and leaves the bin folder itself.
class Resolve : public ::testing::Test {
 protected:
  // A uniquely named program in ~/.local/bin, which the search path lists before the system folders.
  void SetUp() override {
    name_ = "vell-resolve-" + std::to_string(getpid());
    bin_ = homeDirectory() + "/.local/bin";
    std::filesystem::create_directories(bin_);
  }
  void TearDown() override {
    for (const auto& path : created_) std::filesystem::remove_all(path);
  }
  std::string make(const std::string& name, std::filesystem::perms permissions, bool directory = false) {
    const std::string path = bin_ + "/" + name;
    if (directory) {
      std::filesystem::create_directory(path);
    } else {
      test::writeFile(path, "#!/bin/sh\n");
    }
    // Sets the exact mode, so neither the umask nor the default of a new file decides whether the
    // program is executable.
    std::filesystem::permissions(path, permissions);
    created_.push_back(path);
    return path;
  }
  std::string name_;
  std::string bin_;
  std::vector<std::string> created_;
};

TEST_F(Resolve, FindsAnExecutableAlongTheSearchPath) {
  const std::string path = make(name_, std::filesystem::perms::owner_all);
  EXPECT_EQ(ProcessRunner::resolve(name_), path);
  const std::string git = ProcessRunner::resolve("git");
  // Where git is installed differs between machines, so just the last component and the leading
  // slash are checked.
  EXPECT_EQ(git.substr(git.size() - 4), "/git");
  EXPECT_EQ(git.front(), '/');
}

TEST_F(Resolve, TakesAPathWithATildeAsTheOnlyCandidate) {
  const std::string path = make(name_, std::filesystem::perms::owner_all);
  EXPECT_EQ(ProcessRunner::resolve("~/.local/bin/" + name_), path);
  EXPECT_EQ(ProcessRunner::resolve(path), path);
  // The message repeats the text as it was given, with the tilde unexpanded.
  EXPECT_EQ(vellErrorOf([] { ProcessRunner::resolve("~/no/such/tool"); }),
            "找不到可执行文件 ~/no/such/tool。请安装 CLI，或在设置中填写完整路径。");
  // A path is never searched for, even when the name exists on the search path.
  EXPECT_EQ(vellErrorOf([&] { ProcessRunner::resolve("./" + name_); }),
            "找不到可执行文件 ./" + name_ + "。请安装 CLI，或在设置中填写完整路径。");
}

TEST_F(Resolve, AcceptsOnlyRegularExecutableFiles) {
  // A directory with these permissions has its execute bit set, so testing that bit alone would
  // accept it.
  make(name_ + "-dir", std::filesystem::perms::owner_all, true);
  make(name_ + "-plain", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  for (const std::string& name : {name_ + "-dir", name_ + "-plain", std::string("vell-no-such-program")}) {
    EXPECT_EQ(vellErrorOf([&] { ProcessRunner::resolve(name); }),
              "找不到可执行文件 " + name + "。请安装 CLI，或在设置中填写完整路径。");
  }
  // The same refusal applies to a full path, which skips the search.
  EXPECT_EQ(vellErrorOf([&] { ProcessRunner::resolve(bin_ + "/" + name_ + "-dir"); }),
            "找不到可执行文件 " + bin_ + "/" + name_ + "-dir。请安装 CLI，或在设置中填写完整路径。");
}

}  // namespace
}  // namespace vell
