// scripts/check-includes, which scripts/lint runs: the table of which folder may include which. Each
// case plants one file with one include in a scratch tree and runs the script on it.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace vell {
namespace {

// The source directory comes in as a macro from the build, so the script is found wherever the
// test runs.
const std::string kScript = std::string(VELL_TEST_SOURCE_DIR) + "/scripts/check-includes";

// Runs the script with `directory` as its working directory; `files` are given relative to it. An
// empty list passes no file names at all.
test::ProgramRun checkIncludes(const std::string& directory, const std::vector<std::string>& files) {
  return test::runProgram(test::ProgramRequest{
      .executable = "/bin/bash",
      .arguments =
          [&] {
            // The script's path comes first because bash takes its first argument as the script to
            // run and hands the rest on to it.
            std::vector<std::string> arguments = {kScript};
            arguments.insert(arguments.end(), files.begin(), files.end());
            return arguments;
          }(),
      .environment = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"},
      .directory = directory,
      .input = {},
  });
}

TEST(CheckIncludes, RefusesEveryIncludeThatPointsUpOrSideways) {
  // Under core the message names two levels of the path, such as "core/git", but only the first
  // for "cli" and "apps". The last row shows that an unlisted folder gets no rights by default:
  // core/newarea may not include even core/platform, which core/model may.
  const struct {
    const char* file;
    const char* include;
    const char* from;  // the folder the message names
  } cases[] = {
      {"core/platform/files.cpp", "core/model/error.hpp", "core/platform"},
      {"core/platform/spawn.hpp", "core/process/process_runner.hpp", "core/platform"},
      {"core/model/records.hpp", "core/git/git_service.hpp", "core/model"},
      {"core/process/process_runner.cpp", "core/git/git_core.hpp", "core/process"},
      {"core/git/snapshot.cpp", "core/scan/repository_scanner.hpp", "core/git"},
      {"core/git/git_core.hpp", "cli/options.hpp", "core/git"},
      {"core/scan/repository_scanner.cpp", "core/workspace/open_files.hpp", "core/scan"},
      {"core/workspace/open_files.cpp", "core/agent/agent_service.hpp", "core/workspace"},
      {"core/model/records.cpp", "tests/support/temp_dir.hpp", "core/model"},
      {"cli/main.cpp", "apps/vell-app/app.hpp", "cli"},
      {"apps/vell-app/main.cpp", "cli/options.hpp", "apps"},
      {"core/newarea/thing.cpp", "core/platform/files.hpp", "core/newarea"},
  };
  for (const auto& example : cases) {
    SCOPED_TRACE(example.file);
    // A new tree for each case holds just the planted file. The included header is not created, so
    // the verdict has to come from the include line itself.
    const test::TempDir tree;
    // The forbidden include stands on the third line, after a comment and a system header, so the
    // reported line number is put to the test.
    tree.write(example.file, std::string("// planted\n#include <string>\n#include \"") + example.include + "\"\n");
    const test::ProgramRun run = checkIncludes(tree.path(), {example.file});
    EXPECT_EQ(run.status, 1);
    // The whole output is compared, so <string> must raise no message of its own. The first row
    // gives "core/platform/files.cpp:3: core/platform may not include core/model/error.hpp".
    EXPECT_EQ(run.output,
              std::string(example.file) + ":3: " + example.from + " may not include " + example.include + "\n");
  }
}

TEST(CheckIncludes, AllowsEveryIncludeThatPointsDown) {
  const struct {
    const char* file;
    const char* include;
  } cases[] = {
      {"core/platform/files.cpp", "core/platform/paths.hpp"},
      {"core/model/records.hpp", "core/platform/bytes.hpp"},
      {"core/process/process_runner.hpp", "core/model/error.hpp"},
      {"core/git/git_service.hpp", "core/process/process_runner.hpp"},
      {"core/scan/repository_scanner.hpp", "core/git/git_core.hpp"},
      {"core/workspace/open_files.cpp", "core/process/process_runner.hpp"},
      {"core/agent/agent_service.cpp", "core/git/git_service.hpp"},
      {"cli/open_command.cpp", "core/workspace/open_files.hpp"},
      {"apps/vell-app/main.cpp", "core/scan/repository_scanner.hpp"},
  };
  // All permitted cases share one tree and one run, which also covers passing several files at
  // once; one wrong refusal shows up in the output by file name.
  const test::TempDir tree;
  std::vector<std::string> files;
  for (const auto& example : cases) {
    tree.write(example.file, std::string("#include \"") + example.include + "\"\n");
    files.emplace_back(example.file);
  }
  const test::ProgramRun run = checkIncludes(tree.path(), files);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.status, 0);
}

TEST(CheckIncludes, TheTreeItselfHoldsToTheTable) {
  // Runs on the real sources without naming a file, which leaves the choice of files to the
  // script. A forbidden include that it finds there fails this test.
  const test::ProgramRun run = checkIncludes(VELL_TEST_SOURCE_DIR, {});
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(run.status, 0);
}

}  // namespace
}  // namespace vell
