#include "core/model/text.hpp"

#include <gtest/gtest.h>

#include "core/model/error.hpp"

namespace vell {
namespace {

TEST(Text, LenientDecodingReplacesEachIllFormedSequence) {
  EXPECT_EQ(decodeUtf8Lenient("abc"), "abc");
  EXPECT_EQ(decodeUtf8Lenient(std::string("a\xff"
                                          "b",
                                          3)),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(decodeUtf8Lenient(std::string("\xe4\xb8", 2)), "\xEF\xBF\xBD");  // truncated sequence
  EXPECT_EQ(decodeUtf8Lenient(std::string("a\0b", 3)), std::string("a\0b", 3));
  EXPECT_TRUE(isValidUtf8("中文"));
  EXPECT_FALSE(isValidUtf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(isValidUtf8("\xc0\xaf"));      // an overlong form
}

TEST(Text, CanonicalEquivalenceWithoutFolding) {
  EXPECT_TRUE(canonicallyEqual("\u00e9", "e\u0301"));
  EXPECT_FALSE(canonicallyEqual("E", "e"));
  EXPECT_EQ(normalizeNfc("e\u0301"), "\u00e9");
}

TEST(Text, LowerCasingIsFullAndLocaleIndependent) {
  EXPECT_EQ(fullLowercase("README"), "readme");
  EXPECT_EQ(fullLowercase("İ"), "i\u0307");
  EXPECT_EQ(fullLowercase("ΣΑΣ"), "σας");
}

TEST(Text, GraphemePrefixCountsUserPerceivedCharacters) {
  EXPECT_EQ(graphemePrefix("e\u0301x", 1), "e\u0301");
  EXPECT_EQ(graphemePrefix("👨‍👩‍👧a", 1), "👨‍👩‍👧");
  EXPECT_EQ(graphemePrefix("ab", 5), "ab");
  EXPECT_EQ(graphemePrefix("ab", 0), "");
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceAndLineEnds) {
  EXPECT_EQ(trimWhitespace(" \t\r\n\u3000x y\u00a0\n"), "x y");
  EXPECT_EQ(trimWhitespace(" \n "), "");
}

TEST(Errors, DescriptionsAreTheExactTexts) {
  EXPECT_STREQ(VellError("\n消息\n").what(), "\n消息\n");
  EXPECT_STREQ(VellError("").what(), "");
  const VellError refused(BranchNotMerged{.name = "feature", .detail = "error: not fully merged\nmore"});
  EXPECT_STREQ(refused.what(),
               "分支 feature 尚有未合并的提交，普通删除已被 Git 安全拦截（若曾通过 Squash / Rebase "
               "合并或当前检出非目标主分支，也会触发拦截）。");
  ASSERT_NE(refused.branchNotMerged(), nullptr);
  EXPECT_EQ(refused.branchNotMerged()->detail, "error: not fully merged\nmore");
  EXPECT_EQ(refused.message(), nullptr);
  EXPECT_STREQ(VellError(BranchNotMerged{.name = "", .detail = ""}).what(),
               "分支  尚有未合并的提交，普通删除已被 Git 安全拦截（若曾通过 Squash / Rebase "
               "合并或当前检出非目标主分支，也会触发拦截）。");
  EXPECT_STREQ(CancellationError{}.what(), "操作已取消。");
}

}  // namespace
}  // namespace vell
