/*
 * Writes files and stages them with git in an order that matters: the base commit comes first, so
 * each later write stays a change, staged only where `add` follows it.
 */
#include "tests/support/work_in_progress.hpp"

namespace vell::test {

void addChanges(const TempRepo& repo) {
  repo.write("a", "a committed\n");
  repo.write("b", "b committed\n");
  repo.write("dir/c", "c committed\n");
  repo.commit("base");
  repo.write("a", "a staged\n");
  repo.git({"add", "a"});
  repo.write("b", "b unstaged\n");
  repo.write("u", "u untracked\n");
}

void addUnbornChanges(const TempRepo& repo) {
  repo.write("a", "a staged\n");
  repo.git({"add", "a"});
  repo.write("b", "b untracked\n");
  repo.write("u", "u untracked\n");
}

}  // namespace vell::test
