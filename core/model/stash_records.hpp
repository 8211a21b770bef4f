// The stash records and the pure readers of git's stash output: StashEntry (one listed stash),
// StashFilePatch (one file's part of a stash's patch) and the readers of `stash list` and of
// `stash show --patch-with-raw -z`.
//
// Plain values built with designated initializers, compared field by field as core/model/record.hpp
// does (byte for byte: object ids, selectors and subjects are what git printed). The readers take a
// command's standard output exactly as the runner returned it; they do no I/O. readStashList and
// findStashWithToken never fail and skip what they cannot use; StashFilePatch::parse throws VellError
// "无法按文件读取储藏差异。" for output it cannot cut whole. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/model/record.hpp"
#include "core/model/records.hpp"

namespace vell {

// One stash as `stash list` shows it. Its identity is the object id: the position in `name` shifts
// whenever a stash is pushed or dropped.
struct StashEntry {
  std::string oid;      // the stash commit, trimmed of white space
  std::string name;     // the reflog selector ("stash@{2}"); addresses the stash only in a drop
  std::string message;  // the reflog subject, as git recorded it

  [[nodiscard]] const std::string& id() const noexcept { return oid; }
  [[nodiscard]] auto fields() const { return std::tie(oid, name, message); }
};

// The format argument of the `stash list -z` run that readStashList reads, and of the one that
// findStashWithToken reads.
inline constexpr std::string_view kStashListFormat = "--format=%H%x00%gd%x00%gs%x00";
inline constexpr std::string_view kStashLookupFormat = "--format=%H%x00%gs%x00";

// `stash list -z` with kStashListFormat: the output split at NUL bytes (decoded leniently); an entry
// starts at every piece that is not empty once trimmed and takes the two pieces after it, so the empty
// piece between records is skipped and a half record resynchronises. Fewer than three pieces: none.
std::vector<StashEntry> readStashList(std::string_view output);

// `stash list -z` with kStashLookupFormat: the trimmed piece before the first piece that holds `token`,
// when it is exactly 40 or 64 characters long (an object id of either hash). The newest such stash
// wins; a token behind any other piece is passed over.
std::optional<std::string> findStashWithToken(std::string_view output, std::string_view token);

// One file of a stash and its part of the patch.
struct StashFilePatch {
  // path: in the stash (a rename's or copy's new path); originalPath: a rename's or copy's source;
  // index: the raw record's status letter ("M", "A", "D", "R", "C", "T", ...); working: always ' '.
  FileChange file;
  // From the file's "diff --git " line up to and including the line feed before the next file's; a
  // type change ("T") holds both of git's sections, the old side's removal and the new side's addition.
  std::string text;

  [[nodiscard]] auto fields() const { return std::tie(file, text); }

  // The raw records, two NUL bytes, then the patch, as `stash show --patch-with-raw -z` prints them;
  // one patch per raw record in git's order. Empty output gives none.
  static std::vector<StashFilePatch> parse(std::string_view output);
};

}  // namespace vell

VELL_RECORD_HASH(vell::StashEntry);
