// Work in progress for the tests of the changing operations: a repository with something in each of
// the places a change can be, so that a test sees what an operation takes, leaves and must not touch.
// Fixture calls throw std::runtime_error as TempRepo's do.
#pragma once

#include "tests/support/temp_repo.hpp"

namespace vell::test {

// "a", "b" and "dir/c" committed on the current branch, then "a" changed and staged ("a staged\n"),
// "b" changed and not staged ("b unstaged\n"), "u" untracked ("u untracked\n").
void addChanges(const TempRepo& repo);

// The same before the first commit: "a" staged, "b" and "u" untracked.
void addUnbornChanges(const TempRepo& repo);

}  // namespace vell::test
