/*
 * Pins the results of the Unicode text helpers and the wording of the error types, mostly by
 * comparing exact UTF-8 bytes. The tests share no state, and their inputs are literals spelled
 * with escapes where composed and decomposed forms look alike on screen. Where one function has to
 * handle many kinds of input, a local table is looped over and the failing text is printed, so
 * that a broken row can be told from the others.
 */
#include "core/model/text.hpp"

#include <gtest/gtest.h>

#include "core/model/error.hpp"

namespace vell {
namespace {

TEST(Text, LenientDecodingReplacesEachIllFormedSequence) {
  EXPECT_EQ(decodeUtf8Lenient("abc"), "abc");
  // The literal is split because a hex escape takes in every hex digit that follows: \xffb would
  // be read as a single escape.
  EXPECT_EQ(decodeUtf8Lenient(std::string("a\xff"
                                          "b",
                                          3)),
            "a\xEF\xBF\xBD"
            "b");
  // Two bytes of a three-byte sequence become one U+FFFD together, not one each.
  EXPECT_EQ(decodeUtf8Lenient(std::string("\xe4\xb8", 2)), "\xEF\xBF\xBD");  // truncated sequence
  // The explicit length keeps the NUL inside the string; a plain literal would end at "a".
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
  // One code point becomes two, so the result can hold more code points than the input.
  EXPECT_EQ(fullLowercase("İ"), "i\u0307");
  // The mapping depends on context: the first sigma becomes σ, the one ending the word ς. Mapping
  // code points one by one would give σασ.
  EXPECT_EQ(fullLowercase("ΣΑΣ"), "σας");
}

TEST(Text, GraphemePrefixCountsUserPerceivedCharacters) {
  EXPECT_EQ(graphemePrefix("e\u0301x", 1), "e\u0301");
  // Three emoji held together by two joiners are five code points and 18 bytes, yet count as one
  // character.
  EXPECT_EQ(graphemePrefix("👨‍👩‍👧a", 1), "👨‍👩‍👧");
  EXPECT_EQ(graphemePrefix("ab", 5), "ab");
  EXPECT_EQ(graphemePrefix("ab", 0), "");
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceAndLineEnds) {
  // U+3000 and U+00A0 are trimmed at the ends like ASCII blanks, while the space between x and y
  // stays.
  EXPECT_EQ(trimWhitespace(" \t\r\n\u3000x y\u00a0\n"), "x y");
  EXPECT_EQ(trimWhitespace(" \n "), "");
}

TEST(Text, GraphemeCountsAndSuffixesTakeWholeCharacters) {
  struct Case {
    std::string text;
    std::size_t count;
    // Expected graphemeSuffix(text, 2): the whole text when it has two characters or fewer.
    std::string lastTwo;
  };
  const Case cases[] = {
      {"", 0, ""},
      {"abc", 3, "bc"},
      {"a\u00e9e\u0301", 3, "\u00e9e\u0301"},                            // composed and combining forms
      {"xe\u0301\u0323", 2, "xe\u0301\u0323"},                           // two combining marks on one letter
      {"a👨‍👩‍👧🇩🇪", 3, "👨‍👩‍👧🇩🇪"},  // a family sequence, a flag pair
      {"👍🏽!", 2, "👍🏽!"},                                     // skin-tone modifier
      {"a\r\nb", 3, "\r\nb"},                                            // CR LF is one character
      {"\xff\xfe", 2, "\xEF\xBF\xBD\xEF\xBF\xBD"},                       // each ill-formed byte one U+FFFD
  };
  for (const auto& c : cases) {
    EXPECT_EQ(graphemeCount(c.text), c.count) << c.text;
    EXPECT_EQ(graphemeSuffix(c.text, 2), c.lastTwo) << c.text;
  }
  EXPECT_EQ(graphemeSuffix("abc", 0), "");
  EXPECT_EQ(graphemeSuffix("abc", 10), "abc");
  // A long text must still give the right tail: two x and the combined letter are three characters
  // in five bytes.
  const std::string long_(100000, 'x');
  EXPECT_EQ(graphemeSuffix(long_ + "e\u0301", 3), "xxe\u0301");
}

TEST(Text, SpaceAndTabTrimKeepsLineBreaks) {
  EXPECT_EQ(trimSpacesAndTabs(" \t\u3000\u00a0Vell Test\u2009\t "), "Vell Test");
  // Unlike trimWhitespace, line feed and carriage return survive at both ends.
  EXPECT_EQ(trimSpacesAndTabs("\nname\r"), "\nname\r");
  // U+0085 counts as a line break, so trimming from the end removes the space and stops there.
  EXPECT_EQ(trimSpacesAndTabs(" a\u0085 "), "a\u0085");
  EXPECT_EQ(trimSpacesAndTabs("\t \t"), "");
}

TEST(Text, LineBreakScanFindsEachKindAndOnlyThose) {
  struct Case {
    std::string text;
    // Counted in bytes from the start of the text: the two-byte é puts the U+0085 after it at 2.
    std::size_t offset;  // npos: none
    // Also in bytes, for a single break character: CR LF is reported as its CR alone, with length
    // 1.
    std::size_t length;
  };
  constexpr auto none = std::string::npos;
  const Case cases[] = {
      {"plain\ttext\x01", none, 0},
      {"a\nb", 1, 1},
      {"a\vb", 1, 1},
      {"a\fb", 1, 1},
      {"ab\r\n", 2, 1},
      {"\u00e9\u0085", 2, 2},
      {"x\u2028", 1, 3},
      {"x\u2029", 1, 3},
      {"\u2027\u202a\u00c5", none, 0},  // neighbours of the separators
      {"\xe2\x80\xff\xc2", none, 0},    // truncated sequences are no breaks
      {"\xe2\xe2\x80\xa8", 1, 3},       // a break right after an ill-formed byte
  };
  for (const auto& c : cases) {
    const auto found = findLineBreak(c.text);
    if (c.offset == none) {
      EXPECT_FALSE(found.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(found.has_value()) << c.text;
    EXPECT_EQ(found->offset, c.offset) << c.text;
    EXPECT_EQ(found->length, c.length) << c.text;
  }
  // Searching from 2 skips the CR at 1 and finds the LF. The offset is still counted from the
  // start of the text, not of the search.
  const auto second = findLineBreak("a\r\nb", 2);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->offset, 2U);
  // A start at or past the end finds nothing and is no error.
  EXPECT_FALSE(findLineBreak("a\n", 2).has_value());
  EXPECT_FALSE(findLineBreak("a\n", 9).has_value());
}

TEST(Errors, DescriptionsAreTheExactTexts) {
  EXPECT_STREQ(VellError("\n消息\n").what(), "\n消息\n");
  EXPECT_STREQ(VellError("").what(), "");
  const VellError refused(BranchNotMerged{.name = "feature", .detail = "error: not fully merged\nmore"});
  EXPECT_STREQ(refused.what(),
               "分支 feature 尚有未合并的提交，普通删除已被 Git 安全拦截（若曾通过 Squash / Rebase "
               "合并或当前检出非目标主分支，也会触发拦截）。");
  // The cause stays available as data: Git's own output is kept in detail and does not appear in
  // what(), and message() is null for this kind of error.
  ASSERT_NE(refused.branchNotMerged(), nullptr);
  EXPECT_EQ(refused.branchNotMerged()->detail, "error: not fully merged\nmore");
  EXPECT_EQ(refused.message(), nullptr);
  // An empty name is put in as it is, which leaves two spaces in a row.
  EXPECT_STREQ(VellError(BranchNotMerged{.name = "", .detail = ""}).what(),
               "分支  尚有未合并的提交，普通删除已被 Git 安全拦截（若曾通过 Squash / Rebase "
               "合并或当前检出非目标主分支，也会触发拦截）。");
  EXPECT_STREQ(CancellationError{}.what(), "操作已取消。");
}

}  // namespace
}  // namespace vell
