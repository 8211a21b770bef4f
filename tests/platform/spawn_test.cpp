#include "core/platform/spawn.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <utility>

namespace vell {
namespace {

// A child handed on by move must leave nothing behind that could signal or reap its pid again: once the
// new owner has reaped it, the id may belong to an unrelated process.
TEST(ChildProcess, AMovedFromChildNamesNoProcess) {
  const UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(null);
  ChildProcess child = spawnChild(SpawnRequest{
      .executable = "/bin/true",
      .arguments = {"/bin/true"},
      .environment = {},
      .directory = "/",
      .input = null.get(),
      .output = null.get(),
      .error = null.get(),
  });
  ASSERT_TRUE(child.valid());
  const int pid = child.pid();

  ChildProcess owner = std::move(child);
  EXPECT_FALSE(child.valid());  // NOLINT(bugprone-use-after-move): the moved-from state is the contract
  EXPECT_EQ(owner.pid(), pid);
  EXPECT_EQ(owner.reap(), 0);

  ChildProcess assigned;
  assigned = std::move(owner);
  EXPECT_FALSE(owner.valid());  // NOLINT(bugprone-use-after-move)
}

}  // namespace
}  // namespace vell
