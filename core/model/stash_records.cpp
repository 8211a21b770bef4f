// The readers of git's stash output. Both formats are NUL-separated, so messages and paths with spaces
// or line feeds arrive whole. The patch is cut by byte search before anything is decoded: a file whose
// bytes are not UTF-8 must not shift the cut of the files after it.
#include "core/model/stash_records.hpp"

#include "core/model/error.hpp"
#include "core/model/messages.hpp"
#include "core/model/text.hpp"

namespace vell {

namespace {

constexpr std::string_view kSectionStart = "diff --git ";
constexpr std::string_view kNextSection = "\ndiff --git ";

// Every piece between NUL bytes, empty ones kept.
std::vector<std::string> piecesOf(std::string_view output) {
  const std::string text = decodeUtf8Lenient(output);
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\0', start);
    if (end == std::string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// The first code point of a non-empty, well-formed UTF-8 text.
char32_t firstCharacter(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return lead;
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t value = lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length && i < text.size(); ++i) {
    value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  return value;
}

[[noreturn]] void unreadable() { throw VellError(messages::kStashPatchUnreadable); }

// The raw records before the double NUL: ":<modes> <ids> <status>" fields, each followed by one path,
// or by two (source, then destination) for a rename or copy.
std::vector<FileChange> rawRecords(std::string_view raw) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string_view::npos) end = raw.size();
    if (end > start) fields.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  std::vector<FileChange> records;
  std::size_t i = 0;
  while (i < fields.size()) {
    if (!fields[i].starts_with(':')) unreadable();
    const std::string header = decodeUtf8Lenient(fields[i]);
    const std::size_t lastWord = header.find_last_not_of(' ');
    if (lastWord == std::string::npos) unreadable();  // ":" and spaces only: no status word
    const std::size_t wordStart = header.find_last_of(' ', lastWord);
    const std::string status = header.substr(wordStart == std::string::npos ? 0 : wordStart + 1,
                                             lastWord - (wordStart == std::string::npos ? 0 : wordStart + 1) + 1);
    const char32_t letter = firstCharacter(status);
    if (i + 1 >= fields.size()) unreadable();
    std::string first = decodeUtf8Lenient(fields[i + 1]);
    if (letter == U'R' || letter == U'C') {
      if (i + 2 >= fields.size()) unreadable();
      records.push_back(FileChange{.path = decodeUtf8Lenient(fields[i + 2]),
                                   .originalPath = std::move(first),
                                   .index = letter,
                                   .working = U' '});
      i += 3;
    } else {
      records.push_back(
          FileChange{.path = std::move(first), .originalPath = std::nullopt, .index = letter, .working = U' '});
      i += 2;
    }
  }
  return records;
}

// The end of the section that starts at `position`: just after the line feed before the next
// "diff --git ", else the end of the patch.
std::size_t sectionEnd(std::string_view patch, std::size_t position) {
  const std::size_t next = patch.find(kNextSection, position);
  return next == std::string_view::npos ? patch.size() : next + 1;
}

// The section's first line, its line feed included (the whole section when it has none).
std::string_view firstLine(std::string_view section) {
  const std::size_t feed = section.find('\n');
  return feed == std::string_view::npos ? section : section.substr(0, feed + 1);
}

}  // namespace

std::vector<StashEntry> readStashList(std::string_view output) {
  const std::vector<std::string> pieces = piecesOf(output);
  std::vector<StashEntry> entries;
  if (pieces.size() < 3) return entries;
  std::size_t i = 0;
  while (i + 2 < pieces.size()) {
    std::string oid = trimWhitespace(pieces[i]);
    if (oid.empty()) {
      ++i;
      continue;
    }
    entries.push_back(StashEntry{.oid = std::move(oid), .name = pieces[i + 1], .message = pieces[i + 2]});
    i += 3;
  }
  return entries;
}

std::optional<std::string> findStashWithToken(std::string_view output, std::string_view token) {
  const std::vector<std::string> pieces = piecesOf(output);
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    if (pieces[i + 1].find(token) == std::string::npos) continue;
    std::string oid = trimWhitespace(pieces[i]);
    if (oid.size() == 40 || oid.size() == 64) return oid;
  }
  return std::nullopt;
}

std::vector<StashFilePatch> StashFilePatch::parse(std::string_view output) {
  std::vector<StashFilePatch> patches;
  if (output.empty()) return patches;
  const std::size_t split = output.find(std::string_view("\0\0", 2));
  if (split == std::string_view::npos) unreadable();
  std::vector<FileChange> records = rawRecords(output.substr(0, split));
  const std::string_view patch = output.substr(split + 2);
  if (!patch.starts_with(kSectionStart)) unreadable();

  std::size_t position = 0;
  patches.reserve(records.size());
  for (FileChange& record : records) {
    if (position >= patch.size()) unreadable();
    std::size_t end = sectionEnd(patch, position);
    // git shows a type change (a file becoming a link, say) as one raw record but two sections with the
    // same "diff --git" line: the old side removed, the new side added. Both belong to the record.
    if (record.index == U'T' && end < patch.size() &&
        patch.substr(end).starts_with(firstLine(patch.substr(position, end - position)))) {
      end = sectionEnd(patch, end);
    }
    patches.push_back(
        StashFilePatch{.file = std::move(record), .text = decodeUtf8Lenient(patch.substr(position, end - position))});
    position = end;
  }
  if (position != patch.size()) unreadable();
  return patches;
}

}  // namespace vell
