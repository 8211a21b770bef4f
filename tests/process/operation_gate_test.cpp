#include "core/process/operation_gate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/model/error.hpp"

namespace vell::detail {

// Lets the tests see how many callers the gate holds (the holder and its waiters) and call the
// private release directly.
struct OperationGateInspector {
  static std::uint64_t present(OperationGate& gate) {
    const std::lock_guard lock(gate.mutex_);
    return gate.nextTicket_ - gate.serving_;
  }
  static void release(OperationGate& gate) { gate.release(); }
};

}  // namespace vell::detail

namespace vell {
namespace {

using detail::OperationGateInspector;

// Blocks until `count` callers have reached the gate (bounded, so a fault fails instead of hanging).
void awaitPresent(OperationGate& gate, std::uint64_t count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (OperationGateInspector::present(gate) != count) {
    ASSERT_LT(std::chrono::steady_clock::now(), until)
        << "callers at the gate: " << OperationGateInspector::present(gate);
    std::this_thread::yield();
  }
}

// Records the order in which operations run and that no two ever overlap.
class Journal {
 public:
  void enter(const std::string& name) {
    if (inside_.fetch_add(1) != 0) overlapped_ = true;
    const std::lock_guard lock(mutex_);
    order_.push_back(name);
  }
  void leave() { inside_.fetch_sub(1); }
  std::vector<std::string> order() {
    const std::lock_guard lock(mutex_);
    return order_;
  }
  [[nodiscard]] bool overlapped() const { return overlapped_; }

