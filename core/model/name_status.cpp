// The name-status listing of a history commit. The listing is NUL-separated, so names with spaces,
// line feeds or any other byte arrive whole; they are kept as bytes because the caller hands them back
// to git as literal pathspecs, and a repaired name would ask for a file that does not exist.
#include <string>

#include "core/model/git_parser.hpp"

namespace vell {

namespace {

// The non-empty pieces between NUL bytes.
std::vector<std::string_view> fieldsOf(std::string_view output) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start <= output.size()) {
    auto end = output.find('\0', start);
    if (end == std::string_view::npos) end = output.size();
    if (end > start) fields.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

// A status byte as a code point (0x80-0xFF become U+0080-U+00FF), as the status parser keeps them.
char32_t letterOf(std::string_view field) { return static_cast<char32_t>(static_cast<unsigned char>(field[0])); }

}  // namespace

std::vector<FileChange> GitParser::nameStatus(std::string_view output) {
  const auto fields = fieldsOf(output);
  std::vector<FileChange> changes;
  std::size_t i = 0;
  while (i + 1 < fields.size()) {
    const char32_t letter = letterOf(fields[i]);
    if ((letter == U'R' || letter == U'C') && i + 2 < fields.size()) {
      changes.push_back(FileChange{.path = std::string(fields[i + 2]),
                                   .originalPath = std::string(fields[i + 1]),
                                   .index = letter,
                                   .working = U' '});
      i += 3;
    } else {
      changes.push_back(FileChange{
          .path = std::string(fields[i + 1]), .originalPath = std::nullopt, .index = letter, .working = U' '});
      i += 2;
    }
  }
  return changes;
}

}  // namespace vell
