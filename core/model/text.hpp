// Text helpers over ICU: UTF-8 decoding, canonical equivalence, locale-independent lower-casing,
// user-perceived character counts, prefixes and suffixes, Unicode trimming and line-break scans. Pure functions,
// thread-safe, no I/O. Texts are UTF-8 std::string; inputs that may hold arbitrary bytes are std::string_view.
#pragma once

#include <cstddef>
#include <optional>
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

// The number of user-perceived characters (extended grapheme clusters) of the text; ill-formed bytes
// count as U+FFFD each.
std::size_t graphemeCount(std::string_view text);

// The last `count` user-perceived characters of the text (all of it when it is shorter), as UTF-8;
// ill-formed bytes come back as U+FFFD.
std::string graphemeSuffix(std::string_view text, std::size_t count);

// Removes Unicode white space and line ends (White_Space property) from both ends.
std::string trimWhitespace(std::string_view text);

// Removes space separators (general category Zs) and tabs from both ends; line breaks and every other
// character stay, also at the ends.
std::string trimSpacesAndTabs(std::string_view text);

// Whether the text holds a Unicode white-space character (White_Space: space separators, tab and the
// line ends); ill-formed bytes are none.
bool containsWhitespace(std::string_view text) noexcept;

// A line break found in a text: its byte offset and its length in bytes (1 to 3).
struct LineBreak {
  std::size_t offset = 0;
  std::size_t length = 0;
};

// The first line-break character at or after byte `from`: LF, VT, FF, CR, NEL (U+0085), LINE
// SEPARATOR (U+2028) or PARAGRAPH SEPARATOR (U+2029). CR LF is two breaks. Ill-formed bytes are
// skipped, never taken for a break. None when there is no break.
std::optional<LineBreak> findLineBreak(std::string_view text, std::size_t from = 0) noexcept;

}  // namespace vell
