// Process-level set-up of a command-line tool: standard streams that cannot be mistaken for files the
// tool opens, a broken pipe reported as an error instead of killing the process, and the termination
// signals (SIGINT, SIGTERM, SIGHUP) turned into a stop request so that the tool can tidy up and then die
// of the signal it received.
//
// Call reserveStandardStreams() and ignoreBrokenPipe() first thing in main. TerminationSignals must be
// created while the process has no other thread (the mask it sets is inherited by threads created
// afterwards). Part of the tool, not of the library.
#pragma once

#include <atomic>
#include <stop_token>
#include <thread>

namespace vell {

// Opens /dev/null read-only on each of the descriptors 0, 1 and 2 that is closed. Writing to such a
// stand-in fails (EBADF), so a closed standard output is still reported, and no file the tool opens
// later can take the number 1 or 2 and receive output meant for the terminal.
void reserveStandardStreams() noexcept;

// SIGPIPE ignored: a write to a closed pipe fails with EPIPE instead of ending the process.
void ignoreBrokenPipe() noexcept;

// From construction to release(), SIGINT, SIGTERM and SIGHUP are blocked and watched by a thread of
// this object; the first one received requests a stop of token().
class TerminationSignals {
 public:
  TerminationSignals();
  ~TerminationSignals() { release(); }
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  [[nodiscard]] std::stop_token token() const noexcept { return stop_.get_token(); }
  // The signal received, or 0.
  [[nodiscard]] int received() const noexcept { return received_.load(); }

  // Stops watching. When a signal was received, the process then dies of it (default disposition,
  // unblocked, raised again) and this call does not return; otherwise the signal mask is restored.
  void release() noexcept;

 private:
  void watch() noexcept;

  std::stop_source stop_;
  std::atomic<int> received_{0};
  int signalFd_ = -1;
  int wakeFd_ = -1;
  bool released_ = false;
  std::thread watcher_;
};

}  // namespace vell
