// Bytes: raw data as git or the file system gives it. One representation everywhere: a std::string
// used as a byte string (it may hold NUL and any byte value; it is not assumed to be UTF-8).
#pragma once

#include <string>

namespace vell {

using Bytes = std::string;

}  // namespace vell
