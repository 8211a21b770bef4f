// Generic equality and hashing of records.
//
// A record is a plain aggregate with `auto fields() const` returning a tuple of its fields in declaration
// order (std::tie, or fieldTuple when some fields are wrapped). Fields wrapped in canonical(...) compare by
// Unicode canonical equivalence and hash by their NFC form; every other field compares with == (texts
// byte for byte) and hashes with std::hash. Equality of every record comes from the one operator== below;
// hashing from VELL_RECORD_HASH(Type), placed at namespace scope after the record.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/model/text.hpp"

namespace vell {

// A text field that compares by canonical equivalence (subjects, bodies, people's names and addresses).
struct CanonicalText {
  const std::string& value;
};
inline CanonicalText canonical(const std::string& text) { return CanonicalText{text}; }

// A canonical optional text.
struct CanonicalOptional {
  const std::optional<std::string>& value;
};
inline CanonicalOptional canonical(const std::optional<std::string>& text) { return CanonicalOptional{text}; }

namespace detail {
template <class T>
struct FieldStore {
  using type = T;  // wrappers are kept by value
};
template <class T>
struct FieldStore<T&> {
  using type = const std::remove_const_t<T>&;  // fields are kept by reference
};
}  // namespace detail

// A tuple of the given fields: lvalues by const reference, wrappers (canonical(...)) by value.
template <class... T>
auto fieldTuple(T&&... values) {
  return std::tuple<typename detail::FieldStore<T>::type...>(std::forward<T>(values)...);
}

template <class T>
concept Record = requires(const T& value) {
  value.fields();
};

namespace detail {

inline void hashCombine(std::size_t& seed, std::size_t value) noexcept {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class T>
bool fieldEqual(const T& a, const T& b);
template <class T>
std::size_t fieldHash(const T& value);
// Declared before any definition so that every container overload finds every other one (a vector of
// sets, an optional of a vector, ...): the element types live in std, where ADL would not look.
template <class T>
std::size_t fieldHash(const std::optional<T>& value);
template <class T>
std::size_t fieldHash(const std::vector<T>& values);
template <class T>
std::size_t fieldHash(const std::set<T>& values);
template <class K, class V>
std::size_t fieldHash(const std::map<K, V>& values);
template <class C, class D>
std::size_t fieldHash(const std::chrono::time_point<C, D>& value);

inline bool fieldEqual(const CanonicalText& a, const CanonicalText& b) { return canonicallyEqual(a.value, b.value); }
inline bool fieldEqual(const CanonicalOptional& a, const CanonicalOptional& b) {
  if (a.value.has_value() != b.value.has_value()) return false;
  return !a.value || canonicallyEqual(*a.value, *b.value);
}

template <class T>
bool fieldEqual(const T& a, const T& b) {
  if constexpr (Record<T>) {
    return std::apply(
        [&](const auto&... left) {
          return std::apply([&](const auto&... right) { return (fieldEqual(left, right) && ...); }, b.fields());
        },
        a.fields());
  } else {
    return a == b;
  }
}

inline std::size_t fieldHash(const CanonicalText& text) { return std::hash<std::string>{}(normalizeNfc(text.value)); }
inline std::size_t fieldHash(const CanonicalOptional& text) {
  return text.value ? std::hash<std::string>{}(normalizeNfc(*text.value)) + 1 : 0;
}

template <class T>
std::size_t fieldHash(const std::optional<T>& value) {
  return value ? fieldHash(*value) + 1 : 0;
}
template <class T>
std::size_t fieldHash(const std::vector<T>& values) {
  std::size_t seed = values.size();
  for (const auto& value : values) hashCombine(seed, fieldHash(value));
  return seed;
}
template <class T>
std::size_t fieldHash(const std::set<T>& values) {
  std::size_t seed = values.size();
  for (const auto& value : values) hashCombine(seed, fieldHash(value));
  return seed;
}
template <class K, class V>
std::size_t fieldHash(const std::map<K, V>& values) {
  std::size_t seed = values.size();
  for (const auto& [key, value] : values) {
    hashCombine(seed, fieldHash(key));
    hashCombine(seed, fieldHash(value));
  }
  return seed;
}

template <class C, class D>
std::size_t fieldHash(const std::chrono::time_point<C, D>& value) {
  return std::hash<typename D::rep>{}(value.time_since_epoch().count());
}

template <class T>
std::size_t fieldHash(const T& value) {
  if constexpr (Record<T>) {
    std::size_t seed = 0;
    std::apply([&](const auto&... field) { (hashCombine(seed, fieldHash(field)), ...); }, value.fields());
    return seed;
  } else if constexpr (std::is_enum_v<T>) {
    return std::hash<std::underlying_type_t<T>>{}(static_cast<std::underlying_type_t<T>>(value));
  } else {
    return std::hash<T>{}(value);
  }
}

}  // namespace detail

template <Record T>
bool operator==(const T& a, const T& b) {
  return detail::fieldEqual(a, b);
}

template <Record T>
struct RecordHash {
  std::size_t operator()(const T& value) const { return detail::fieldHash(value); }
};

}  // namespace vell

#define VELL_RECORD_HASH(Type) \
  template <>                  \
  struct std::hash<Type> : vell::RecordHash<Type> {}
