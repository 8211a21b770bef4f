// OperationGate: a first-come-first-served lock for the gated operations of one GitService.
//
// perform(token, fn) waits for its turn (blocking the calling thread; callers are served strictly in
// arrival order), then checks for cancellation, runs fn and hands the gate to the next caller on every
// path. A caller whose token is stopped while it waits keeps its place: when its turn comes it passes
// the gate on at once and throws CancellationError. Not re-entrant: a holder that calls perform again
// waits for itself for ever. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <type_traits>

#include "core/model/error.hpp"

namespace vell {

namespace detail {
struct OperationGateInspector;  // defined by the gate's tests only
}  // namespace detail

class OperationGate {
 public:
  OperationGate() = default;
  OperationGate(const OperationGate&) = delete;
  OperationGate& operator=(const OperationGate&) = delete;

  template <class F>
  auto perform(std::stop_token token, F&& operation) -> std::invoke_result_t<F&> {
    acquire();
    Releaser releaser{*this};
    if (token.stop_requested()) throw CancellationError{};
    return operation();
  }

 private:
  friend struct detail::OperationGateInspector;

  struct Releaser {
    explicit Releaser(OperationGate& owner) : gate(owner) {}
    Releaser(const Releaser&) = delete;
    Releaser& operator=(const Releaser&) = delete;
    ~Releaser() { gate.release(); }
    OperationGate& gate;
  };

  void acquire();
  void release() noexcept;

  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t nextTicket_ = 0;  // handed to the next caller that arrives
  std::uint64_t serving_ = 0;     // the ticket that holds (or may take) the gate
  bool locked_ = false;
};

}  // namespace vell
