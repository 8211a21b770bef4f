/*
 * Checks the records that a repository scan hands on: their derived values, equality, hashes and
 * JSON forms. The record tests start from one well-formed value and change a single field, so a
 * failure points at that field. Decoding is tried from valid and malformed JSON, and the error
 * tests compare the whole Chinese message, because users read it. Both nlohmann::json and
 * nlohmann::ordered_json are used, since the conversions have to work for either type.
 */
#include "core/scan/scan_records.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "core/model/error.hpp"
#include "tests/support/error_text.hpp"

namespace vell {
namespace {

using test::vellErrorText;

// Builds a fresh record on each call, so a test may change its copy freely. Pass std::nullopt for
// a repository without a branch; leaving the argument out gives "main".
DiscoveredRepository sample(std::optional<std::string> branch = "main") {
  return DiscoveredRepository{.path = "/work/Project",
                              .commonDirectory = "/work/Project/.git",
                              .kind = RepositoryKind::repository,
                              .branch = std::move(branch)};
}

TEST(RepositoryKind, RawValuesAndLabels) {
  struct Case {
    RepositoryKind kind;
    const char* raw;
    const char* label;
  };
  // Each kind goes both ways, through the raw text and through JSON, so a new kind needs a row
  // here to be covered.
  for (const Case& c :
       {Case{RepositoryKind::repository, "repository", "仓库"}, Case{RepositoryKind::worktree, "worktree", "工作树"},
        Case{RepositoryKind::bare, "bare", "裸仓库"}}) {
    EXPECT_EQ(rawValue(c.kind), c.raw);
    EXPECT_EQ(label(c.kind), c.label);
    EXPECT_EQ(fromRawValue<RepositoryKind>(c.raw), c.kind);
    EXPECT_EQ(nlohmann::json(c.kind), nlohmann::json(c.raw));
    EXPECT_EQ(nlohmann::json(c.raw).get<RepositoryKind>(), c.kind);
  }
  // Near misses: matching is exact, so a capital letter, an empty text and a trailing blank are
  // refused just like an unknown word.
  for (const char* other : {"Repository", "", "bare ", "submodule"}) {
    EXPECT_FALSE(fromRawValue<RepositoryKind>(other).has_value()) << other;
    EXPECT_EQ(vellErrorText([&] { (void)nlohmann::json(other).get<RepositoryKind>(); }), "仓库类型的值无效。") << other;
  }
  // A value that is not a string gets the wrong-type text instead of the invalid-value one. Null
  // counts as a wrong type here, while a null under a required key of a record counts as a missing
  // key.
  EXPECT_EQ(vellErrorText([] { (void)nlohmann::json(1).get<RepositoryKind>(); }), "仓库类型的值类型错误。");
  EXPECT_EQ(vellErrorText([] { (void)nlohmann::ordered_json(nullptr).get<RepositoryKind>(); }),
            "仓库类型的值类型错误。");
}

TEST(DiscoveredRepository, DerivedValues) {
  const DiscoveredRepository main = sample();
  EXPECT_EQ(main.id(), "/work/Project");
  EXPECT_EQ(main.name(), "Project");
  EXPECT_TRUE(main.canOpen());
  EXPECT_EQ(main.branchLabel(), "main");

  // An absent branch is shown as a detached HEAD.
  EXPECT_EQ(sample(std::nullopt).branchLabel(), "Detached HEAD");

  DiscoveredRepository bare = sample("main");  // a bare kind wins over any branch it holds
  bare.kind = RepositoryKind::bare;
  EXPECT_FALSE(bare.canOpen());
  EXPECT_EQ(bare.branchLabel(), "无工作区，暂不支持打开");
  DiscoveredRepository worktree = sample();
  worktree.kind = RepositoryKind::worktree;
  EXPECT_TRUE(worktree.canOpen());
}

TEST(DiscoveredRepository, EqualityAndHashCoverEveryField) {
  const DiscoveredRepository base = sample();
  EXPECT_EQ(base, sample());
  // Equal records must hash alike, or a hash container would fail to find one by an equal copy.
  EXPECT_EQ(std::hash<DiscoveredRepository>{}(base), std::hash<DiscoveredRepository>{}(sample()));

  // Five copies, each changed in one field, so an equality that skips a field fails on the copy
  // that differs there. The first path differs only in the case of one letter, which must still
  // count.
  std::vector<DiscoveredRepository> others(5, base);
  others[0].path = "/work/project";
  others[1].commonDirectory = "/work/Other/.git";
  others[2].kind = RepositoryKind::worktree;
  others[3].branch = std::nullopt;
  others[4].branch = "";  // an empty branch is not an absent one
  for (const auto& other : others) EXPECT_FALSE(other == base) << other.path;
  EXPECT_FALSE(others[3] == others[4]);
  // The hash has to tell an absent branch from an empty one as well; hashing both as an empty text
  // would make these two collide.
  EXPECT_NE(std::hash<DiscoveredRepository>{}(others[3]), std::hash<DiscoveredRepository>{}(others[4]));

  // Paths are byte strings: composed and decomposed forms are two different directories.
  DiscoveredRepository composed = sample();
  // Here the accented letter is one code point, the two bytes C3 A9.
  composed.path = "/work/caf\xC3\xA9";
  DiscoveredRepository decomposed = sample();
  // Here it is a plain "e" followed by the combining accent U+0301, the bytes CC 81. The path is
  // one byte longer than the composed one, and nothing may normalise the two into a match.
  decomposed.path = "/work/cafe\xCC\x81";
  EXPECT_FALSE(composed == decomposed);
}

TEST(DiscoveredRepository, JsonForm) {
  // ordered_json keeps the order in which keys were inserted, so this text also pins the key
  // order; plain json would sort the keys.
  EXPECT_EQ(nlohmann::ordered_json(sample()).dump(),
            R"({"path":"/work/Project","commonDirectory":"/work/Project/.git","kind":"repository","branch":"main"})");
  const nlohmann::ordered_json detached = sample(std::nullopt);
  // An absent branch leaves its key out instead of writing null.
  EXPECT_EQ(detached.dump(), R"({"path":"/work/Project","commonDirectory":"/work/Project/.git","kind":"repository"})");
  EXPECT_EQ(detached.get<DiscoveredRepository>(), sample(std::nullopt));
  EXPECT_EQ(nlohmann::json(sample()).get<DiscoveredRepository>(), sample());

  // Reading is more lenient than writing: keys may come in any order, an unknown key is ignored,
  // and a null branch means no branch.
  const auto decoded =
      nlohmann::json::parse(R"({"kind":"bare","branch":null,"extra":1,"commonDirectory":"/b","path":"/b"})")
          .get<DiscoveredRepository>();
  // The extra parentheses keep the preprocessor from splitting the braced value at its commas into
  // several macro arguments.
  EXPECT_EQ(decoded, (DiscoveredRepository{
                         .path = "/b", .commonDirectory = "/b", .kind = RepositoryKind::bare, .branch = std::nullopt}));

  struct Case {
    const char* text;
    const char* message;
  };
  // A required key that holds null is reported as missing, not as having the wrong type. A bad
  // kind is reported under the record's key "kind", not with the text that the kind gives when
  // decoded alone.
  for (const Case& c : {
           Case{R"({"commonDirectory":"/a/.git","kind":"repository"})", "已发现的仓库缺少键：path。"},
           Case{R"({"path":"/a","kind":"repository"})", "已发现的仓库缺少键：commonDirectory。"},
           Case{R"({"path":"/a","commonDirectory":"/a/.git"})", "已发现的仓库缺少键：kind。"},
           Case{R"({"path":"/a","commonDirectory":null,"kind":"bare"})", "已发现的仓库缺少键：commonDirectory。"},
           Case{R"({"path":"/a","commonDirectory":"/a/.git","kind":"submodule"})", "已发现的仓库的键取值无效：kind。"},
           Case{R"({"path":"/a","commonDirectory":"/a/.git","kind":1})", "已发现的仓库的键类型错误：kind。"},
           Case{R"({"path":1,"commonDirectory":"/a/.git","kind":"repository"})", "已发现的仓库的键类型错误：path。"},
           Case{R"({"path":"/a","commonDirectory":"/a/.git","kind":"repository","branch":7})",
                "已发现的仓库的键类型错误：branch。"},
           Case{R"(["/a","/a/.git","repository"])", "已发现的仓库必须是 JSON 对象。"},
       }) {
    EXPECT_EQ(vellErrorText([&] { (void)nlohmann::json::parse(c.text).get<DiscoveredRepository>(); }), c.message)
        << c.text;
    // The same input goes through the other JSON type, which uses its own instantiation of the
    // conversion and must give the same message.
    EXPECT_EQ(vellErrorText([&] { (void)nlohmann::ordered_json::parse(c.text).get<DiscoveredRepository>(); }),
              c.message)
        << c.text;
  }
}

TEST(RepositoryScanIssue, JsonForm) {
  const RepositoryScanIssue issue{.path = "/work/broken", .message = "fatal: not a git repository"};
  EXPECT_EQ(nlohmann::ordered_json(issue).dump(), R"({"path":"/work/broken","message":"fatal: not a git repository"})");
  const auto decoded = nlohmann::json::parse(R"({"message":"m","path":"/p"})").get<RepositoryScanIssue>();
  EXPECT_EQ(decoded.path, "/p");
  EXPECT_EQ(decoded.message, "m");
  // std::pair deduces two const char* members here, so texts of different lengths still form one
  // list type that the loop can walk.
  for (const auto& [text, message] : {
           std::pair{R"({"path":"/p"})", "扫描问题缺少键：message。"},
           std::pair{R"({"message":"m"})", "扫描问题缺少键：path。"},
           std::pair{R"({"path":"/p","message":null})", "扫描问题缺少键：message。"},
           std::pair{R"({"path":"/p","message":["m"]})", "扫描问题的键类型错误：message。"},
           std::pair{"\"/p\"", "扫描问题必须是 JSON 对象。"},
       }) {
    EXPECT_EQ(vellErrorText([&] { (void)nlohmann::json::parse(text).get<RepositoryScanIssue>(); }), message) << text;
  }
}

}  // namespace
}  // namespace vell
