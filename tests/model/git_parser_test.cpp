/*
 * Feeds GitParser with output as Git commands print it, written as string literals, and compares
 * the returned records or the error text. Input follows two policies: status and commits throw on
 * malformed output, and vellErrorText captures the message, while refs, worktrees, dates,
 * integers, the upstream header and the counts leave out what they cannot use or return an empty
 * optional. Bytes that are not UTF-8 are refused in status paths but replaced with U+FFFD in the
 * other texts tested. Many literals contain NUL separators and need the s suffix, because a plain
 * C string would end at the first one.
 */
#include "core/model/git_parser.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/model/error.hpp"
#include "tests/support/error_text.hpp"

namespace vell {
namespace {

using test::vellErrorText;

using namespace std::string_literals;

// ---- status ----

TEST(StatusParserTest, ReadsEntriesRenamesAndCopies) {
  // As `git status --porcelain=v1 -z` prints them; the rename's source follows it as its own record.
  const auto changes = GitParser::status(
      "MM d/e/f.txt\0R  renamed.txt\0a.txt\0?? \xC3\xBCn\xC3\xAF.txt\0C  copy\0src\0 R moved\0was\0UU f\0"s);
  // Nine pieces make six entries, since the two renames and the copy each take the following piece
  // as their source. The fatal assertion stops the test here, before the indexing below could run
  // past the end.
  ASSERT_EQ(changes.size(), 6U);
  EXPECT_EQ(changes[0],
            (FileChange{.path = "d/e/f.txt", .originalPath = std::nullopt, .index = U'M', .working = U'M'}));
  // The new path comes first and the old one follows, so path is renamed.txt and originalPath is
  // a.txt.
  EXPECT_EQ(changes[1], (FileChange{.path = "renamed.txt", .originalPath = "a.txt", .index = U'R', .working = U' '}));
  EXPECT_EQ(changes[2].path, "\xC3\xBCn\xC3\xAF.txt");
  EXPECT_TRUE(changes[2].untracked());
  EXPECT_EQ(changes[3], (FileChange{.path = "copy", .originalPath = "src", .index = U'C', .working = U' '}));
  // An R in the second column, the working tree side, takes a source piece too. Testing only the
  // index letter would turn "was" into a malformed entry.
  EXPECT_EQ(changes[4], (FileChange{.path = "moved", .originalPath = "was", .index = U' ', .working = U'R'}));
  EXPECT_TRUE(changes[5].conflicted());
}

// Each status letter is one byte widened to the code point of the same number, so E9 becomes
// U+00E9 without being decoded as UTF-8. The path is the part that has to be valid UTF-8.
TEST(StatusParserTest, SkipsEmptyPiecesAndKeepsLettersAsCodePoints) {
  EXPECT_TRUE(GitParser::status("").empty());
  EXPECT_TRUE(GitParser::status("\0\0\0"s).empty());
  // The leading NUL and the doubled one leave empty pieces between records; they are skipped, and
  // two entries remain.
  const auto changes = GitParser::status("\0 M a\0\0\xE9\xFF b\0"s);
  ASSERT_EQ(changes.size(), 2U);
  EXPECT_EQ(changes[0].path, "a");
  EXPECT_EQ(changes[1].index, U'\u00E9');
  EXPECT_EQ(changes[1].working, U'\u00FF');
  // The last record needs no terminating NUL; a path may hold spaces.
  EXPECT_EQ(GitParser::status(" M with space").front().path, "with space");
}

TEST(StatusParserTest, RefusesMalformedOutput) {
  struct Case {
    std::string output;
    std::string message;
  };
  const Case cases[] = {
      {"M \0"s, "无法解析 Git 文件状态。"},
      {" M \0"s, "无法解析 Git 文件状态。"},  // three bytes: letters and a space, no path
      {"MMxpath\0"s, "无法解析 Git 文件状态。"},
      {"?? a\0M\0"s, "无法解析 Git 文件状态。"},
      {"?? bad\xFF.txt\0"s, "此仓库包含非 UTF-8 文件名，请先用 Git 命令行处理。"},
      {"?? \xED\xA0\x80\0"s, "此仓库包含非 UTF-8 文件名，请先用 Git 命令行处理。"},  // a surrogate
      {"R  new\0"s, "Git 重命名记录不完整。"},
      {"R  new"s, "Git 重命名记录不完整。"},
      {"C  new\0\0old\0"s, "Git 重命名记录不完整。"},
      {"R  new\0old\xC0\xAF\0"s, "重命名路径不是有效 UTF-8。"},
  };
  for (const auto& c : cases) {
    // PrintToString escapes the NUL and invalid bytes, so a failing case can be told apart in the
    // log.
    EXPECT_EQ(vellErrorText([&] { GitParser::status(c.output); }), c.message) << testing::PrintToString(c.output);
  }
}

TEST(StatusParserTest, TheRenameSourceIsNeverReadAsAnEntry) {
  // The source looks like a record of its own ("?? x"); it must not become one.
  const auto changes = GitParser::status("R  new\0?? x\0"s);
  ASSERT_EQ(changes.size(), 1U);
  // With the source read as an entry, there would be a second change, an untracked file named x.
  EXPECT_EQ(changes[0].originalPath, "?? x");
}

// ---- refs ----

constexpr const char* kOid1 = "07206ff833f7229b9611dd3c0d3c63e2c24d4585";
constexpr const char* kOid2 = "cc0f597cf1b52a23462b783c06e588388f54810e";
constexpr const char* kOid3 = "5c1ba6ab9c9e1c1f7c7e84a0fbd9a1d3b7e0c2f4";

// Six lines give five refs: origin/HEAD has text in the fourth field, which marks a symbolic ref,
// and is left out. The indexes below are therefore one lower than the line positions from there
// on.
TEST(RefParserTest, ReadsBranchesRemotesAndTags) {
  // As `git for-each-ref --format=%(refname)%00%(objectname)%00%(upstream:short)%00%(symref)%00
  // %(*objectname)%00%(upstream)%00` prints them.
  const std::string output = "refs/heads/localup\0"s + kOid1 + "\0main\0\0\0refs/heads/main\0\n"s +  //
                             "refs/heads/main\0"s + kOid1 + "\0origin/main\0\0\0refs/remotes/origin/main\0\n"s +
                             "refs/remotes/origin/HEAD\0"s + kOid1 + "\0\0refs/remotes/origin/main\0\0\0\n"s +
                             "refs/remotes/origin/feature\0"s + kOid1 + "\0\0\0\0\0\n"s +        //
                             "refs/tags/annotated\0"s + kOid2 + "\0\0\0"s + kOid1 + "\0\0\n"s +  //
                             "refs/tags/light\0"s + kOid1 + "\0\0\0\0\0\n"s;
  const auto refs = GitParser::refs(output);
  ASSERT_EQ(refs.size(), 5U);
  EXPECT_EQ(refs[0], (GitRef{.fullName = "refs/heads/localup",
                             .name = "localup",
                             .oid = kOid1,
                             .kind = RefKind::local,
                             .upstream = "main",
                             .peeledOID = std::nullopt,
                             .upstreamRef = "refs/heads/main"}));
  // The short upstream "main" is set, but the full name refs/heads/main shows that a local branch
  // is being tracked, so there is no tracked remote. The short name alone could not settle this.
  EXPECT_EQ(refs[0].trackedRemote(), std::nullopt);
  EXPECT_EQ(refs[1].upstreamRef, "refs/remotes/origin/main");
  EXPECT_EQ(refs[1].trackedRemote(), "origin/main");
  EXPECT_EQ(refs[2], (GitRef{.fullName = "refs/remotes/origin/feature",
                             .name = "origin/feature",
                             .oid = kOid1,
                             .kind = RefKind::remote,
                             .upstream = "",
                             .peeledOID = std::nullopt,
                             .upstreamRef = std::nullopt}));
  EXPECT_EQ(refs[3].name, "annotated");
  EXPECT_EQ(refs[3].kind, RefKind::tag);
  EXPECT_EQ(refs[3].oid, kOid2);
  EXPECT_EQ(refs[3].peeledOID, kOid1);
  // An annotated tag has an object of its own, kOid2, and commitOID prefers the peeled commit
  // kOid1. The light tag has nothing to peel and falls back to its oid.
  EXPECT_EQ(refs[3].commitOID(), kOid1);
  EXPECT_EQ(refs[4].peeledOID, std::nullopt);
  EXPECT_EQ(refs[4].commitOID(), kOid1);
}

TEST(RefParserTest, LeavesOutWhatItCannotUseAndNeverFails) {
  EXPECT_TRUE(GitParser::refs("").empty());
  EXPECT_TRUE(GitParser::refs("\n\n").empty());
  // Three fields or fewer, or a symbolic ref.
  EXPECT_TRUE(GitParser::refs("refs/heads/a\0oid\0up\n"s).empty());
  // The fourth field is filled here, so the line is dropped as a symbolic ref although it has
  // enough fields.
  EXPECT_TRUE(GitParser::refs("refs/heads/a\0oid\0\0refs/heads/b\n"s).empty());
  // Four fields are enough; the missing ones are absent.
  const auto four = GitParser::refs("refs/heads/a\0oid\0\0\n"s);
  // Three NULs make four fields, the last one empty. The line with two NULs above has three fields
  // and was dropped.
  ASSERT_EQ(four.size(), 1U);
  EXPECT_EQ(four[0].peeledOID, std::nullopt);
  EXPECT_EQ(four[0].upstreamRef, std::nullopt);
  // No final line feed needed.
  EXPECT_EQ(GitParser::refs("refs/heads/a\0oid\0\0\0\0\0"s).size(), 1U);
}

TEST(RefParserTest, CutsTheKindPrefixWithoutReadingPastTheName) {
  struct Case {
    std::string fullName;
    RefKind kind;
    std::string name;
  };
  // The cut takes as many characters as the prefix of the chosen kind has. For a tag that is ten,
  // so "refs/notes/commits" loses "refs/notes" and keeps "/commits". The last case has ten
  // two-byte letters before "xy": counting bytes would remove just five of them, so the count is
  // in characters.
  const Case cases[] = {
      {"refs/heads/a", RefKind::local, "a"},
      {"refs/heads/", RefKind::local, ""},
      {"refs/remotes/origin/x", RefKind::remote, "origin/x"},
      {"refs/notes/commits", RefKind::tag, "/commits"},  // cut like a tag, the prefix untested
      {"refs/tags", RefKind::tag, ""},                   // shorter than the cut
      {"", RefKind::tag, ""},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9xy", RefKind::tag, "xy"},
  };
  for (const auto& c : cases) {
    // Even an empty full name yields a ref, because the field count decides whether a line is
    // kept.
    const auto refs = GitParser::refs(c.fullName + "\0oid\0\0\0\0\0\n"s);
    ASSERT_EQ(refs.size(), 1U) << c.fullName;
    EXPECT_EQ(refs[0].kind, c.kind) << c.fullName;
    EXPECT_EQ(refs[0].name, c.name) << c.fullName;
  }
}

// The invalid byte becomes EF BF BD and the ref stays in the list, so its name is no longer the
// exact one Git holds.
TEST(RefParserTest, ReplacesInvalidUtf8) {
  const auto refs = GitParser::refs("refs/heads/b\xFF\0oid\0origin/\xFF\0\0\0\0\n"s);
  ASSERT_EQ(refs.size(), 1U);
  EXPECT_EQ(refs[0].name, "b\xEF\xBF\xBD");
  EXPECT_EQ(refs[0].upstream, "origin/\xEF\xBF\xBD");
}

// ---- commits ----

// One commit of `git log -z --format=format:%H%x00%P%x00%an%x00%ae%x00%aI%x00%cn%x00%ce%x00%cI%x00%s%x00%b`.
std::string logRecord(const std::string& oid, const std::string& parents, const std::string& authorDate,
                      const std::string& committerDate, const std::string& subject, const std::string& body) {
  // Ten fields are joined by nine NULs with none at the end, so a caller joining two records must
  // add the NUL between them.
  return oid + "\0"s + parents + "\0Zo\xC3\xAB\0z@example.com\0"s + authorDate + "\0Com Mitter\0c@example.com\0"s +
         committerDate + "\0"s + subject + "\0"s + body;
}

TEST(CommitParserTest, ReadsTenFieldsPerCommit) {
  const std::string output =
      logRecord(kOid1, "f36ec883051df98f201a3a301713de3c253bfaa1 5a5d8e80715f03a97d56b82ddaaead2ebf2c0d4e",
                "2024-03-01T10:00:00+02:00", "2024-03-01T10:00:00Z", "Merge feature", "") +
      "\0"s +
      logRecord(kOid2, "", "2024-03-01T10:00:00-05:30", "2024-03-01T08:00:00+00:00", " first ",
                "body line\n\nsecond\n");
  // Fields and records share the same separator, so the parser can find the border between commits
  // only by counting ten fields at a time.
  const auto commits = GitParser::commits(output);
  ASSERT_EQ(commits.size(), 2U);
  EXPECT_EQ(commits[0].oid, kOid1);
  EXPECT_EQ(commits[0].parents, (std::vector<std::string>{"f36ec883051df98f201a3a301713de3c253bfaa1",
                                                          "5a5d8e80715f03a97d56b82ddaaead2ebf2c0d4e"}));
  EXPECT_EQ(commits[0].author, "Zo\xC3\xAB");
  EXPECT_EQ(commits[0].authorEmail, "z@example.com");
  // 10:00 at +02:00 is 08:00 UTC: the offset is subtracted from the local time.
  EXPECT_EQ(commits[0].authoredAt, Instant{std::chrono::seconds{1709280000}});  // 08:00 UTC
  // The text is kept beside the instant because the instant no longer holds the offset the author
  // wrote in.
  EXPECT_EQ(commits[0].authoredTimestamp, "2024-03-01T10:00:00+02:00");
  EXPECT_EQ(commits[0].committer, "Com Mitter");
  EXPECT_EQ(commits[0].committerEmail, "c@example.com");
  EXPECT_EQ(commits[0].committedAt, Instant{std::chrono::seconds{1709287200}});
  EXPECT_EQ(commits[0].committedTimestamp, "2024-03-01T10:00:00Z");
  EXPECT_EQ(commits[0].subject, "Merge feature");
  EXPECT_EQ(commits[0].body, "");
  // A root commit has an empty parents field, which must give an empty list and not a list with
  // one empty id.
  EXPECT_TRUE(commits[1].parents.empty());
  // A negative offset moves the time forward: 10:00 plus 5:30 is 15:30.
  EXPECT_EQ(commits[1].authoredAt, Instant{std::chrono::seconds{1709307000}});  // 15:30 UTC
  EXPECT_EQ(commits[1].committedAt, Instant{std::chrono::seconds{1709280000}});
  // The spaces around the subject and the final line feed of the body are kept, so nothing is
  // trimmed.
  EXPECT_EQ(commits[1].subject, " first ");
  EXPECT_EQ(commits[1].body, "body line\n\nsecond\n");
}

// One spare field is tolerated if it is empty, as a trailing NUL leaves behind. Eleven fields
// ending in "x" are refused, and so are twelve fields with two empty ones at the end. A lone NUL
// makes two empty fields, which is too few for a commit, while empty output is an empty history.
TEST(CommitParserTest, FieldCountRules) {
  const std::string one = logRecord(kOid1, "a  b ", "2024-03-01T10:00:00Z", "2024-03-01T10:00:00Z", "s", "b");
  EXPECT_TRUE(GitParser::commits("").empty());
  const auto commits = GitParser::commits(one);
  ASSERT_EQ(commits.size(), 1U);
  EXPECT_EQ(commits[0].parents, (std::vector<std::string>{"a", "b"}));  // repeated spaces give no empty parent
  EXPECT_EQ(GitParser::commits(one + "\0"s).size(), 1U);                // eleven fields, the last empty
  EXPECT_EQ(vellErrorText([&] { GitParser::commits(one + "\0x"s); }), "无法解析提交历史。");
  EXPECT_EQ(vellErrorText([&] { GitParser::commits(one + "\0\0"s); }), "无法解析提交历史。");
  EXPECT_EQ(vellErrorText([&] { GitParser::commits("\0"s); }), "无法解析提交历史。");
  EXPECT_EQ(vellErrorText([&] { GitParser::commits("just text"); }), "无法解析提交历史。");
}

TEST(CommitParserTest, InvalidUtf8InTextsIsReplaced) {
  const auto commits =
      GitParser::commits(logRecord(kOid1, "", "2024-03-01T10:00:00Z", "2024-03-01T10:00:00Z", "bad \xFF", ""));
  ASSERT_EQ(commits.size(), 1U);
  EXPECT_EQ(commits[0].subject, "bad \xEF\xBF\xBD");
}

// The valid commit comes first in each case, yet no partial list is returned. Either date can
// cause the failure: the first and third pairs break the author date, the second and fourth the
// committer date.
TEST(CommitParserTest, OneBadDateFailsTheWholeOutput) {
  const std::string good = logRecord(kOid1, "", "2024-03-01T10:00:00Z", "2024-03-01T10:00:00Z", "s", "");
  // The list type is spelled out because nested braces do not deduce to pairs of strings.
  for (const auto& [author, committer] :
       std::initializer_list<std::pair<std::string, std::string>>{{"2024-03-01 10:00:00 +0200", "2024-03-01T10:00:00Z"},
                                                                  {"2024-03-01T10:00:00Z", "1709287200"},
                                                                  {"2024-03-01T10:00:00+24:00", "2024-03-01T10:00:00Z"},
                                                                  {"2024-03-01T10:00:00Z", ""}}) {
    const std::string bad = logRecord(kOid2, "", author, committer, "s", "");
    EXPECT_EQ(vellErrorText([&] { GitParser::commits(good + "\0"s + bad); }), "无法解析提交时间。")
        << author << committer;
  }
}

TEST(DateTimeTest, ReadsInternetDateTimesWithinTheirRanges) {
  using std::chrono::seconds;
  struct Case {
    const char* text;
    std::optional<std::int64_t> epoch;
  };
  // The offset is subtracted from the local time: +23:59 takes off 86340 seconds, and -00:30 adds
  // 1800 to 1709251200, giving 1709253000. Lower-case t and z are accepted, and years run from
  // 0000 to 9999. Day limits follow the month and leap year. Hour 24, second 60, fractions, an
  // offset without its colon and surrounding spaces are refused.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01t00:00:00z", 0},
      {"2024-02-29T23:59:59+23:59", 1709251199 - 86340},
      {"2024-03-01T00:00:00-00:30", 1709253000},
      {"0000-01-01T00:00:00Z", -62167219200},
      {"9999-12-31T23:59:59Z", 253402300799},
      {"2023-02-29T00:00:00Z", std::nullopt},  // not a leap year
      {"2024-04-31T00:00:00Z", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-00-01T00:00:00Z", std::nullopt},
      {"2024-01-00T00:00:00Z", std::nullopt},
      {"2024-01-01T24:00:00Z", std::nullopt},
      {"2024-01-01T00:60:00Z", std::nullopt},
      {"2024-01-01T00:00:60Z", std::nullopt},
      {"2024-01-01T00:00:00+24:00", std::nullopt},
      {"2024-01-01T00:00:00+00:60", std::nullopt},
      {"2024-01-01T00:00:00+0000", std::nullopt},
      {"2024-01-01T00:00:00", std::nullopt},
      {"2024-01-01T00:00:00.5Z", std::nullopt},
      {"2024-01-01 00:00:00Z", std::nullopt},
      {"2024-01-01T00:00:00Z ", std::nullopt},
      {" 2024-01-01T00:00:00Z", std::nullopt},
      {"+024-01-01T00:00:00Z", std::nullopt},
      {"2024-01-01T00:00:00\xEF\xBC\xBA", std::nullopt},                   // a full-width Z
      {"\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4-01-01T00:00:00Z", std::nullopt},  // Arabic-Indic digits
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = GitParser::dateTime(c.text);
    if (c.epoch) {
      // The fatal form is needed, since the next line dereferences the optional.
      ASSERT_TRUE(parsed.has_value()) << c.text;
      EXPECT_EQ(parsed->time_since_epoch(), seconds{*c.epoch}) << c.text;
    } else {
      EXPECT_FALSE(parsed.has_value()) << c.text;
    }
  }
}

TEST(IntegerTest, SignAndAsciiDigitsOnlyAndNoOverflow) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::string text;
    std::optional<std::int64_t> value;
  };
  // The lowest value has a magnitude one above the highest, so building a positive number and then
  // negating it would overflow on a valid input. Leading zeros stay decimal, making "007" seven.
  // White space is refused, even a final line feed, so a caller has to split the output into
  // pieces first.
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"+7", 7},
      {"-7", -7},
      {"007", 7},
      {"9223372036854775807", max},
      {"-9223372036854775808", min},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {" 1", std::nullopt},
      {"1\n", std::nullopt},
      {"1.0", std::nullopt},
      {"0x10", std::nullopt},
      {"\xD9\xA3", std::nullopt},  // Arabic-Indic three
  };
  for (const auto& c : cases) EXPECT_EQ(GitParser::integer(c.text), c.value) << c.text;
}

