// The recording field selections: their exact lengths and which fields each
// brings, and the placeholder of the list queries.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cloud/recording_fields.hpp"

namespace ql::cloud {
namespace {

// The lines of a selection, without their indentation.
std::vector<std::string> selection_lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(at, end - at);
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    if (!line.empty()) out.emplace_back(line);
    at = end + 1;
  }
  return out;
}

bool has_line(std::string_view text, std::string_view line) {
  for (const auto& l : selection_lines(text))
    if (l == line) return true;
  return false;
}

TEST(CloudRecordingFields, LengthsAndShape) {
  EXPECT_EQ(RECORDING_DETAIL_FIELDS.size(), 1403u);
  EXPECT_EQ(RECORDING_CARD_FIELDS.size(), 1147u);
  EXPECT_TRUE(RECORDING_DETAIL_FIELDS.starts_with("\n    id\n    public_id\n"));
  EXPECT_TRUE(RECORDING_DETAIL_FIELDS.ends_with("      company { id name photo_url domain }\n    }\n"));
  EXPECT_NE(RECORDING_DETAIL_FIELDS.find("\n    summaries(order_by: { created_at: desc }, limit: 1) {\n"
                                         "      content\n      user_edit_content\n    }\n"),
            std::string_view::npos);
}

TEST(CloudRecordingFields, CardLeavesOutTheDetailOnlyFields) {
  // The top-level fields the card leaves out, and what both share.
  for (std::string_view f : {"asset_url", "summary", "transcript_summary", "rich_summary_content", "notes",
                             "default_permissions { user_id }"}) {
    SCOPED_TRACE(f);
    EXPECT_TRUE(has_line(RECORDING_DETAIL_FIELDS, f));
    EXPECT_FALSE(has_line(RECORDING_CARD_FIELDS, f));
  }
  EXPECT_EQ(RECORDING_CARD_FIELDS.find("summaries"), std::string_view::npos);
  EXPECT_EQ(RECORDING_CARD_FIELDS.find("meeting_url"), std::string_view::npos);
  // meeting_url appears twice in the detail: the row's and the event's.
  auto first = RECORDING_DETAIL_FIELDS.find("meeting_url\n");
  EXPECT_NE(RECORDING_DETAIL_FIELDS.find("meeting_url\n", first + 1), std::string_view::npos);

  const auto detail = selection_lines(RECORDING_DETAIL_FIELDS);
  const auto card = selection_lines(RECORDING_CARD_FIELDS);
  EXPECT_EQ(detail.size(), 72u);
  EXPECT_EQ(card.size(), 60u);
  // The card is the detail with lines left out, in the same order.
  std::size_t at = 0;
  for (const auto& line : card) {
    while (at < detail.size() && detail[at] != line) ++at;
    ASSERT_LT(at, detail.size()) << line;
    ++at;
  }
  for (std::string_view f : {"asset_duration_seconds", "share_summary_publicly", "type { id name icon }",
                             "screen_name { id name platform }", "is_recurring"})
    EXPECT_TRUE(has_line(RECORDING_CARD_FIELDS, f)) << f;
}

TEST(CloudRecordingFields, PlaceholderIsReplacedEverywhere) {
  const std::string q = "query A { a: interview { __RECORDING_CARD_FIELDS__ } b: interview { __RECORDING_CARD_FIELDS__ } }";
  const std::string out = with_recording_card_fields(q);
  EXPECT_EQ(out, "query A { a: interview { " + std::string(RECORDING_CARD_FIELDS) + " } b: interview { " +
                     std::string(RECORDING_CARD_FIELDS) + " } }");
  EXPECT_EQ(with_recording_card_fields("no placeholder"), "no placeholder");
}

}  // namespace
}  // namespace ql::cloud
