// Unicode white space, trimming and scalar counting over UTF-8.

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "core/text.hpp"

namespace ql::text {
namespace {

TEST(WhiteSpace, TrimAndTruncate) {
  EXPECT_EQ(trim_white_space("\u00a0\u2003 a b\u3000\n\u0085"), "a b");
  EXPECT_EQ(trim_white_space("\u200b a"), "\u200b a");  // zero width space is not White_Space
  EXPECT_EQ(trim_white_space(""), "");
  EXPECT_EQ(trim_white_space(" \u00a0 "), "");
  // A malformed byte is not white space, nor is an overlong form of one.
  EXPECT_EQ(trim_white_space(" \xff \xc0\xa0"), "\xff \xc0\xa0");
  EXPECT_TRUE(is_blank("\u2028\t"));
  EXPECT_EQ(scalar_count("h\xc3\xa9\xf0\x9f\x98\x80"), 3u);
  EXPECT_EQ(truncate_scalars("h\xc3\xa9\xf0\x9f\x98\x80z", 3), "h\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(truncate_scalars("h\xc3\xa9", 1), "h");
  EXPECT_EQ(truncate_scalars("abc", 10), "abc");
}

TEST(WhiteSpace, MatchesTheUnicodeProperty) {
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    ASSERT_EQ(is_white_space(static_cast<char32_t>(c)), static_cast<bool>(u_isUWhiteSpace(c))) << std::hex << c;
  }
}

TEST(Utf8, WellFormedTextAndTheLossyCopy) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  };
  const Case cases[] = {
      {"plain", true, "plain"},
      {"gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x8e\x99", true, "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x8e\x99"},
      {"\xef\xbf\xbd", true, "\xef\xbf\xbd"},                                  // a real U+FFFD
      {"\xc0\xaf", false, "\xef\xbf\xbd\xef\xbf\xbd"},                        // overlong
      {"\xed\xa0\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},        // surrogate
      {"a\xe2\x82", false, "a\xef\xbf\xbd\xef\xbf\xbd"},                       // cut short
      {"\xf4\x90\x80\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << c.bytes;
    EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.bytes)));
  }
}

}  // namespace
}  // namespace ql::text
