// The front end's settings attached to a feedback report ("frontendContext"
// of send_feedback), read from the value tree.

#include "feedback/feedback_frontend_context.hpp"

#include <gtest/gtest.h>

#include "support/record_outcomes.hpp"

namespace ql::feedback {
namespace {

TEST(FeedbackFrontendContextRecord, AllOptional) {
  EXPECT_EQ(ql::test::record_value<FeedbackFrontendContext>("{}"), FeedbackFrontendContext{});
  EXPECT_EQ(ql::test::record_value<FeedbackFrontendContext>("[null,null,null,null,null,null]"),
            FeedbackFrontendContext{});
  ql::test::expect_record_outcomes<FeedbackFrontendContext>({
      {"[null,null,null,null,null]", "invalid length 5, expected struct FeedbackFrontendContext with 6 elements"},
      {R"({"devModeEnabled":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"useStaging":1,"selectedWorkspaceId":2})", "invalid type: integer `2`, expected a string"},
  });
}

}  // namespace
}  // namespace ql::feedback
