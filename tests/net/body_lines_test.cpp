// Cutting a body that arrives in pieces into lines.

#include "net/body_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ql::net {
namespace {

std::vector<std::string> cut(const std::vector<std::string>& pieces, std::size_t limit = kMaxBodyLineBytes,
                             bool* refused = nullptr) {
  LineSplitter splitter(limit);
  std::vector<std::string> lines;
  for (const auto& piece : pieces)
    if (!splitter.feed(piece, [&](std::string_view line) { lines.emplace_back(line); })) {
      if (refused) *refused = true;
      return lines;
    }
  if (auto last = splitter.finish()) lines.push_back("<last>" + *last);
  return lines;
}

TEST(LineSplitter, LinesAreWholeWhereverThePiecesBreakThem) {
  struct Case {
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"a\nb\n"}, {"a", "b"}},
      {{"a", "b\nc", "\n"}, {"ab", "c"}},
      // "\r\n" split between pieces; a "\r" elsewhere stays.
      {{"a\r", "\nb\rc\r\n"}, {"a", "b\rc"}},
      {{"\n\n"}, {"", ""}},
      // A multi-byte character (U+00E9) broken between pieces.
      {{"caf\xc3", "\xa9\n"}, {"caf\xc3\xa9"}},
      // What follows the last "\n" is a last line, as it is.
      {{"a\nrest\r"}, {"a", "<last>rest\r"}},
      {{"", "x", ""}, {"<last>x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(cut(c.pieces), c.lines) << testing::PrintToString(c.pieces);
}

TEST(LineSplitter, ALineLongerThanTheLimitIsRefusedWhetherItArrivesWholeOrInPieces) {
  bool refused = false;
  EXPECT_EQ(cut({"1234\n12345\n"}, 4, &refused), std::vector<std::string>{"1234"});
  EXPECT_TRUE(refused);
  refused = false;
  EXPECT_EQ(cut({"12", "34", "5"}, 4, &refused), std::vector<std::string>{});
  EXPECT_TRUE(refused);
  refused = false;
  EXPECT_EQ(cut({"12", "34\n", "1234"}, 4, &refused), (std::vector<std::string>{"1234", "<last>1234"}));
  EXPECT_FALSE(refused);
}

}  // namespace
}  // namespace ql::net
