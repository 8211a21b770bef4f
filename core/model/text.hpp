// Text helpers over ICU: UTF-8 decoding, canonical equivalence, locale-independent lower-casing,
// user-perceived character prefixes and Unicode trimming. Pure functions, thread-safe, no I/O.
// Texts are UTF-8 std::string; inputs that may hold arbitrary bytes are std::string_view.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vell {

// Decodes bytes as UTF-8, replacing every ill-formed sequence by U+FFFD. Nothing else changes.
std::string decodeUtf8Lenient(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool isValidUtf8(std::string_view bytes) noexcept;

// The NFC form of a UTF-8 text (ill-formed input is first decoded leniently).
std::string normalizeNfc(std::string_view text);

// Unicode canonical equivalence: the same characters, composed or decomposed. No case folding.
bool canonicallyEqual(std::string_view a, std::string_view b);

// Full Unicode lower-casing, independent of the user's locale ("İ" becomes "i̇").
std::string fullLowercase(std::string_view text);

// The first `count` user-perceived characters (extended grapheme clusters) of the text.
std::string graphemePrefix(std::string_view text, std::size_t count);

// Removes Unicode white space and line ends (White_Space property) from both ends.
std::string trimWhitespace(std::string_view text);

}  // namespace vell
