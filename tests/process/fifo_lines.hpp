// FifoLines: a FIFO that a test child writes lines into ("ready", pids, "term") and the test reads.
// The reader holds the FIFO open for writing too, so that a child's open() never blocks and a read
// never sees end-of-file between two writers; reads wait with a bounded poll.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace vell::test {

class FifoLines {
 public:
  explicit FifoLines(std::string path) : path_(std::move(path)) {
    if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path_);
    fd_ = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("open " + path_);
  }
  ~FifoLines() {
    close(fd_);
    unlink(path_.c_str());
  }
  FifoLines(const FifoLines&) = delete;
  FifoLines& operator=(const FifoLines&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }

  // The next line without its line feed; empty when none arrived within `patience` or `stop` was
  // requested meanwhile.
  std::optional<std::string> next(std::chrono::milliseconds patience = std::chrono::seconds(60),
                                  std::stop_token stop = {}) {
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
      if (const auto end = pending_.find('\n'); end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      if (stop.stop_requested() || std::chrono::steady_clock::now() >= until) return std::nullopt;
      pollfd watched{.fd = fd_, .events = POLLIN, .revents = 0};
      if (poll(&watched, 1, 50) > 0) {
        char buffer[256];
        const ssize_t count = read(fd_, buffer, sizeof buffer);
        if (count > 0) pending_.append(buffer, static_cast<std::size_t>(count));
      }
    }
  }

 private:
  std::string path_;
  int fd_ = -1;
  std::string pending_;
};

}  // namespace vell::test
