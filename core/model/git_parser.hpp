// GitParser: pure parsers of git's machine-readable output into the core records, plus the two scalar
// readers that every reader of git's output shares (an integer and a strict ISO 8601 date-time).
//
// Each function takes a command's standard output exactly as the process runner returned it and returns
// the records in git's order. status() and commits() throw VellError with a fixed message on the first
// record they cannot read and return nothing partial; the other parsers never fail and leave out what
// they cannot use. No parser reads past the piece it looks at, whatever the input. Texts are decoded
// leniently (U+FFFD for ill-formed UTF-8) except status paths, which must be valid UTF-8, and
// name-status paths, which are kept as git's bytes. A format argument that a parser needs is declared
// beside it, so the command and its reader cannot drift apart.
//
// Bytes in, records out: no I/O (paths are returned as git printed them; resolving them on the file
// system is the caller's step). Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/identity_records.hpp"
#include "core/model/records.hpp"

namespace vell {

class GitParser {
 public:
  GitParser() = delete;

  // `status --porcelain=v1 -z`. Throws VellError: "无法解析 Git 文件状态。" (a non-empty record shorter
  // than 4 bytes or without a space as its third byte), "此仓库包含非 UTF-8 文件名，请先用 Git 命令行处理。",
  // "Git 重命名记录不完整。" (a rename or copy without a following non-empty record),
  // "重命名路径不是有效 UTF-8。".
  static std::vector<FileChange> status(std::string_view output);

  // The format argument of the `for-each-ref` run that refs() reads.
  static constexpr std::string_view refFormat =
      "--format=%(refname)%00%(objectname)%00%(upstream:short)%00%(symref)%00%(*objectname)%00%(upstream)%00";

  // `for-each-ref` with refFormat: one line per ref. Symbolic refs (a remote's HEAD) and lines of three
  // fields or fewer are left out.
  static std::vector<GitRef> refs(std::string_view output);

  // The format argument of every `log -z` run that commits() reads: ten NUL-separated fields.
  static constexpr std::string_view commitFormat =
      "--format=format:%H%x00%P%x00%an%x00%ae%x00%aI%x00%cn%x00%ce%x00%cI%x00%s%x00%b";

  // `log -z` with commitFormat. Throws VellError: "无法解析提交历史。" (a field count that is not a
  // multiple of ten after dropping one empty terminating field), "无法解析提交时间。" (a date that
  // dateTime() refuses).
  static std::vector<Commit> commits(std::string_view output);

  // `worktree list --porcelain -z`. Records without a "worktree" line (or with an empty one) are left out.
  // Paths are decoded but otherwise kept as git printed them; the caller resolves them.
  static std::vector<Worktree> worktrees(std::string_view output);

  // `diff-tree --name-status -r -z` (with -M: renames and copies) of one commit against one other side.
  // Every record becomes a FileChange whose `index` is the status field's first byte (a rename's
  // similarity digits dropped) and whose `working` is a space. Paths keep git's bytes: a name that is
  // not UTF-8 must reach git again unchanged. Never fails: empty pieces are skipped, a field left over
  // at the end is dropped, and a rename or copy without its second path reads as a plain record of
  // its one path (name_status.cpp).
  static std::vector<FileChange> nameStatus(std::string_view output);

  // `status --porcelain=v2 --branch -z`: the upstream that the "# branch.upstream " header names
  // ("origin/main", or a bare branch for a local upstream), or nothing when no header names one. Only
  // the leading header records are looked at: a path of an entry that happens to read like a header
  // (a rename's source is a record of its own) is never taken for one.
  static std::optional<std::string> statusUpstream(std::string_view output);

  // `rev-list --left-right --count <a>...<b>`: the output split at ASCII white space; the pieces that
  // integer() reads are the counts, and exactly two of them give left then right; else nothing.
  struct LeftRightCounts {
    std::int64_t left;
    std::int64_t right;
  };
  static std::optional<LeftRightCounts> leftRightCounts(std::string_view output);

  // One pass of a first-parent walk, `rev-list --first-parent -n <passSize + 1> <start> --`: the first
  // passSize object ids in git's order and, when git printed one more, that id, which starts the next
  // pass. Empty lines are skipped; nothing after the extra id is read.
  struct FirstParentPass {
    std::vector<std::string> commits;
    std::optional<std::string> next;  // absent when the chain ended within the pass
  };
  static FirstParentPass firstParentPass(std::string_view output, std::int64_t passSize);

  // `var GIT_AUTHOR_IDENT` or `var GIT_COMMITTER_IDENT`: "<name> <<email>> <time> <zone>". The address
  // lies between the last ">" of the whole output and the nearest "<" before it, as printed; the name
  // is what precedes that "<", trimmed of spaces and tabs (a line break stays). So a name holding "<"
  // or ">" comes back whole. Throws VellError "无法解析 Git 提交身份。" when there is no such pair (git_var.cpp).
  static GitCommitIdentity identity(std::string_view output);

  // An integer as git prints it: an optional "+" or "-" and one or more ASCII digits, nothing else (no
  // white space). No value for anything else, and for a number outside the 64-bit range.
  static std::optional<std::int64_t> integer(std::string_view text) noexcept;

  // RFC 3339's internet date-time to the second, as git's strict ISO 8601 dates are printed:
  // "YYYY-MM-DDTHH:MM:SS" and "Z" or "+HH:MM"/"-HH:MM". Fields in their ranges (month 01-12, a day that
  // exists in that month, hour 00-23, minute and second 00-59, offset hours 00-23 and minutes 00-59);
  // "T" and "Z" may be lower case; no fractional seconds. No value for anything else.
  static std::optional<Instant> dateTime(std::string_view text) noexcept;
};

}  // namespace vell