// ---- worktrees ----

TEST(WorktreeParserTest, ReadsMainLinkedLockedAndPrunableEntries) {
  // As `git worktree list --porcelain -z` prints them.
  const std::string output = "worktree /tmp/r/repo\0HEAD "s + kOid1 + "\0branch refs/heads/main\0\0"s +
                             "worktree /tmp/r/wt2\0HEAD "s + kOid1 + "\0detached\0locked on usb\0\0"s +
                             "worktree /tmp/r/wt3\0HEAD "s + kOid1 + "\0branch refs/heads/x\0locked\0\0"s +
                             "worktree /tmp/r/wt4\0HEAD "s + kOid1 +
                             "\0branch refs/heads/y\0prunable gitdir file points to non-existent location\0\0"s +
                             "worktree /tmp/r/wt5\0HEAD "s + kOid1 + "\0branch refs/remotes/origin/z\0prunable\0\0"s;
  // Each piece is a key, optionally followed by a space and a value, and an empty piece closes the
  // entry. That is why the records end in two NULs.
  const auto worktrees = GitParser::worktrees(output);
  ASSERT_EQ(worktrees.size(), 5U);
  EXPECT_EQ(worktrees[0], (Worktree{.path = "/tmp/r/repo",
                                    .branch = "main",
                                    .head = kOid1,
                                    .bare = false,
                                    .locked = false,
                                    .prunable = false,
                                    .lockReason = std::nullopt,
                                    .pruneReason = std::nullopt}));
  EXPECT_EQ(worktrees[1].branch, std::nullopt);
  EXPECT_TRUE(worktrees[1].locked);
  // The value is everything after the first space, so a reason may hold spaces itself.
  EXPECT_EQ(worktrees[1].lockReason, "on usb");
  // With no branch, the label shows the first eight digits of the head.
  EXPECT_EQ(worktrees[1].branchLabel(), "Detached HEAD · 07206ff8");
  EXPECT_TRUE(worktrees[2].locked);
  // A bare "locked" sets the flag but gives no reason, so code that tests the reason alone would
  // miss this lock.
  EXPECT_EQ(worktrees[2].lockReason, std::nullopt);
  EXPECT_TRUE(worktrees[3].prunable);
  EXPECT_EQ(worktrees[3].pruneReason, "gitdir file points to non-existent location");
  EXPECT_EQ(worktrees[4].branch, std::nullopt);  // a branch outside refs/heads/
  EXPECT_TRUE(worktrees[4].prunable);
  EXPECT_EQ(worktrees[4].pruneReason, std::nullopt);
}

