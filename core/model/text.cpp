// ICU-backed text helpers. Conversions go through UTF-16 (ICU's native form); every entry point accepts
// arbitrary bytes and decodes them leniently first, so none of them can fail on malformed input.
#include "core/model/text.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace vell {

namespace {

// Invalid bytes are already U+FFFD in the result, so the helpers built on it return repaired text,
// not the caller's bytes.
icu::UnicodeString toUnicode(std::string_view text) {
  // fromUTF8 replaces ill-formed sequences by U+FFFD.
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// ICU owns this shared instance, which is why it is handed out by reference and must not be
// deleted.
const icu::Normalizer2& nfc() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || normalizer == nullptr) throw std::runtime_error("ICU NFC normaliser unavailable");
  return *normalizer;
}

// The iterator refers to `text` without copying it, so callers keep the string in a named local
// that outlives the iterator. A new iterator per call also keeps its position from being shared
// between threads.
std::unique_ptr<icu::BreakIterator> characterBreaks(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !iterator) throw std::runtime_error("ICU character break iterator unavailable");
  iterator->setText(text);
  return iterator;
}

// Trims the code points for which `drop` holds from both ends.
template <typename Predicate>
std::string trimBoth(std::string_view text, Predicate drop) {
  const icu::UnicodeString value = toUnicode(text);
  int32_t start = 0;
  int32_t end = value.length();
  // Offsets count UTF-16 units, so a character above U+FFFF moves the bound by 2. If every
  // character is dropped, `start` reaches `end`, the second loop does not run and the result is
  // empty.
  while (start < end) {
    const UChar32 c = value.char32At(start);
    if (!drop(c)) break;
    start += U16_LENGTH(c);
  }
  while (end > start) {
    // `end - 1` may fall on the second half of a surrogate pair; char32At still returns the whole
    // code point, and U16_LENGTH then steps over both halves.
    const UChar32 c = value.char32At(end - 1);
    if (!drop(c)) break;
    end -= U16_LENGTH(c);
  }
  return toUtf8(value.tempSubString(start, end - start));
}

}  // namespace

std::string decodeUtf8Lenient(std::string_view bytes) {
  // Well-formed input comes back byte for byte, without the scalar loop.
  if (isValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  int32_t index = 0;
  while (index < length) {
    const int32_t start = index;
    UChar32 c = 0;
    // U8_NEXT moves `index` past what it read even when that is ill-formed, so the loop always
    // ends. For the bytes 61 FF 62 the middle step gives a negative `c`, and the output is 61 EF
    // BF BD 62.
    U8_NEXT(data, index, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.data() + start, static_cast<std::size_t>(index - start));
    }
  }
  return out;
}

bool isValidUtf8(std::string_view bytes) noexcept {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int64_t>(bytes.size());
  int64_t index = 0;
  while (index < length) {
    if (data[index] < 0x80) {
      ++index;
      continue;
    }
    // U8_NEXT works on int32_t offsets; walk in windows so that very large inputs stay correct.
    const int32_t window = static_cast<int32_t>(std::min<int64_t>(length - index, 4));
    int32_t offset = 0;
    UChar32 c = 0;
    U8_NEXT(data + index, offset, window, c);
    if (c < 0) return false;
    index += offset;
  }
  return true;
}

std::string normalizeNfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2& normalizer = nfc();
  const icu::UnicodeString source = toUnicode(text);
  if (normalizer.isNormalized(source, status) && U_SUCCESS(status)) return toUtf8(source);
  // ICU calls do nothing when handed a failed status, so an error from the check above must be
  // cleared before normalising.
  status = U_ZERO_ERROR;
  const icu::UnicodeString normalized = normalizer.normalize(source, status);
  // A failed normalisation yields the decoded text unchanged instead of an exception.
  if (U_FAILURE(status)) return toUtf8(source);
  return toUtf8(normalized);
}

// C3 A9 and 65 CC 81, both "é", compare equal because each normalises to the first form.
// Ill-formed bytes compare as U+FFFD, so a lone FF equals a lone FE.
bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return normalizeNfc(a) == normalizeNfc(b);
}

