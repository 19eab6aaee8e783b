// The timed transcript lines of catch_me_up ("transcriptSegments"), read
// from the value tree.

#include "llm/transcript_segment_input.hpp"

#include <gtest/gtest.h>

#include "support/record_outcomes.hpp"

namespace ql::llm {
namespace {

TEST(TranscriptSegmentInputRecord, SignedWholeTimestamps) {
  EXPECT_EQ(ql::test::record_value<TranscriptSegmentInput>(R"({"text":"a","timestamp":-5})").timestamp, -5);
  ql::test::expect_record_outcomes<TranscriptSegmentInput>({
      {R"({"text":"a","timestamp":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"text":"a","timestamp":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"timestamp":1})", "missing field `text`"},
  });
}

}  // namespace
}  // namespace ql::llm