TEST(WorktreeParserTest, BareEntryAndRecordsWithoutAPath) {
  const auto bare = GitParser::worktrees("worktree /srv/bare.git\0bare\0\0"s);
  ASSERT_EQ(bare.size(), 1U);
  EXPECT_TRUE(bare[0].bare);
  // A bare entry has no HEAD piece, so head stays empty and the label falls back to the text for
  // no commits.
  EXPECT_EQ(bare[0].head, "");
  EXPECT_EQ(bare[0].branchLabel(), "尚无提交");

  EXPECT_TRUE(GitParser::worktrees("").empty());
  EXPECT_TRUE(GitParser::worktrees("\0\0"s).empty());
  // A record without a path is dropped silently, whereas malformed status output throws.
  EXPECT_TRUE(GitParser::worktrees("HEAD abc\0branch refs/heads/x\0\0"s).empty());
  EXPECT_TRUE(GitParser::worktrees("worktree\0HEAD abc\0\0"s).empty());  // no path to stand for
  // The last record needs no terminating empty piece; a repeated key keeps its last value.
  const auto last = GitParser::worktrees("worktree /a\0HEAD 1\0\0worktree /b\0HEAD 2\0HEAD 3"s);
  // Input that stops inside an entry still closes it: /b is kept with head 3, the later of its two
  // HEAD values.
  ASSERT_EQ(last.size(), 2U);
  EXPECT_EQ(last[1].path, "/b");
  EXPECT_EQ(last[1].head, "3");
}

