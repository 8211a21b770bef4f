// The result of one child process: its exit status and both output streams as bytes.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "core/platform/bytes.hpp"

namespace vell {

struct CommandResult {
  std::int32_t status = 0;  // the exit code; 128 + N for a child killed by signal N
  Bytes output;             // everything written to standard output
  Bytes error;              // everything written to standard error

  // The streams decoded as UTF-8, ill-formed sequences replaced by U+FFFD, nothing trimmed.
  [[nodiscard]] std::string text() const;
  [[nodiscard]] std::string errorText() const;

  [[nodiscard]] auto fields() const { return std::tie(status, output, error); }
};

}  // namespace vell
