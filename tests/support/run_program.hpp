// runProgram: starts a program directly (no shell, no ProcessRunner) with exactly the given
// environment, feeds it `input`, collects both output streams through pipes and waits for it. The
// fixtures use it so that setting up a repository never depends on the code under test.
#pragma once

#include <string>
#include <vector>

namespace vell::test {

struct ProgramRun {
  int status = 0;  // the exit code, or 128 + N when killed by signal N
  std::string output;
  std::string error;
};

struct ProgramRequest {
  std::string executable;                // absolute path
  std::vector<std::string> arguments;    // after argv[0], which is `executable`
  std::vector<std::string> environment;  // "KEY=value" entries: the child's whole environment
  std::string directory;                 // working directory; empty: the current one
  std::string input;                     // standard input
};

// Throws std::system_error when the program cannot be started.
ProgramRun runProgram(const ProgramRequest& request);

}  // namespace vell::test
