/*
 * Checks lockFileExclusive and unlockFile against plain flock calls on a second descriptor of the
 * same file, so that each side sees the lock of the other. Helper threads release the lock or
 * request a stop while the test's own thread waits.
 */
#include "core/platform/file_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "core/platform/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace vell {
namespace {

using namespace std::chrono_literals;

class FileLockTest : public testing::Test {
 protected:
  // Two open file descriptions of one file: flock locks of the one exclude the other, as they would
  // between two processes.
  UniqueFd open() const { return UniqueFd(::open(path.c_str(), O_RDWR | O_CLOEXEC)); }

  // The order of these members matters: each one is initialised from those above it, and the
  // descriptors are closed before the directory goes.
  const test::TempDir dir;
  const std::string path = dir.write("locked", "x");
  const UniqueFd holder = open();
  const UniqueFd waiter = open();
};

TEST_F(FileLockTest, AFreeLockIsTakenAndExcludesOthers) {
  ASSERT_EQ(lockFileExclusive(waiter.get(), {}), LockWait::locked);
  // LOCK_NB makes flock fail at once where it would otherwise wait forever.
  EXPECT_NE(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
  unlockFile(waiter.get());
  EXPECT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
}

TEST_F(FileLockTest, ALockHeldElsewhereIsWaitedForUntilItsHolderLetsGo) {
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
  std::jthread release([&] {
    std::this_thread::sleep_for(150ms);
    ::flock(holder.get(), LOCK_UN);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(lockFileExclusive(waiter.get(), {}), LockWait::locked);
  // The clock starts after the thread does, so 50 ms of the 150 ms sleep are allowed for a late
  // start.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

TEST_F(FileLockTest, AStopEndsTheWaitAndLeavesTheOtherLockAlone) {
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
  std::stop_source source;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(100ms);
    source.request_stop();
  });
  EXPECT_EQ(lockFileExclusive(waiter.get(), source.get_token()), LockWait::stopped);
  EXPECT_NE(::flock(waiter.get(), LOCK_EX | LOCK_NB), 0) << "the holder keeps its lock";

  std::stop_source stopped;
  stopped.request_stop();
  ::flock(holder.get(), LOCK_UN);
  // The lock is free by now, yet a stop requested beforehand still wins.
  EXPECT_EQ(lockFileExclusive(waiter.get(), stopped.get_token()), LockWait::stopped);
  EXPECT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0) << "a stopped caller takes nothing";
}

TEST_F(FileLockTest, ABadDescriptorIsAnError) { EXPECT_THROW((void)lockFileExclusive(-1, {}), std::system_error); }

}  // namespace
}  // namespace vell
