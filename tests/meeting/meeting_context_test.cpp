// The meeting that may accompany the start of a recording ("meetingContext"
// of start_recording), read from the value tree.

#include "meeting/meeting_context.hpp"

#include <gtest/gtest.h>

#include "support/record_outcomes.hpp"

namespace ql::meeting {
namespace {

// The value tree is met in ascending byte order of keys; absent required
// members are reported only after every present one was read.
TEST(MeetingContextRecord, FirstFaultInKeyOrderThenMissingMembers) {
  ql::test::expect_record_outcomes<MeetingContext>({
      {R"({"startTime":"x","eventTitle":5,"eventId":"e","endTime":1,"attendees":[]})",
       "invalid type: integer `5`, expected a string"},
      {R"({"startTime":"x"})", "invalid type: string \"x\", expected i64"},
      {R"({"startTime":1,"attendees":[]})", "missing field `eventId`"},
  });
}

TEST(MeetingContextRecord, FormsAndErrors) {
  auto context = ql::test::record_value<MeetingContext>(
      R"({"eventId":"e","eventTitle":"t","startTime":1,"endTime":2,"attendees":[]})");
  EXPECT_TRUE(context.attendees.empty());
  EXPECT_FALSE(context.meeting_url);
  ql::test::expect_record_outcomes<MeetingContext>({
      {"{}", "missing field `eventId`"},
      {R"(["e","t",1,2,[]])", "invalid length 5, expected struct MeetingContext with 6 elements"},
      {R"(["e","t",1,2,[],null])", "ok"},
      {R"({"eventId":"e","eventTitle":"t","startTime":1,"endTime":2,"attendees":[{"name":"a"}]})",
       "invalid type: map, expected a string"},
  });
}

}  // namespace
}  // namespace ql::meeting
