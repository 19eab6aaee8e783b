// The check of a hosted live-transcript report.
#include "capture_coordination/hosted_live_transcript_check.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"

namespace ql::capture_coordination {
namespace {

// Feeds reports through the validation and compares either the trimmed fields or the exact error
// text. The source must match a known name in its exact case, so "Quillory_Bot" is refused
// although "quillory_bot" passes.
TEST(HostedLiveTranscriptCheckTest, IdsAndSourcesAreTrimmedAndChecked) {
  struct Case {
    std::string recording_id, source;
    std::string error;  // empty: accepted
  } cases[] = {
      {" rec-1 ", " quillory_team ", ""},
      {"rec-1", "quillory_bot", ""},
      {"rec-1", "dazize_realtime", ""},
      {std::string(256, 'r'), "quillory_bot", ""},
      {" " + std::string(257, 'r') + " ", "quillory_bot", "Local recording ID is invalid"},
      {"  ", "quillory_bot", "Local recording ID is invalid"},
      {"rec-1", "Quillory_Bot", "Live transcript source is not canonical"},
      {"rec-1", "", "Live transcript source is not canonical"},
  };
  // An ID of 256 characters is accepted and one of 257 refused, and a blank ID counts as invalid,
  // not as missing. The expected values are trimmed here as well, so " rec-1 " must come back as
  // "rec-1".
  for (const auto& c : cases) {
    auto checked = validate_hosted_live_transcript_activity({.recording_id = c.recording_id, .live = true, .source = c.source});
    if (c.error.empty()) {
      ASSERT_TRUE(checked) << c.recording_id << " " << c.source;
      EXPECT_EQ(checked->recording_id, std::string(ql::text::trim_white_space(c.recording_id)));
      EXPECT_EQ(checked->source, std::string(ql::text::trim_white_space(c.source)));
    } else {
      ASSERT_FALSE(checked) << c.recording_id << " " << c.source;
      EXPECT_EQ(checked.error().message, c.error);
    }
  }
}

}  // namespace
}  // namespace ql::capture_coordination
