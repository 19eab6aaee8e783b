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

}  // namespace
}  // namespace ql::text
