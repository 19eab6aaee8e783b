// The database records that the front end passes inside command arguments,
// read from the value tree: the calendar event with its attendees, and the
// live transcript lines of a flush.

#include <gtest/gtest.h>

#include "db/calendar_event.hpp"
#include "db/conversions.hpp"
#include "json/codec.hpp"
#include "support/record_outcomes.hpp"

namespace ql::db {
namespace {

// An attendee may lack both members as an object, so "{}" is accepted, but the array form must
// spell out both places, if need be with nulls.
TEST(CalendarRecords, AttendeeAndEventThroughTheCalendarReader) {
  ql::test::expect_record_outcomes<Attendee>({
      {"[null, null]", "ok"},
      {R"(["a"])", "invalid length 1, expected struct Attendee with 2 elements"},
      {"{}", "ok"},
  });
  EXPECT_EQ(ql::test::record_value<Attendee>(R"({"email":"e"})"), (Attendee{std::nullopt, "e"}));
  // The extra text goes in directly before the closing brace, after an existing member, so it must
  // be empty or begin with a comma.
  auto event = [](const std::string& extra) {
    return R"({"id":"e","title":"t","startTime":-1,"endTime":2,"isAllDay":false,"attendees":[])" + extra + "}";
  };
  EXPECT_EQ(ql::test::record_value<CalendarEvent>(event(R"(,"calendarColor":[255,0,128])")).calendar_color,
            (RgbColor{255, 0, 128}));
  // The case that adds "startTime" repeats a key already in the text. The parser keeps the later
  // value, so 1.5 is what the decoder sees. A null is fine for the optional members but not for
  // isAllDay, which gives a type error when null and a missing field error when absent. In the
  // last two cases the array is one element short, or holds a colour that is.
  ql::test::expect_record_outcomes<CalendarEvent>({
      {event(""), "ok"},
      {event(R"(,"calendarColor":null,"location":null,"meetingUrl":null)"), "ok"},
      {event(R"(,"calendarColor":[255,0])"), "invalid length 2, expected a tuple of size 3"},
      {event(R"(,"calendarColor":[255,0,0,0])"), "invalid length 4, expected fewer elements in array"},
      {event(R"(,"calendarColor":[256,0,0])"), "invalid value: integer `256`, expected u8"},
      {event(R"(,"calendarColor":"#ff0000")"), "invalid type: string \"#ff0000\", expected a tuple of size 3"},
      {event(R"(,"startTime":1.5)"), "invalid type: floating point `1.5`, expected i64"},
      {R"({"id":"e","title":"t","startTime":1,"endTime":2,"isAllDay":null,"attendees":[]})",
       "invalid type: null, expected a boolean"},
      {R"({"id":"e","title":"t","startTime":1,"endTime":2,"attendees":[]})", "missing field `isAllDay`"},
      {R"(["e","t",1,2,null,null,false,null,[1,2],[],null])", "invalid length 2, expected a tuple of size 3"},
      {R"(["e","t",1,2,null,null,false,null,null,[]])",
       "invalid length 10, expected struct CalendarEvent with 11 elements"},
  });
}

// The value tree is met in ascending byte order of keys; absent required
// members are reported only after every present one was read.
TEST(CalendarRecords, FirstFaultInKeyOrder) {
  // "attendees" sorts before "calendarColor": its bad element wins.
  ql::test::expect_record_outcomes<CalendarEvent>({
      {R"({"calendarColor":[1],"attendees":[5]})", "invalid type: integer `5`, expected struct Attendee"},
      {R"({"calendarColor":[1]})", "invalid length 1, expected a tuple of size 3"},
  });
}

// The speaker is the one optional part: the array form may stop after two elements, although the
// error text always speaks of three.
TEST(FlushLiveTranscriptSegmentRecord, FormsAndKeys) {
  EXPECT_EQ(ql::test::record_value<FlushLiveTranscriptSegment>(R"(["t","mic"])"),
            (FlushLiveTranscriptSegment{"t", "mic", std::nullopt}));
  // The label is read from "speakerLabel" only. The snake case spelling counts as an unknown key,
  // so the line decodes without a speaker and without an error.
  EXPECT_EQ(ql::test::record_value<FlushLiveTranscriptSegment>(R"({"text":"t","source":"speaker","speaker_label":"x"})")
                .speaker,
            std::nullopt);
  EXPECT_EQ(
      ql::test::record_value<FlushLiveTranscriptSegment>(R"({"text":"t","source":"s","speakerLabel":"Speaker 2"})")
          .speaker,
      "Speaker 2");
  // A flush without lines is valid input and gives an empty vector, not an error.
  EXPECT_TRUE(json::from_value<std::vector<FlushLiveTranscriptSegment>>(nlohmann::json::array())->empty());
  // Keys are compared with their case, so "Text" does not fill "text". When both required members
  // are absent, "text" is the one named.
  ql::test::expect_record_outcomes<FlushLiveTranscriptSegment>({
      {R"({"Text":"t","source":"s"})", "missing field `text`"},
      {R"({})", "missing field `text`"},
      {R"({"text":"t"})", "missing field `source`"},
      {R"({"text":null,"source":"s"})", "invalid type: null, expected a string"},
      {R"(["t"])", "invalid length 1, expected struct FlushLiveTranscriptSegment with 3 elements"},
      {R"(["t","s",null,1])", "invalid length 4, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct FlushLiveTranscriptSegment"},
  });
}

}  // namespace
}  // namespace ql::db