std::string fullLowercase(std::string_view text) {
  icu::UnicodeString value = toUnicode(text);
  // The root locale is passed explicitly because toLower() without an argument uses the process's
  // default locale, and a Turkish one would map "I" to a dotless "ı".
  value.toLower(icu::Locale::getRoot());
  return toUtf8(value);
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
  if (count == 0) return {};
  const icu::UnicodeString value = toUnicode(text);
  const auto iterator = characterBreaks(value);
  int32_t end = iterator->first();
  // `end` holds the last boundary reached. For "e", U+0301, "x" and a count of 1, next() gives 2,
  // so the accent stays with its letter. Running out of boundaries first means the text is shorter
  // than `count` and is returned whole.
  for (std::size_t i = 0; i < count; ++i) {
    const int32_t next = iterator->next();
    if (next == icu::BreakIterator::DONE) return toUtf8(value);
    end = next;
  }
  return toUtf8(value.tempSubString(0, end));
}

std::size_t graphemeCount(std::string_view text) {
  if (text.empty()) return 0;
  const icu::UnicodeString value = toUnicode(text);
  const auto iterator = characterBreaks(value);
  std::size_t count = 0;
  // Moves to the boundary at 0, which is not counted: n characters have n boundaries after it. CR
  // LF forms one cluster and counts once.
  iterator->first();
  while (iterator->next() != icu::BreakIterator::DONE) ++count;
  return count;
}

std::string graphemeSuffix(std::string_view text, std::size_t count) {
  if (count == 0) return {};
  const icu::UnicodeString value = toUnicode(text);
  const auto iterator = characterBreaks(value);
  // Walking back from the end reads only the tail, however long the text is.
  int32_t start = iterator->last();
  // For "abc" and a count of 2, `start` goes from 3 to 2 to 1, leaving "bc". DONE means the start
  // of the text was passed before `count` characters were found.
  for (std::size_t i = 0; i < count; ++i) {
    const int32_t previous = iterator->previous();
    if (previous == icu::BreakIterator::DONE) return toUtf8(value);
    start = previous;
  }
  return toUtf8(value.tempSubString(start));
}

std::string trimWhitespace(std::string_view text) {
  return trimBoth(text, [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0; });
}

// Unlike trimWhitespace, this keeps LF, CR and U+2028, which are not in category Zs. A no-break
// space is removed by both, a zero-width space (U+200B) by neither.
std::string trimSpacesAndTabs(std::string_view text) {
  return trimBoth(text, [](UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; });
}

bool containsWhitespace(std::string_view text) noexcept {
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  std::size_t index = 0;
  while (index < text.size()) {
    // One scalar at a time, in a window of at most four bytes (U8_NEXT works on int32_t offsets).
    const auto window = static_cast<int32_t>(std::min<std::size_t>(text.size() - index, 4));
    int32_t offset = 0;
    UChar32 c = 0;
    U8_NEXT(data + index, offset, window, c);
    // A negative `c` marks ill-formed bytes and is no code point, so it is ruled out before the
    // property lookup.
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0) return true;
    index += static_cast<std::size_t>(offset);
  }
  return false;
}

// To go on after a hit, pass offset + length: "a\r\nb" gives offset 1, then from 2 gives offset 2.
// `from` should be the start of a character, since from inside U+2028 the remaining bytes are
// ill-formed and the break is missed. At or past the end there is none.
std::optional<LineBreak> findLineBreak(std::string_view text, std::size_t from) noexcept {
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  std::size_t index = from;
  while (index < text.size()) {
    const uint8_t byte = data[index];
    if (byte < 0x80) {
      if (byte >= 0x0A && byte <= 0x0D) return LineBreak{.offset = index, .length = 1};
      ++index;
      continue;
    }
    // U8_NEXT works on int32_t offsets: decode one scalar in a window of at most four bytes.
    const auto window = static_cast<int32_t>(std::min<std::size_t>(text.size() - index, 4));
    int32_t offset = 0;
    UChar32 c = 0;
    U8_NEXT(data + index, offset, window, c);
    // The decoded value is compared, not the byte: NEL is C2 85 with length 2, while a lone 85 is
    // ill-formed and skipped. The two separators take 3 bytes.
    if (c == 0x85 || c == 0x2028 || c == 0x2029) {
      return LineBreak{.offset = index, .length = static_cast<std::size_t>(offset)};
    }
    index += static_cast<std::size_t>(offset);
  }
  return std::nullopt;
}

}  // namespace vell
