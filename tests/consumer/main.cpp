// The README's example, built by tests/consumer/check against the installed library and as a
// subproject: prints the worktree root given as its argument, its branch and its HEAD.
#include <iostream>

#include "core/git/git_service.hpp"
#include "core/process/process_runner.hpp"

int main(int argc, char** argv) {
  try {
    vell::GitService git(vell::ProcessRunner::resolve("git"));
    const vell::WorktreeRevision revision = git.worktreeRevision(argc > 1 ? argv[1] : ".");
    std::cout << revision.root << " " << revision.branch.value_or("(detached)") << " " << revision.head << "\n";
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
}
