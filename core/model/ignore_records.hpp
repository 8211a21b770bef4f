// The kinds of ignore rule that can be added for a path (IgnoreRule).
//
// An enumeration with raw values (core/model/raw_value.hpp) that lists its cases. Pure, thread-safe.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "core/model/raw_value.hpp"

namespace vell {

// The kind of ignore rule to add for a path.
enum class IgnoreRule { file, sameName, fileExtension, directory };

template <>
struct RawValues<IgnoreRule> {
  static constexpr bool listsAllCases = true;
  static constexpr std::array<std::pair<IgnoreRule, std::string_view>, 4> table{{
      {IgnoreRule::file, "file"},
      {IgnoreRule::sameName, "sameName"},
      {IgnoreRule::fileExtension, "fileExtension"},
      {IgnoreRule::directory, "directory"},
  }};
};

}  // namespace vell
