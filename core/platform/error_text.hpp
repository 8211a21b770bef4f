// The system's English description of an error number, for messages that quote it. Pure, never
// throws, thread-safe.
#pragma once

#include <string>

namespace vell {

// strerrordesc_np's text ("No such file or directory"), the same whatever the process's locale;
// "Unknown error <n>" for a number the system does not know.
std::string errorDescription(int error);

}  // namespace vell
