/*
 * Checks while compiling that outside code can copy a ResetContext but cannot make one from its
 * four values or from nothing.
 */
#include "core/git/reset_context.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>

namespace vell {
namespace {

TEST(ResetContextTest, OnlyTheServiceBuildsOne) {
  static_assert(!std::is_constructible_v<ResetContext, std::string, std::string, std::int64_t, WorkingState>);
  static_assert(!std::is_default_constructible_v<ResetContext>);
  static_assert(std::is_copy_constructible_v<ResetContext>);
}

}  // namespace
}  // namespace vell
