// The records of the changing operations, one model header per area.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>

#include "core/model/branch_records.hpp"
#include "core/model/commit_records.hpp"
#include "core/model/environment_records.hpp"
#include "core/model/error.hpp"
#include "core/model/history_operation_records.hpp"
#include "core/model/identity_records.hpp"
#include "core/model/ignore_records.hpp"
#include "core/model/remote_records.hpp"
#include "core/model/worktree_records.hpp"

namespace vell {
namespace {

// The same letter in two spellings: U+00E9 as two bytes, and a plain e followed by the combining
// accent U+0301 as three. They are canonically equal but differ byte for byte, so one pair can
// show which comparison a field uses.
const std::string kComposed = "\xC3\xA9";
const std::string kDecomposed = "e\xCC\x81";

// The optional arguments also steer the names: an empty mergedIntoUpstream leaves upstreamName
// empty, and an empty mergedIntoDefault leaves defaultBranch empty. A record built here therefore
// never has a merge answer for a branch it does not name.
BranchDeletionCheck check(bool mergedIntoHead, std::optional<bool> mergedIntoUpstream,
                          std::optional<bool> mergedIntoDefault) {
  // Designated initializers must follow the order in which the members are declared, so moving a
  // member in the record breaks this build.
  return BranchDeletionCheck{
      .ref = GitRef{.fullName = "refs/heads/topic",
                    .name = "topic",
                    .oid = "1",
                    .kind = RefKind::local,
                    .upstream = "",
                    .peeledOID = std::nullopt,
                    .upstreamRef = std::nullopt},
      .currentBranch = "main",
      .defaultBranch = mergedIntoDefault ? std::optional<std::string>("main") : std::nullopt,
      .mergedIntoHead = mergedIntoHead,
      .unmergedFromHeadCount = mergedIntoHead ? 0 : 2,
      .mergedIntoDefault = mergedIntoDefault,
      .unmergedFromDefaultCount = std::nullopt,
      .upstreamName = mergedIntoUpstream ? std::optional<std::string>("origin/topic") : std::nullopt,
      .mergedIntoUpstream = mergedIntoUpstream,
      .unmergedFromUpstreamCount = std::nullopt};
}

// An upstream answer outranks HEAD in both directions: (false, true) is allowed although HEAD
// lacks the commits, and (true, false) is refused although HEAD has them. HEAD decides once the
// upstream answer is empty.
TEST(BranchDeletionCheckTest, SafeDeletionFollowsTheUpstreamThenHead) {
  EXPECT_TRUE(check(false, true, std::nullopt).safeDeleteAllowed());
  EXPECT_FALSE(check(true, false, std::nullopt).safeDeleteAllowed());
  EXPECT_TRUE(check(true, std::nullopt, std::nullopt).safeDeleteAllowed());
  EXPECT_FALSE(check(false, std::nullopt, std::nullopt).safeDeleteAllowed());
  // The default branch never decides.
  EXPECT_FALSE(check(false, std::nullopt, true).safeDeleteAllowed());
  EXPECT_TRUE(check(true, std::nullopt, false).safeDeleteAllowed());
}

TEST(OperationEnumTest, RawValuesAndCaseLists) {
  // The raw value is a text of its own, not the enumerator's name: cherryPick maps to
  // "cherry-pick", and looking up "cherryPick" finds nothing.
  EXPECT_EQ(rawValue(CommitAction::reset), "reset");
  EXPECT_EQ(rawValue(CommitAction::revert), "revert");
  EXPECT_EQ(rawValue(CommitAction::cherryPick), "cherry-pick");
  EXPECT_EQ(fromRawValue<CommitAction>("cherry-pick"), CommitAction::cherryPick);
  EXPECT_EQ(fromRawValue<CommitAction>("cherryPick"), std::nullopt);

  // The comparison covers order as well as membership, so reordering the cases fails here.
  EXPECT_EQ(allCases<ResetMode>(), (std::array{ResetMode::soft, ResetMode::mixed, ResetMode::hard}));
  // Pair deduction turns each literal into a const char*, which gives the three pairs one type;
  // the braced list could not be deduced otherwise.
  for (const auto& [mode, raw] :
       {std::pair{ResetMode::soft, "soft"}, std::pair{ResetMode::mixed, "mixed"}, std::pair{ResetMode::hard, "hard"}}) {
    EXPECT_EQ(rawValue(mode), raw);
    EXPECT_EQ(fromRawValue<ResetMode>(raw), mode);
  }
  // Lookup is case-sensitive, and an unknown text gives an empty optional, not an error.
  EXPECT_EQ(fromRawValue<ResetMode>("HARD"), std::nullopt);

  EXPECT_EQ(allCases<IgnoreRule>(),
            (std::array{IgnoreRule::file, IgnoreRule::sameName, IgnoreRule::fileExtension, IgnoreRule::directory}));
  // These raw values are camel case, unlike the hyphenated "cherry-pick", so no single spelling
  // rule covers the enums.
  EXPECT_EQ(rawValue(IgnoreRule::sameName), "sameName");
  EXPECT_EQ(rawValue(IgnoreRule::fileExtension), "fileExtension");
  EXPECT_EQ(fromRawValue<IgnoreRule>("directory"), IgnoreRule::directory);
  EXPECT_EQ(fromRawValue<IgnoreRule>("samename"), std::nullopt);

  EXPECT_EQ(rawValue(BranchAction::merge), "merge");
  EXPECT_EQ(fromRawValue<BranchAction>("rebase"), BranchAction::rebase);
  EXPECT_EQ(rawValue(RemoteAction::fetch), "fetch");
  EXPECT_EQ(rawValue(RemoteAction::stash), "stash");
  EXPECT_EQ(fromRawValue<RemoteAction>("push"), RemoteAction::push);
  EXPECT_EQ(fromRawValue<RemoteAction>("pull"), RemoteAction::pull);
  // "merge" is a raw value of BranchAction, but each enum is looked up among its own cases.
  EXPECT_EQ(fromRawValue<RemoteAction>("merge"), std::nullopt);
}

// Only an empty body drops the blank line between the parts. A body of one space counts as text
// and gives "Fix it\n\n ", since neither part is trimmed.
TEST(CommitMessageTest, TextJoinsSubjectAndBody) {
  EXPECT_EQ((CommitMessage{.subject = "Fix it", .body = ""}).text(), "Fix it");
  EXPECT_EQ((CommitMessage{.subject = "Fix it", .body = " "}).text(), "Fix it\n\n ");
  EXPECT_EQ((CommitMessage{.subject = " Fix ", .body = "why\n"}).text(), " Fix \n\nwhy\n");
  // Message texts compare canonically, so the hash has to agree for both spellings. With differing
  // hashes, an unordered container could hold two equal messages.
  EXPECT_EQ((CommitMessage{.subject = kComposed, .body = ""}), (CommitMessage{.subject = kDecomposed, .body = ""}));
  EXPECT_EQ(std::hash<CommitMessage>{}(CommitMessage{.subject = kComposed, .body = ""}),
            std::hash<CommitMessage>{}(CommitMessage{.subject = kDecomposed, .body = ""}));
}

TEST(RecordEqualityTest, NamesByteForByteOtherTextsCanonically) {
  // The url goes into two fields, so it is copied; moving it into the first would leave the second
  // with a moved-from string.
  const auto remote = [](std::string name, std::string url) {
    return GitRemote{.name = std::move(name), .fetchURL = url, .pushURL = url};
  };
  EXPECT_EQ(remote("origin", "/srv/" + kComposed), remote("origin", "/srv/" + kDecomposed));
  EXPECT_NE(remote(kComposed, "u"), remote(kDecomposed, "u"));
  EXPECT_EQ(remote("origin", "u").id(), "origin");
  // Three remotes go in and two stay, because the repeated "a" is equal and hashes alike.
  const std::unordered_set<GitRemote> remotes{remote("a", "u"), remote("a", "u"), remote("b", "u")};
  EXPECT_EQ(remotes.size(), 2U);

  const auto snapshot = [](std::string files) {
    return IndexSnapshot{.root = "/r", .head = "h", .tree = "t", .branch = "main", .diff = "d", .files = files};
  };
  EXPECT_EQ(snapshot("f"), snapshot("f"));
  // Snapshot files compare by bytes, unlike the remote URLs above: the two spellings make two
  // different snapshots.
  EXPECT_NE(snapshot(kComposed), snapshot(kDecomposed));
}

TEST(GitCommitIdentityTest, EncodesNameBeforeEmail) {
  const GitCommitIdentity identity{.name = "Zo\xC3\xAB \"Z\"", .email = "z@example.com"};
  EXPECT_EQ(encodeJson(identity), "{\"name\":\"Zo\xC3\xAB \\\"Z\\\"\",\"email\":\"z@example.com\"}");
  EXPECT_EQ(decodeGitCommitIdentity(encodeJson(identity)), identity);
  // Empty texts are still written as keys. Leaving them out would produce a document that the
  // decoder refuses for a missing key.
  EXPECT_EQ(encodeJson(GitCommitIdentity{.name = "", .email = ""}), "{\"name\":\"\",\"email\":\"\"}");
  // Embedded in a larger document the keys keep their order too, and it decodes back.
  const nlohmann::ordered_json document = {{"identity", identity}};
  // The ordered document keeps insertion order, so name stays before email; a plain nlohmann::json
  // object sorts its keys and would swap them.
  EXPECT_EQ(document.dump(), "{\"identity\":{\"name\":\"Zo\xC3\xAB \\\"Z\\\"\",\"email\":\"z@example.com\"}}");
  EXPECT_EQ(document.at("identity").get<GitCommitIdentity>(), identity);
  // Parsing into the sorted json type puts email first, which shows that decoding does not depend
  // on key order.
  EXPECT_EQ(nlohmann::json::parse(document.dump()).at("identity").get<GitCommitIdentity>(), identity);
}

// The three kinds of refusal have their own messages: text that does not parse, a value that is
// not an object, and a key that is absent or not a string. A null email counts as present with the
// wrong type, so it is not reported as missing.
TEST(GitCommitIdentityTest, DecodingRefusesWhatIsNotAnIdentity) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The whole text must be one JSON value, so a trailing x or a second object makes it invalid
  // although the first object is complete. The lone byte FF is not UTF-8 and fails at the same
  // stage.
  const Case cases[] = {
      {R"({"name":"a"})", "提交身份缺少键：email。"},
      {R"({"email":"e"})", "提交身份缺少键：name。"},
      {R"({"name":1,"email":"e"})", "提交身份的键不是文本：name。"},
      {R"({"name":"a","email":null})", "提交身份的键不是文本：email。"},
      {R"(["a","e"])", "提交身份必须是 JSON 对象。"},
      {R"("a")", "提交身份必须是 JSON 对象。"},
      {R"({"name":"a","email":"e"} x)", "提交身份不是有效的 JSON。"},
      {R"({"name":"a","email":"e"}{})", "提交身份不是有效的 JSON。"},
      {"{\"name\":\"\xFF\",\"email\":\"e\"}", "提交身份不是有效的 JSON。"},
      {"", "提交身份不是有效的 JSON。"},
  };
  for (const auto& c : cases) {
    try {
      decodeGitCommitIdentity(c.text);
      // Without this line, an input that decodes without throwing would pass unnoticed.
      ADD_FAILURE() << "decoded " << c.text;
    } catch (const VellError& error) {
      EXPECT_STREQ(error.what(), c.message.c_str()) << c.text;
    }
  }
  // White space around the value and keys beyond the two are accepted.
  EXPECT_EQ(decodeGitCommitIdentity(" {\"email\":\"e\",\"name\":\"a\",\"extra\":1}\n"),
            (GitCommitIdentity{.name = "a", .email = "e"}));
}

}  // namespace
}  // namespace vell