TEST(WorktreeParserTest, KeepsPathsAsGitPrintsThem) {
  // Resolving links and a tilde is the caller's step: the parser touches no file system.
  const auto worktrees = GitParser::worktrees("worktree /r/link/./sub//x/..\0HEAD 1\0\0"s + "worktree ~\0\0"s +
                                              "worktree /r/caf\xFF\0\0"s);
  // The path is the one piece an entry needs, so "worktree ~" counts even without a HEAD.
  ASSERT_EQ(worktrees.size(), 3U);
  EXPECT_EQ(worktrees[0].path, "/r/link/./sub//x/..");
  EXPECT_EQ(worktrees[1].path, "~");
  // A repaired path no longer names the directory on disk, because FF has become three other
  // bytes.
  EXPECT_EQ(worktrees[2].path, "/r/caf\xEF\xBF\xBD");
}

// ---- status header, left-right counts, first-parent passes ----

TEST(StatusUpstreamParserTest, ReadsTheUpstreamHeaderOnly) {
  // As `git status --porcelain=v2 --branch --no-ahead-behind --untracked-files=no -z` prints them.
  EXPECT_EQ(GitParser::statusUpstream("# branch.oid (initial)\0# branch.head main\0"
                                      "# branch.upstream origin/main\0"s),
            "origin/main");
  // The final header counts without a closing NUL, and a name with a slash is returned whole,
  // without being taken for a remote and a branch.
  EXPECT_EQ(GitParser::statusUpstream("# branch.oid (initial)\0# branch.head main\0# branch.upstream feat/x"s),
            "feat/x");
  EXPECT_EQ(GitParser::statusUpstream("# branch.upstream caf\xFF\0"s), "caf\xEF\xBF\xBD");
  EXPECT_EQ(GitParser::statusUpstream(""), std::nullopt);
  // A branch without an upstream simply lacks the header, which gives an empty optional and no
  // error.
  EXPECT_EQ(GitParser::statusUpstream("# branch.oid (initial)\0# branch.head main\0"s), std::nullopt);
  EXPECT_EQ(GitParser::statusUpstream("# branch.upstream\0"s), std::nullopt);  // no space, no name
  // A rename's source is a record of its own; one that reads like a header is still a path.
  EXPECT_EQ(GitParser::statusUpstream("# branch.oid (initial)\0# branch.head main\0"
                                      "2 R. N... 100644 100644 100644 a b R100 new\0# branch.upstream evil/x\0"s),
            std::nullopt);
}

