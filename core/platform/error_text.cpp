// strerror follows LC_MESSAGES and may hand out a shared buffer; strerrordesc_np returns the C
// library's own English table entry, which neither the locale nor another thread can change.
#include "core/platform/error_text.hpp"

#include <cstring>

namespace vell {

std::string errorDescription(int error) {
  if (const char* text = ::strerrordesc_np(error); text != nullptr) return text;
  return "Unknown error " + std::to_string(error);
}

}  // namespace vell
