/*
 * Checks the values that file changes, refs, commits and worktrees derive from their raw git
 * fields, and how each record compares. Two rules of equality run through the tests: paths and ref
 * names compare byte for byte, while commit authors, commit bodies and lock reasons compare by
 * canonical Unicode equivalence. The builders expose the fields under test and fix the rest, and
 * the two spellings of one accented letter show which rule applies.
 */
#include "core/model/records.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>

namespace vell {
namespace {

// "é" precomposed and decomposed: canonically equivalent, different bytes.
const std::string kComposed = "\xC3\xA9";
const std::string kDecomposed = "e\xCC\x81";

// Parameters are not in field order: originalPath comes last so that changes other than renames
// can leave it out.
FileChange change(std::string path, char32_t index, char32_t working,
                  std::optional<std::string> originalPath = std::nullopt) {
  return FileChange{
      .path = std::move(path), .originalPath = std::move(originalPath), .index = index, .working = working};
}

Commit commit(std::string author, std::string body) {
  // 1700000000 seconds is 2023-11-14T22:13:20Z, so the instant and the two timestamp texts agree;
  // change them together.
  const auto at = Instant{std::chrono::seconds{1700000000}};
  return Commit{.oid = "1111111111111111111111111111111111111111",
                .parents = {"2222222222222222222222222222222222222222"},
                .author = std::move(author),
                .authorEmail = "a@example.com",
                .authoredAt = at,
                .authoredTimestamp = "2023-11-14T22:13:20Z",
                .committer = "C",
                .committerEmail = "c@example.com",
                .committedAt = at,
                .committedTimestamp = "2023-11-14T22:13:20Z",
                .subject = "Subject",
                .body = std::move(body)};
}

// locked follows from the reason, so a worktree with a reason and one without differ in two
// fields.
Worktree worktree(std::string path, std::optional<std::string> branch, std::string head,
                  std::optional<std::string> lockReason = std::nullopt) {
  return Worktree{.path = std::move(path),
                  .branch = std::move(branch),
                  .head = std::move(head),
                  .bare = false,
                  .locked = lockReason.has_value(),
                  .prunable = false,
                  .lockReason = std::move(lockReason),
                  .pruneReason = std::nullopt};
}

TEST(FileChangeTest, DerivesFlagsFromTheTwoStatusLetters) {
  struct Case {
    char32_t index;
    char32_t working;
    bool untracked;
    bool staged;
    bool unstaged;
    bool conflicted;
    char32_t status;
  };
  const Case cases[] = {
      {U'?', U'?', true, false, true, false, U'?'},  {U'M', U' ', false, true, false, false, U'M'},
      {U' ', U'M', false, false, true, false, U'M'}, {U'M', U'M', false, true, true, false, U'M'},
      {U'A', U'M', false, true, true, false, U'A'},  {U'R', U' ', false, true, false, false, U'R'},
      {U' ', U'D', false, false, true, false, U'D'}, {U'U', U'U', false, true, true, true, U'!'},
      {U'A', U'U', false, true, true, true, U'!'},   {U'U', U'A', false, true, true, true, U'!'},
      {U'D', U'U', false, true, true, true, U'!'},   {U'U', U'D', false, true, true, true, U'!'},
      {U'U', U' ', false, true, false, true, U'!'},  {U'A', U'A', false, true, true, true, U'!'},
      {U'D', U'D', false, true, true, true, U'!'},   {U'!', U'!', false, false, true, false, U'!'},
      {U'?', U' ', false, true, false, false, U'?'}, {U'\u00FF', U' ', false, true, false, false, U'\u00FF'},
  };
  for (const auto& c : cases) {
    const auto entry = change("f", c.index, c.working);
    // The letters are traced as numbers, so a failure in the row of M and a space reads 77/32.
    SCOPED_TRACE(testing::Message() << "letters " << static_cast<unsigned>(c.index) << "/"
                                    << static_cast<unsigned>(c.working));
    EXPECT_EQ(entry.untracked(), c.untracked);
    EXPECT_EQ(entry.staged(), c.staged);
    EXPECT_EQ(entry.unstaged(), c.unstaged);
    EXPECT_EQ(entry.conflicted(), c.conflicted);
    EXPECT_EQ(entry.status(), c.status);
  }
}

TEST(FileChangeTest, SplitsThePathIntoDirectoryAndName) {
  struct Case {
    std::string path;
    std::string directory;
    std::string name;
  };
  // A trailing slash, as git prints for an untracked directory, is dropped before the split, so
  // a/dir/ gives a and dir. A leading ./ leaves an empty directory, but a dot further inside
  // stays, as in a/./b.
  const Case cases[] = {
      {"file.txt", "", "file.txt"},
      {"a/b/c.txt", "a/b", "c.txt"},
      {"dir/", "", "dir"},
      {"a/dir/", "a", "dir"},
      {"./x", "", "x"},
      {"", "", ""},
      {"a/./b", "a/.", "b"},
  };
  for (const auto& c : cases) {
    const auto entry = change(c.path, U' ', U'M');
    EXPECT_EQ(entry.directory(), c.directory) << c.path;
    EXPECT_EQ(entry.name(), c.name) << c.path;
  }
}

TEST(FileChangeTest, RenameListsTheNewPathFirst) {
  const auto renamed = change("new/name.txt", U'R', U' ', "old.txt");
  EXPECT_EQ(renamed.paths(), (std::vector<std::string>{"new/name.txt", "old.txt"}));
  EXPECT_EQ(renamed.directory(), "new");
  EXPECT_EQ(renamed.name(), "name.txt");
  EXPECT_EQ(change("a", U'M', U' ').paths(), std::vector<std::string>{"a"});
}

TEST(FileChangeTest, IdentityIsThePathAndEqualityCoversEveryFieldByteForByte) {
  const auto staged = change("a", U'M', U' ');
  const auto unstaged = change("a", U' ', U'M');
  // id() is the path alone, so one file's staged and unstaged changes share it and it cannot stand
  // in for equality.
  EXPECT_EQ(staged.id(), unstaged.id());
  EXPECT_NE(staged, unstaged);
  EXPECT_EQ(staged, change("a", U'M', U' '));
  EXPECT_NE(staged, change("a", U'M', U' ', "b"));
  // Two spellings of one name are two files on this file system.
  EXPECT_NE(change(kComposed, U'M', U' '), change(kDecomposed, U'M', U' '));
  const std::unordered_set<FileChange> set{change(kComposed, U'M', U' '), change(kDecomposed, U'M', U' ')};
  EXPECT_EQ(set.size(), 2U);
}

TEST(RefKindTest, RawValuesAreExactAndCaseSensitive) {
  EXPECT_EQ(rawValue(RefKind::local), "local");
  EXPECT_EQ(rawValue(RefKind::remote), "remote");
  EXPECT_EQ(rawValue(RefKind::tag), "tag");
  EXPECT_EQ(fromRawValue<RefKind>("remote"), RefKind::remote);
  EXPECT_EQ(fromRawValue<RefKind>("Remote"), std::nullopt);
  EXPECT_EQ(fromRawValue<RefKind>("tag "), std::nullopt);
  EXPECT_EQ(fromRawValue<RefKind>(""), std::nullopt);
}

// upstream is filled exactly when upstreamRef is given, so the two fields never contradict each
// other.
GitRef ref(std::string fullName, RefKind kind, std::optional<std::string> peeled,
           std::optional<std::string> upstreamRef) {
  return GitRef{.fullName = std::move(fullName),
                .name = "n",
                .oid = "aaaa",
                .kind = kind,
                .upstream = upstreamRef ? "u" : "",
                .peeledOID = std::move(peeled),
                .upstreamRef = std::move(upstreamRef)};
}

TEST(GitRefTest, CommitAndTrackedRemote) {
  EXPECT_EQ(ref("refs/tags/v1", RefKind::tag, std::nullopt, std::nullopt).commitOID(), "aaaa");
  // An annotated tag has an object id of its own; the peeled id names the commit and is preferred
  // when present.
  EXPECT_EQ(ref("refs/tags/v1", RefKind::tag, "bbbb", std::nullopt).commitOID(), "bbbb");

  EXPECT_EQ(ref("refs/heads/main", RefKind::local, std::nullopt, "refs/remotes/origin/main").trackedRemote(),
            "origin/main");
  // An upstream that is another local branch is not a remote-tracking one.
  const auto onLocal = ref("refs/heads/topic", RefKind::local, std::nullopt, "refs/heads/main");
  EXPECT_EQ(onLocal.upstream, "u");
  EXPECT_EQ(onLocal.trackedRemote(), std::nullopt);
  EXPECT_EQ(ref("refs/heads/main", RefKind::local, std::nullopt, std::nullopt).trackedRemote(), std::nullopt);
  // A ref that is nothing but the prefix yields an empty name, not nullopt, so a value being
  // present does not mean it has text.
  EXPECT_EQ(ref("refs/heads/main", RefKind::local, std::nullopt, "refs/remotes/").trackedRemote(), "");
}

TEST(GitRefTest, NamesCompareByteForByte) {
  const auto composed = ref("refs/heads/" + kComposed, RefKind::local, std::nullopt, std::nullopt);
  const auto decomposed = ref("refs/heads/" + kDecomposed, RefKind::local, std::nullopt, std::nullopt);
  EXPECT_NE(composed, decomposed);
  EXPECT_EQ(composed, ref("refs/heads/" + kComposed, RefKind::local, std::nullopt, std::nullopt));
  EXPECT_NE(composed, ref("refs/heads/" + kComposed, RefKind::remote, std::nullopt, std::nullopt));
}

TEST(CommitTest, PeopleAndMessagesCompareByCanonicalEquivalence) {
  const auto composed = commit("Ren" + kComposed, "body " + kComposed + "\n");
  const auto decomposed = commit("Ren" + kDecomposed, "body " + kDecomposed + "\n");
  EXPECT_EQ(composed, decomposed);
  // Equal commits must hash alike, or an unordered container could hold both. A hash over the raw
  // bytes would break this for the two spellings.
  EXPECT_EQ(std::hash<Commit>{}(composed), std::hash<Commit>{}(decomposed));
  // Canonical equivalence is not case folding.
  EXPECT_NE(commit("rene", ""), commit("Rene", ""));
}

TEST(CommitTest, DifferentBodiesShareTheIdentityButAreNotEqual) {
  const auto first = commit("A", "one\n");
  const auto second = commit("A", "two\n");
  EXPECT_EQ(first.id(), second.id());
  EXPECT_NE(first, second);

  auto later = first;
  // Only the instant moves by a second; the timestamp text stays as it was, so the instant itself
  // must take part in the comparison.
  later.committedAt += std::chrono::seconds{1};
  EXPECT_NE(first, later);
  auto otherParents = first;
  otherParents.parents.push_back("3333333333333333333333333333333333333333");
  EXPECT_NE(first, otherParents);
}

TEST(WorktreeTest, LabelsTheBranchOrTheDetachedHead) {
  EXPECT_EQ(worktree("/r", "main", "0123456789abcdef").branchLabel(), "main");
  // With neither branch nor head there is no commit to show, so a fixed text is used. A head
  // shorter than eight characters, like abc below, is shown whole.
  EXPECT_EQ(worktree("/r", std::nullopt, "").branchLabel(), "尚无提交");
  EXPECT_EQ(worktree("/r", std::nullopt, "0123456789abcdef").branchLabel(), "Detached HEAD · 01234567");
  EXPECT_EQ(worktree("/r", std::nullopt, "abc").branchLabel(), "Detached HEAD · abc");
}

TEST(WorktreeTest, NameIsTheLastComponent) {
  EXPECT_EQ(worktree("/home/u/project", "main", "").name(), "project");
  // The root has no last component, so its name is the slash itself; elsewhere a trailing slash is
  // ignored.
  EXPECT_EQ(worktree("/", "main", "").name(), "/");
  EXPECT_EQ(worktree("/home/u/wt/", "main", "").name(), "wt");
  EXPECT_EQ(worktree("/home/u/project", "main", "").id(), "/home/u/project");
}

TEST(WorktreeTest, PathsByteForByteReasonsCanonically) {
  EXPECT_NE(worktree("/" + kComposed, "main", ""), worktree("/" + kDecomposed, "main", ""));
  // The same two spellings that keep paths apart are equal in a lock reason, since that is text
  // written by people.
  EXPECT_EQ(worktree("/w", "main", "", "on " + kComposed), worktree("/w", "main", "", "on " + kDecomposed));
  EXPECT_NE(worktree("/w", "main", "", "reason"), worktree("/w", "main", "", std::nullopt));
}

}  // namespace
}  // namespace vell