TEST(LeftRightCountsParserTest, ReadsExactlyTwoIntegers) {
  struct Case {
    std::string output;
    std::optional<std::pair<std::int64_t, std::int64_t>> counts;
  };
  // The output is split at white space, pieces that are not integers are dropped, and exactly two
  // must remain. So "x 3 5" gives 3 and 5, while "3 x" leaves one and gives nothing. A number too
  // large for 64 bits is dropped the same way. In the last case the NUL sticks to the 3 and spoils
  // it, leaving just the 5; without the s suffix the text would end after the 3 and never test
  // this.
  const Case cases[] = {
      {"3\t5\n", std::pair{3, 5}},
      {"0\t0\n", std::pair{0, 0}},
      {"  12 \r\n 7", std::pair{12, 7}},
      {"9223372036854775807\t1\n", std::pair{std::numeric_limits<std::int64_t>::max(), 1}},
      {"", std::nullopt},
      {"3\n", std::nullopt},
      {"3\t5\t7\n", std::nullopt},
      {"3\tx\n", std::nullopt},
      {"x\t3\t5\n", std::pair{3, 5}},  // a piece that is no integer is not a count
      {"3\t9223372036854775808\n", std::nullopt},
      {"1.5 2", std::nullopt},
      {"3\x00\t5"s, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto counts = GitParser::leftRightCounts(c.output);
    // Comparing presence first, as a fatal check, keeps the block below from reading an empty
    // expected pair.
    ASSERT_EQ(counts.has_value(), c.counts.has_value()) << c.output;
    if (counts) {
      EXPECT_EQ(counts->left, c.counts->first) << c.output;
      EXPECT_EQ(counts->right, c.counts->second) << c.output;
    }
  }
}

// The caller asks Git for one commit more than the pass holds, here 3 for a pass of 2. The extra
// one is not part of the pass; it tells where the following pass starts, and its absence means the
// chain has ended.
TEST(FirstParentPassParserTest, SplitsThePassAndTheNextStart) {
  // As `git rev-list --first-parent -n 3 <tip> --` prints them for a pass of 2.
  const auto full = GitParser::firstParentPass(kOid1 + "\n"s + kOid2 + "\n" + kOid3 + "\n", 2);
  EXPECT_EQ(full.commits, (std::vector<std::string>{kOid1, kOid2}));
  EXPECT_EQ(full.next, kOid3);

  // The blank line is skipped and not counted, otherwise kOid2 would land in next.
  const auto ended = GitParser::firstParentPass(kOid1 + "\n\n"s + kOid2, 2);  // the chain ends within the pass
  EXPECT_EQ(ended.commits, (std::vector<std::string>{kOid1, kOid2}));
  EXPECT_EQ(ended.next, std::nullopt);

  const auto beyond = GitParser::firstParentPass("a\nb\nc\nd\n", 1);  // nothing after the next start is read
  EXPECT_EQ(beyond.commits, (std::vector<std::string>{"a"}));
  EXPECT_EQ(beyond.next, "b");

  EXPECT_TRUE(GitParser::firstParentPass("", 5).commits.empty());
  // With a pass of zero, the first id is already the next start, so no commit is lost.
  const auto none = GitParser::firstParentPass("a\n", 0);
  EXPECT_TRUE(none.commits.empty());
  EXPECT_EQ(none.next, "a");
}

}  // namespace
}  // namespace vell
