// Regular expressions through PCRE2: Unicode classes and case in the
// Unicode mode, exact bytes in the bytes mode, and patterns that do not
// compile.

#include <gtest/gtest.h>

#include "json/regex.hpp"

namespace ql::json {
namespace {

TEST(Regex, UnicodeModeKnowsLettersBeyondAscii) {
  auto word = Regex::compile(R"(^\w+$)");
  ASSERT_TRUE(word) << word.error().message;
  EXPECT_TRUE(word->search("\u00e9t\u00e9"));
  EXPECT_TRUE(word->search("\u041f\u0440\u0438\u0432\u0435\u0442"));
  EXPECT_FALSE(word->search("two words"));
  auto caseless = Regex::compile("(?i)\u00c9T\u00c9");
  ASSERT_TRUE(caseless);
  EXPECT_TRUE(caseless->search("un \u00e9t\u00e9 chaud"));
  // A subject that is not UTF-8 matches nothing, rather than misleading.
  EXPECT_FALSE(word->search("\xff\xfe"));
}

TEST(Regex, BytesModeMatchesWhereASubstringTestWould) {
  auto host = Regex::compile(R"(meet\.google\.com/)", Regex::Mode::Bytes);
  ASSERT_TRUE(host);
  EXPECT_TRUE(host->search("https://meet.google.com/abc"));
  EXPECT_TRUE(host->search("\xff junk meet.google.com/ \xfe"));
  EXPECT_FALSE(host->search("https://meetxgoogle.com/abc"));
  EXPECT_FALSE(host->search(""));
  EXPECT_FALSE(host->search(std::string_view()));
  auto lookaheads = Regex::compile(R"((?s)^(?=.*a)(?=.*-)(?!.*/x))", Regex::Mode::Bytes);
  ASSERT_TRUE(lookaheads);
  EXPECT_TRUE(lookaheads->search("line\nwith a-b"));
  EXPECT_FALSE(lookaheads->search("a-b/x"));
}

TEST(Regex, APatternThatDoesNotCompileSaysWhereAndWhy) {
  auto bad = Regex::compile("(unclosed");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("Invalid regular expression at offset 9"), std::string::npos)
      << bad.error().message;
}

}  // namespace
}  // namespace ql::json