 private:
  std::mutex mutex_;
  std::vector<std::string> order_;
  std::atomic<int> inside_ = 0;
  std::atomic<bool> overlapped_ = false;
};

// A caller on its own thread that runs one named operation through the gate.
std::jthread caller(OperationGate& gate, Journal& journal, const std::string& name, std::stop_token token = {}) {
  return std::jthread([&gate, &journal, name, token] {
    gate.perform(token, [&] {
      journal.enter(name);
      journal.leave();
    });
  });
}

// Holds the gate on its own thread as the operation "holder" until release() is called.
class Holder {
 public:
  Holder(OperationGate& gate, Journal& journal)
      : thread_([&gate, &journal, done = done_.get_future()]() mutable {
          gate.perform({}, [&] {
            journal.enter("holder");
            done.wait();
            journal.leave();
          });
        }) {
    awaitPresent(gate, 1);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() { release(); }

  // Lets the holder's operation finish and waits for its thread.
  void release() {
    if (!thread_.joinable()) return;
    done_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> done_;  // declared before the thread that takes its future
  std::jthread thread_;
};

TEST(OperationGate, ServesWaitingCallersInArrivalOrder) {
  OperationGate gate;
  Journal journal;
  Holder holder(gate, journal);
  std::vector<std::jthread> callers;
  for (const char* name : {"first", "second", "third"}) {
    callers.push_back(caller(gate, journal, name));
    awaitPresent(gate, callers.size() + 1);
  }
  EXPECT_EQ(journal.order(), std::vector<std::string>{"holder"});  // nobody passed the holder
  holder.release();
  callers.clear();
  EXPECT_EQ(journal.order(), (std::vector<std::string>{"holder", "first", "second", "third"}));
  EXPECT_FALSE(journal.overlapped());
  EXPECT_EQ(OperationGateInspector::present(gate), 0U);
}

TEST(OperationGate, ACallerArrivingAsTheHolderLeavesQueuesBehindTheOldestWaiter) {
  OperationGate gate;
  Journal journal;
  std::promise<void> waiterQueued;
  std::jthread late;
  std::jthread holder([&, queued = waiterQueued.get_future()]() mutable {
    gate.perform({}, [&] {
      journal.enter("holder");
      queued.wait();
      late = caller(gate, journal, "late");  // arrives while the holder is about to release
      awaitPresent(gate, 3);
      journal.leave();
    });
  });
  awaitPresent(gate, 1);
  std::jthread waiter = caller(gate, journal, "waiter");
  awaitPresent(gate, 2);
  waiterQueued.set_value();
  holder.join();
  waiter.join();
  late.join();
  EXPECT_EQ(journal.order(), (std::vector<std::string>{"holder", "waiter", "late"}));
  EXPECT_FALSE(journal.overlapped());
}

TEST(OperationGate, ACancelledWaiterKeepsItsPlaceRunsNothingAndPassesTheGateOn) {
  OperationGate gate;
  Journal journal;
  Holder holder(gate, journal);
  std::stop_source cancelled;
  std::atomic<bool> threwCancellation = false;
  std::jthread doomed([&] {
    try {
      gate.perform(cancelled.get_token(), [&] {
        journal.enter("cancelled");
        journal.leave();
      });
    } catch (const CancellationError&) {
      threwCancellation = true;
    }
  });
  awaitPresent(gate, 2);
  std::jthread next = caller(gate, journal, "next");
  awaitPresent(gate, 3);
  cancelled.request_stop();
  EXPECT_EQ(OperationGateInspector::present(gate), 3U);  // the cancelled waiter is still queued
  holder.release();
  doomed.join();
  next.join();
  EXPECT_TRUE(threwCancellation);
  EXPECT_EQ(journal.order(), (std::vector<std::string>{"holder", "next"}));
  EXPECT_EQ(OperationGateInspector::present(gate), 0U);
}

TEST(OperationGate, AnOperationThatThrowsStillHandsTheGateOn) {
  OperationGate gate;
  Journal journal;
  std::promise<void> waiterQueued;
  std::string caught;
  std::jthread holder([&, queued = waiterQueued.get_future()]() mutable {
    try {
      gate.perform({}, [&]() -> int {
        queued.wait();
        throw VellError("失败了。");
      });
    } catch (const VellError& error) {
      caught = error.what();
    }
  });
  awaitPresent(gate, 1);
  std::jthread waiter = caller(gate, journal, "waiter");
  awaitPresent(gate, 2);
  waiterQueued.set_value();
  holder.join();
  waiter.join();
  EXPECT_EQ(caught, "失败了。");  // the operation's own error, unchanged
  EXPECT_EQ(journal.order(), std::vector<std::string>{"waiter"});
  EXPECT_THROW(gate.perform({}, []() -> int { throw std::runtime_error("platform"); }), std::runtime_error);
  EXPECT_EQ(gate.perform({}, [] { return 5; }), 5);
}

TEST(OperationGate, AStoppedTokenOnAFreeGateRunsNothingAndFreesIt) {
  OperationGate gate;
  std::stop_source source;
  source.request_stop();
  bool ran = false;
  EXPECT_THROW(gate.perform(source.get_token(), [&] { ran = true; }), CancellationError);
  EXPECT_FALSE(ran);
  EXPECT_EQ(OperationGateInspector::present(gate), 0U);
  EXPECT_EQ(gate.perform({}, [] { return std::string("after"); }), "after");
}

TEST(OperationGate, ReleasingAFreeGateLeavesItFree) {
  OperationGate gate;
  OperationGateInspector::release(gate);
  OperationGateInspector::release(gate);
  EXPECT_EQ(OperationGateInspector::present(gate), 0U);
  EXPECT_EQ(gate.perform({}, [] { return 1; }), 1);
  OperationGateInspector::release(gate);
  // Still served in turn: a spurious release must not skip a ticket or let two callers in.
  Journal journal;
  Holder holder(gate, journal);
  std::jthread waiter = caller(gate, journal, "waiter");
  awaitPresent(gate, 2);
  holder.release();
  waiter.join();
  EXPECT_EQ(journal.order(), (std::vector<std::string>{"holder", "waiter"}));
  EXPECT_FALSE(journal.overlapped());
}

TEST(OperationGate, HandsBackTheOperationsResult) {
  OperationGate gate;
  auto owned = gate.perform({}, [] { return std::make_unique<std::string>("moved"); });
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(*owned, "moved");
}

}  // namespace
}  // namespace vell
