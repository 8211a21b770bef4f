// Parsers of git's machine-readable output. Every piece is bounds-checked before it is read: a record
// that is shorter than what a format promises gives what is there (or the parser's error), never a read
// past its end. Splitting happens on bytes (NUL and line feed are ASCII, so they never sit inside a
// UTF-8 sequence); each field is decoded on its own.
#include "core/model/git_parser.hpp"

#include <limits>
#include <map>
#include <string>

#include "core/model/error.hpp"
#include "core/model/messages.hpp"
#include "core/model/ref_names.hpp"
#include "core/model/text.hpp"

namespace vell {

namespace {

// Every piece between separators, empty ones included (a trailing separator gives an empty last piece).
std::vector<std::string_view> split(std::string_view bytes, char separator) {
  // The pieces are views into `bytes`, which must outlive them. An empty input gives one empty
  // piece, so the result is never empty, and "a,b," split at ',' gives "a", "b" and "".
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const auto end = bytes.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.push_back(bytes.substr(start));
      return pieces;
    }
    pieces.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
}

[[noreturn]] void fail(std::string_view message) { throw VellError(std::string(message)); }

// Goes through unsigned char because char may be signed: a byte from 0x80 up would otherwise
// become a huge char32_t.
char32_t statusLetter(char byte) { return static_cast<char32_t>(static_cast<unsigned char>(byte)); }

bool isRenameOrCopy(char32_t letter) { return letter == U'R' || letter == U'C'; }

// Git prints an empty field for a value that a ref does not have; this turns it into an absent
// one.
std::optional<std::string> nonEmpty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Exactly `count` ASCII digits at `position`, as a number.
std::optional<int> digits(std::string_view text, std::size_t position, std::size_t count) {
  // Refuses a text that is too short before reading a byte, so dateTime() can ask for its fields
  // without checking the length first.
  if (position + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t offset = 0; offset < count; ++offset) {
    const char c = text[position + offset];
    if (!isDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// `upper` must be an ASCII capital; its small letter is reached by distance, so 'T' also accepts
// 't'.
bool isCharacter(std::string_view text, std::size_t position, char upper) {
  if (position >= text.size()) return false;
  const char c = text[position];
  return c == upper || c == static_cast<char>(upper - 'A' + 'a');
}

bool isLiteral(std::string_view text, std::size_t position, char c) {
  return position < text.size() && text[position] == c;
}

}  // namespace

std::vector<FileChange> GitParser::status(std::string_view output) {
  const auto pieces = split(output, '\0');
  std::vector<FileChange> changes;
  for (std::size_t position = 0; position < pieces.size(); ++position) {
    const std::string_view piece = pieces[position];
    // The NUL that ends the last record leaves an empty piece behind it.
    if (piece.empty()) continue;
    // Two status letters, a space and at least one byte of path: "M  a" is the shortest record
    // that passes, and the checks make the reads below stay in range.
    if (piece.size() < 4 || piece[2] != ' ') fail(messages::kStatusUnreadable);
    const char32_t index = statusLetter(piece[0]);
    const char32_t working = statusLetter(piece[1]);
    const std::string_view path = piece.substr(3);
    // Decoding leniently would replace bytes, and the path would then name a different file.
    if (!isValidUtf8(path)) fail(messages::kStatusPathNotUtf8);
    std::optional<std::string> originalPath;
    // With -z git prints the new path first: "R  b" followed by "a" gives path b and originalPath
    // a.
    if (isRenameOrCopy(index) || isRenameOrCopy(working)) {
      // The source path is the next record; it is consumed here so it never reads as an entry.
      if (position + 1 >= pieces.size() || pieces[position + 1].empty()) fail(messages::kRenameIncomplete);
      ++position;
      if (!isValidUtf8(pieces[position])) fail(messages::kRenameSourceNotUtf8);
      originalPath = std::string(pieces[position]);
    }
    changes.push_back(FileChange{
        .path = std::string(path), .originalPath = std::move(originalPath), .index = index, .working = working});
  }
  return changes;
}

std::vector<GitRef> GitParser::refs(std::string_view output) {
  constexpr std::string_view localPrefix = kBranchRefPrefix;
  constexpr std::string_view remotePrefix = kRemoteRefPrefix;
  constexpr std::size_t tagCut = 10;  // the length of "refs/tags/"; the prefix itself is not tested

  std::vector<GitRef> refs;
  for (const std::string_view line : split(output, '\n')) {
    if (line.empty()) continue;
    // refFormat ends with a NUL, so a full line splits into seven pieces, the last one empty.
    // Fields 4 and 5 are still tested for presence below, as only four are required here.
    const auto fields = split(line, '\0');
    if (fields.size() <= 3 || !fields[3].empty()) continue;  // too short, or a symbolic ref

    std::string fullName = decodeUtf8Lenient(fields[0]);
    // A name with neither prefix is taken for a tag, so the input should list only branches,
    // remote branches and tags.
    RefKind kind = RefKind::tag;
    std::size_t cut = 0;
    if (fullName.starts_with(localPrefix)) {
      kind = RefKind::local;
      cut = localPrefix.size();
    } else if (fullName.starts_with(remotePrefix)) {
      kind = RefKind::remote;
      cut = remotePrefix.size();
    } else {
      // Cut whole characters, never into a multi-byte one; a shorter name leaves nothing.
      cut = graphemePrefix(fullName, tagCut).size();
    }
    // Copied out before fullName is moved into the record; "refs/tags/v1" leaves "v1".
    std::string name = fullName.substr(cut);
    refs.push_back(GitRef{
        .fullName = std::move(fullName),
        .name = std::move(name),
        .oid = decodeUtf8Lenient(fields[1]),
        .kind = kind,
        .upstream = decodeUtf8Lenient(fields[2]),
        .peeledOID = fields.size() > 4 ? nonEmpty(decodeUtf8Lenient(fields[4])) : std::nullopt,
        .upstreamRef = fields.size() > 5 ? nonEmpty(decodeUtf8Lenient(fields[5])) : std::nullopt,
    });
  }
  return refs;
}

std::vector<Commit> GitParser::commits(std::string_view output) {
  constexpr std::size_t fieldCount = 10;
  if (output.empty()) return {};
  auto pieces = split(output, '\0');
  // Drops the empty piece of a terminating NUL: 21 pieces become 20, two commits. The remainder is
  // tested too, because an empty last piece can also be a real empty body: 10 pieces stay 10.
  if (pieces.size() % fieldCount == 1 && pieces.back().empty()) pieces.pop_back();
  // Once the count is a multiple of ten, field() can index any of a commit's ten pieces without a
  // check of its own.
  if (pieces.size() % fieldCount != 0) fail(messages::kHistoryUnreadable);

  std::vector<Commit> commits;
  commits.reserve(pieces.size() / fieldCount);
  for (std::size_t start = 0; start < pieces.size(); start += fieldCount) {
    const auto field = [&](std::size_t offset) { return decodeUtf8Lenient(pieces[start + offset]); };
    std::vector<std::string> parents;
    // A root commit has an empty parent field, which split() returns as one empty piece; skipping
    // it leaves the list empty. A merge's "a b" gives both ids, the first parent first.
    for (const std::string_view parent : split(pieces[start + 1], ' ')) {
      if (!parent.empty()) parents.push_back(decodeUtf8Lenient(parent));
    }
    // The text is kept beside the parsed instant because the instant loses the offset:
    // 10:00:00+02:00 and 08:00:00Z on one day are equal as instants.
    std::string authoredTimestamp = field(4);
    const auto authoredAt = dateTime(authoredTimestamp);
    if (!authoredAt) fail(messages::kCommitDateUnreadable);
    std::string committedTimestamp = field(7);
    const auto committedAt = dateTime(committedTimestamp);
    if (!committedAt) fail(messages::kCommitDateUnreadable);
    commits.push_back(Commit{
        .oid = field(0),
        .parents = std::move(parents),
        .author = field(2),
        .authorEmail = field(3),
        .authoredAt = *authoredAt,
        .authoredTimestamp = std::move(authoredTimestamp),
        .committer = field(5),
        .committerEmail = field(6),
        .committedAt = *committedAt,
        .committedTimestamp = std::move(committedTimestamp),
        .subject = field(8),
        .body = field(9),
    });
  }
  return commits;
}

std::vector<Worktree> GitParser::worktrees(std::string_view output) {
  std::vector<Worktree> worktrees;
  // The attributes of the record being read, by key. A key without a value, such as "bare", is
  // stored with an empty text, so its presence is what counts.
  std::map<std::string, std::string> record;

  const auto finish = [&] {
    const auto path = record.find("worktree");
    // An empty path would resolve to the current directory, a place git never named.
    if (path != record.end() && !path->second.empty()) {
      // Keeps an absent key apart from an empty one: "locked" without a reason gives locked = true
      // and no lockReason.
      const auto value = [&](const char* key) -> std::optional<std::string> {
        const auto found = record.find(key);
        if (found == record.end()) return std::nullopt;
        return found->second;
      };
      const auto branchValue = value("branch");
      std::optional<std::string> branch = branchValue ? branchOfSymbolicRef(*branchValue) : std::nullopt;
      const auto lockReason = value("locked");
      const auto pruneReason = value("prunable");
      worktrees.push_back(Worktree{
          .path = path->second,
          .branch = std::move(branch),
          .head = value("HEAD").value_or(std::string()),
          .bare = record.contains("bare"),
          .locked = lockReason.has_value(),
          .prunable = pruneReason.has_value(),
          .lockReason = lockReason && !lockReason->empty() ? lockReason : std::nullopt,
          .pruneReason = pruneReason && !pruneReason->empty() ? pruneReason : std::nullopt,
      });
    }
    // Cleared for a skipped record too, or its attributes would leak into the next one.
    record.clear();
  };

  for (const std::string_view piece : split(output, '\0')) {
    if (piece.empty()) {
      finish();
      continue;
    }
    std::string line = decodeUtf8Lenient(piece);
    const auto space = line.find(' ');
    if (space == std::string::npos) {
      record[line] = std::string();
    } else {
      // Only the first space separates key and value, so "worktree /a b" keeps the path "/a b".
      record[line.substr(0, space)] = line.substr(space + 1);
    }
  }
  // Stores a last record that no empty piece closed. After a closed one the map is already empty
  // and this adds nothing.
  finish();
  return worktrees;
}

// "# branch.upstream origin/main" gives "origin/main". An empty output is a single empty piece,
// which ends the loop at once.
std::optional<std::string> GitParser::statusUpstream(std::string_view output) {
  constexpr std::string_view headerPrefix = "# ";
  constexpr std::string_view upstreamHeader = "# branch.upstream ";
  for (const std::string_view piece : split(output, '\0')) {
    if (!piece.starts_with(headerPrefix)) break;  // the headers come first; entries follow them
    if (piece.starts_with(upstreamHeader)) return decodeUtf8Lenient(piece.substr(upstreamHeader.size()));
  }
  return std::nullopt;
}

std::optional<GitParser::LeftRightCounts> GitParser::leftRightCounts(std::string_view output) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  std::vector<std::int64_t> counts;
  std::size_t start = 0;
  while (start < output.size()) {
    while (start < output.size() && isSpace(output[start])) ++start;
    std::size_t end = start;
    while (end < output.size() && !isSpace(output[end])) ++end;
    // White space at the end of the output leaves start == end, which is no piece.
    if (end > start) {
      // A piece that is no integer is skipped, not refused: "3\t5\n" gives 3 and 5, and so does "3
      // x 5", while "1 2 3" fails the count below.
      if (const auto value = integer(output.substr(start, end - start))) counts.push_back(*value);
    }
    start = end;
  }
  if (counts.size() != 2) return std::nullopt;
  return LeftRightCounts{.left = counts[0], .right = counts[1]};
}

GitParser::FirstParentPass GitParser::firstParentPass(std::string_view output, std::int64_t passSize) {
  FirstParentPass pass{.commits = {}, .next = std::nullopt};
  std::size_t position = 0;
  while (position < output.size()) {
    std::size_t end = output.find('\n', position);
    // A last line without a line feed is read as well; position then passes the end and the loop
    // stops.
    if (end == std::string_view::npos) end = output.size();
    if (end > position) {
      std::string oid = decodeUtf8Lenient(output.substr(position, end - position));
      // Tested before the push, so the id after a full pass becomes `next`: passSize 2 with a, b,
      // c gives {a, b} and c. With a passSize of 0 the first id is already `next`.
      if (static_cast<std::int64_t>(pass.commits.size()) >= passSize) {
        pass.next = std::move(oid);
        break;
      }
      pass.commits.push_back(std::move(oid));
    }
    position = end + 1;
  }
  return pass;
}

std::optional<std::int64_t> GitParser::integer(std::string_view text) noexcept {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Refuses an empty text and a sign on its own.
  if (text.empty()) return std::nullopt;
  // Accumulate towards the negative side, whose range is one larger, so that the minimum is readable.
  constexpr std::int64_t minimum = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  for (const char c : text) {
    if (!isDigit(c)) return std::nullopt;
    const int digit = c - '0';
    // Tests before multiplying, as signed overflow is undefined. The division truncates towards
    // zero, which gives the exact bound: at value -922337203685477580 the digit 8 passes and
    // reaches the minimum, while for 9 the bound is -922337203685477579 and the number is refused.
    if (value < (minimum + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // The minimum has no positive counterpart, so negating it would overflow: "-9223372036854775808"
  // is read, the same digits without the minus are not.
  if (value == minimum) return std::nullopt;
  return -value;
}

std::optional<Instant> GitParser::dateTime(std::string_view text) noexcept {
  // YYYY-MM-DDTHH:MM:SS then Z or ±HH:MM: 20 or 25 bytes.
  const auto year = digits(text, 0, 4);
  const auto month = digits(text, 5, 2);
  const auto day = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2);
  const auto minute = digits(text, 14, 2);
  const auto second = digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (!isLiteral(text, 4, '-') || !isLiteral(text, 7, '-') || !isCharacter(text, 10, 'T') ||
      !isLiteral(text, 13, ':') || !isLiteral(text, 16, ':')) {
    return std::nullopt;
  }
  // digits() lets through 00 to 99, so the ranges are checked here; a leap second written as 60
  // gives no value.
  if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                                         std::chrono::day{static_cast<unsigned>(*day)}};
  // The calendar type holds impossible dates without complaint until ok() is asked: 2024-02-29
  // passes, 2023-02-29 and month 13 do not.
  if (!date.ok()) return std::nullopt;

  std::chrono::seconds offset{0};
  // The exact length is what refuses trailing text and fractions: a date ending in ":00.5Z" has 22
  // bytes and matches neither form.
  if (text.size() == 20 && isCharacter(text, 19, 'Z')) {
    // UTC.
  } else if (text.size() == 25 && (isLiteral(text, 19, '+') || isLiteral(text, 19, '-')) && isLiteral(text, 22, ':')) {
    const auto offsetHours = digits(text, 20, 2);
    const auto offsetMinutes = digits(text, 23, 2);
    if (!offsetHours || !offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) return std::nullopt;
    offset = std::chrono::hours{*offsetHours} + std::chrono::minutes{*offsetMinutes};
    if (text[19] == '-') offset = -offset;
  } else {
    return std::nullopt;
  }
  const auto local = std::chrono::sys_days{date} + std::chrono::hours{*hour} + std::chrono::minutes{*minute} +
                     std::chrono::seconds{*second};
  // The offset says how far local time is ahead of UTC, so it is subtracted: 10:00:00+02:00
  // becomes 08:00:00 UTC, and 23:30:00-01:00 becomes 00:30:00 of the next day.
  return std::chrono::time_point_cast<std::chrono::seconds>(local - offset);
}

}  // namespace vell
