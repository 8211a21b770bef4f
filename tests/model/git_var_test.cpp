/*
 * Checks how GitParser::identity splits the output of git var into a name and an email, through
 * one table of accepted outputs and one list of refused ones.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/model/git_parser.hpp"
#include "tests/support/error_text.hpp"

namespace vell {
namespace {

using namespace std::string_literals;
using test::vellErrorText;

struct IdentityCase {
  std::string output;  // as `git var GIT_AUTHOR_IDENT` prints it
  std::string name;
  std::string email;
};

TEST(IdentityParserTest, TakesTheLastCloseAndTheNearestOpenBeforeIt) {
  // In "a<b <x@y>" the search goes back from the last close to the nearest open, so the earlier
  // bracket stays in the name. The name is trimmed, but the email keeps its spaces, and nothing
  // after the close is checked.
  const IdentityCase cases[] = {
      {"Vell Test <test@vell.invalid> 1704067200 +0000\n", "Vell Test", "test@vell.invalid"},
      {"a>b <x@y> 1 +0000\n", "a>b", "x@y"},
      {"a<b <x@y> 1 +0000\n", "a<b", "x@y"},
      {"  n  <e> 1 +0", "n", "e"},
      {"\tn\xE3\x80\x80<e> 1 +0", "n", "e"},  // a tab and an ideographic space are trimmed
      {"\nn <e>", "\nn", "e"},                // a line break is not
      {"<> 1 +0000\n", "", ""},
      {"n < spaced > 1 +0000\n", "n", " spaced "},
      {"n <a\xFF> 1 +0000\n", "n", "a\xEF\xBF\xBD"},  // repaired
  };
  for (const IdentityCase& c : cases) {
    const GitCommitIdentity identity = GitParser::identity(c.output);
    EXPECT_EQ(identity.name, c.name) << c.output;
    EXPECT_EQ(identity.email, c.email) << c.output;
  }
}

TEST(IdentityParserTest, RefusesOutputWithoutAnAddress) {
  // In "x> <y" the open bracket comes after the last close, so there is no address between them.
  for (const std::string& output : {"no brackets"s, "a > b"s, ""s, ">"s, "x> <y"s, "\0>"s}) {
    EXPECT_EQ(vellErrorText([&] { (void)GitParser::identity(output); }), "无法解析 Git 提交身份。") << output;
  }
}

}  // namespace
}  // namespace vell
