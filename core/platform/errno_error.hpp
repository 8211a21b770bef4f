// Internal to core/platform: the one way a failed system call becomes an exception. Callers save errno
// on the line after the call that failed and hand it over with a short English context
// ("open '<path>'"); std::system_error keeps the number, so callers above can tell the cause.
#pragma once

#include <string>
#include <system_error>

namespace vell::detail {

[[noreturn]] inline void throwErrno(int error, const std::string& context) {
  throw std::system_error(error, std::generic_category(), context);
}

}  // namespace vell::detail
