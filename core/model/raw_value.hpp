// Textual raw values of enumerations.
//
// An enumeration with raw values specialises RawValues<E> with a constexpr `table` of its cases and their
// texts, in declaration order; enumerations that offer a list of all their cases also set
// `listsAllCases`. rawValue() gives a case's text, fromRawValue<E>() builds a case from exactly one of
// those texts (case-sensitive, no trimming) and gives no value for any other text. Pure, constexpr,
// thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vell {

template <class E>
struct RawValues;

template <class E>
concept RawValueEnum = requires {
  RawValues<E>::table;
};

template <RawValueEnum E>
constexpr std::string_view rawValue(E value) {
  for (const auto& [element, text] : RawValues<E>::table) {
    if (element == value) return text;
  }
  return {};  // unreachable for a declared case
}

template <RawValueEnum E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
  for (const auto& [element, raw] : RawValues<E>::table) {
    if (raw == text) return element;
  }
  return std::nullopt;
}

// Every case in declaration order; only for enumerations that list their cases.
template <RawValueEnum E>
requires(RawValues<E>::listsAllCases) constexpr auto allCases() {
  constexpr auto& table = RawValues<E>::table;
  std::array<E, std::tuple_size_v<std::remove_cvref_t<decltype(table)>>> cases{};
  for (std::size_t index = 0; index < cases.size(); ++index) cases[index] = table[index].first;
  return cases;
}

}  // namespace vell
