#include "core/process/operation_gate.hpp"

namespace vell {

void OperationGate::acquire() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = nextTicket_++;
  // Cancellation does not wake a waiter: it keeps its place and gives the gate up when it gets it.
  turn_.wait(lock, [&] { return serving_ == ticket; });
  locked_ = true;
}

void OperationGate::release() noexcept {
  {
    std::lock_guard lock(mutex_);
    if (!locked_) return;  // a free gate stays free
    locked_ = false;
    ++serving_;
  }
  turn_.notify_all();
}

}  // namespace vell
