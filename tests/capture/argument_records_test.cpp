// The records the front end passes inside command arguments, read from the
// value tree: chat and transcript lines, the meeting context, the screen
// source, the SDK bridge requests, the feedback context, and the calendar
// event with its attendees.

#include <gtest/gtest.h>

#include "capture/chat_inputs.hpp"
#include "capture/dazize_desktop_requests.hpp"
#include "capture/feedback_frontend_context.hpp"
#include "capture/meeting_context.hpp"
#include "capture/screen_capture_source.hpp"
#include "db/calendar_event.hpp"
#include "db/conversions.hpp"
#include "json/codec.hpp"

namespace ql::capture {
namespace {

// Parses JSON text into a value tree, decodes it into a record type and compares the record or the
// exact error text. A decode is folded into one string, "ok" or the message, which lets tables of
// cases run through a single helper. The parse result is dereferenced unchecked, so the literals
// must be valid JSON even where the decode is meant to fail. Records are read from objects by key
// or from arrays by position, and how short an array may be differs from record to record.
template <class T>
std::string outcome(std::string_view text) {
  auto r = json::from_value<T>(*json::parse(text));
  return r ? "ok" : r.error().message;
}
// Dereferences the decoded result as well, so it suits input that must decode; text that may fail
// goes through `outcome`.
template <class T>
T value(std::string_view text) {
  return *json::from_value<T>(*json::parse(text));
}

// The whole message is compared, so a change of wording in the decoder fails these tables.
struct Case {
  std::string text;
  std::string outcome;
};
template <class T>
void expect_outcomes(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(outcome<T>(c.text), c.outcome) << c.text;
}

TEST(ChatInputs, BothChatFormsAndTranscriptLines) {
  // One list mixes both forms. The object's timestamp is ignored, and the spaces around the
  // content are kept.
  auto history = *json::from_value<std::vector<ChatMessage>>(
      *json::parse(R"([{"role":"user","content":" hi ","timestamp":"t"},["assistant","yes"]])"));
  EXPECT_EQ(history, (std::vector<ChatMessage>{{"user", " hi "}, {"assistant", "yes"}}));
  // The array form takes exactly two elements, so a timestamp in third place is refused although
  // the object form lets one pass.
  expect_outcomes<ChatMessage>({
      {R"(["user","a","t"])", "invalid length 3, expected fewer elements in array"},
      {R"({"content":"c"})", "missing field `role`"},
      {"7", "invalid type: integer `7`, expected struct ChatMessage"},
  });
  // Here the timestamp is required in both forms, but it is just a string: "2024" is accepted.
  expect_outcomes<ChatHistoryMessage>({
      {R"({"role":"user","content":"c"})", "missing field `timestamp`"},
      {R"(["user","c"])", "invalid length 2, expected struct ChatMessage with 3 elements"},
      {R"(["user","c","2024"])", "ok"},
  });
  EXPECT_EQ(value<TranscriptSegmentInput>(R"({"text":"a","timestamp":-5})").timestamp, -5);
  // 1.5 has the wrong type. 9223372036854775808 is 2^63, one above the i64 maximum, so it is
  // reported as a bad value instead.
  expect_outcomes<TranscriptSegmentInput>({
      {R"({"text":"a","timestamp":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"text":"a","timestamp":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"timestamp":1})", "missing field `text`"},
  });
}

TEST(CalendarRecords, AttendeeAndEventThroughTheCalendarReader) {
  // Both members are optional in an object, but an array must still hold a place for each: `[null,
  // null]` reads and `["a"]` does not.
  expect_outcomes<db::Attendee>({
      {"[null, null]", "ok"},
      {R"(["a"])", "invalid length 1, expected struct Attendee with 2 elements"},
      {"{}", "ok"},
  });
  EXPECT_EQ(value<db::Attendee>(R"({"email":"e"})"), (db::Attendee{std::nullopt, "e"}));
  // The object is left open after `attendees`, so `extra` must be empty or begin with a comma. The
  // row that adds `startTime` repeats a key, and the later value is the one the reader meets.
  auto event = [](const std::string& extra) {
    return R"({"id":"e","title":"t","startTime":-1,"endTime":2,"isAllDay":false,"attendees":[])" + extra + "}";
  };
  EXPECT_EQ(value<db::CalendarEvent>(event(R"(,"calendarColor":[255,0,128])")).calendar_color,
            (db::RgbColor{255, 0, 128}));
  // A null colour counts as absent, while a null `isAllDay` is a type error and differs from a
  // missing one. Colour parts stop at 255, so 256 is refused. The array form needs all 11 places
  // even where the last would be null.
  expect_outcomes<db::CalendarEvent>({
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
TEST(ArgumentRecords, FirstFaultInKeyOrderThenMissingMembers) {
  // `eventTitle` sorts before `startTime`, so its 5 is reported though the text has the bad
  // `startTime` first. Missing members follow the record's own order instead: `endTime` sorts
  // before `eventId`, yet `eventId` is the one named.
  expect_outcomes<MeetingContext>({
      {R"({"startTime":"x","eventTitle":5,"eventId":"e","endTime":1,"attendees":[]})",
       "invalid type: integer `5`, expected a string"},
      {R"({"startTime":"x"})", "invalid type: string \"x\", expected i64"},
      {R"({"startTime":1,"attendees":[]})", "missing field `eventId`"},
  });
  // "attendees" sorts before "calendarColor": its bad element wins.
  expect_outcomes<db::CalendarEvent>({
      {R"({"calendarColor":[1],"attendees":[5]})", "invalid type: integer `5`, expected struct Attendee"},
      {R"({"calendarColor":[1]})", "invalid length 1, expected a tuple of size 3"},
  });
  // `name` sorts before `width`, so the 7 is reported and the -1 is not reached.
  expect_outcomes<ScreenCaptureSource>({
      {R"({"width":-1,"name":7})", "invalid type: integer `7`, expected a string"},
  });
}

TEST(MeetingContextRecord, FormsAndErrors) {
  auto context = value<MeetingContext>(R"({"eventId":"e","eventTitle":"t","startTime":1,"endTime":2,"attendees":[]})");
  EXPECT_TRUE(context.attendees.empty());
  EXPECT_FALSE(context.meeting_url);
  // Attendees are plain strings in this record, so an object that a calendar event would accept
  // fails here. The array form needs a sixth place for the meeting URL, even a null one.
  expect_outcomes<MeetingContext>({
      {"{}", "missing field `eventId`"},
      {R"(["e","t",1,2,[]])", "invalid length 5, expected struct MeetingContext with 6 elements"},
      {R"(["e","t",1,2,[],null])", "ok"},
      {R"({"eventId":"e","eventTitle":"t","startTime":1,"endTime":2,"attendees":[{"name":"a"}]})",
       "invalid type: map, expected a string"},
  });
}

TEST(ScreenCaptureSourceRecord, DefaultsAndBounds) {
  EXPECT_EQ(value<ScreenCaptureSource>(R"({"id":"1","kind":"display","name":"n"})"),
            (ScreenCaptureSource{"1", "display", "n", std::nullopt, std::nullopt, 0, 0}));
  // Trailing members may be left off this array, and the two sizes become 0 as in the object form.
  EXPECT_EQ(value<ScreenCaptureSource>(R"(["1","window","n"])"),
            (ScreenCaptureSource{"1", "window", "n", std::nullopt, std::nullopt, 0, 0}));
  // 4294967295 is the largest u32, so the upper bound itself is accepted.
  EXPECT_EQ(value<ScreenCaptureSource>(R"(["1","w","n",null,"p",4294967295])").width, 4294967295u);
  // An absent width becomes 0, but an explicit null is refused. Arrays of three to seven elements
  // fit: two are too few and eight too many, though the short one's message speaks of seven.
  expect_outcomes<ScreenCaptureSource>({
      {R"({"id":"1","kind":"k","name":"n","width":null})", "invalid type: null, expected u32"},
      {R"({"id":"1","kind":"k","name":"n","width":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"1","kind":"k","name":"n","width":1920.5})", "invalid type: floating point `1920.5`, expected u32"},
      {R"(["1","k"])", "invalid length 2, expected struct ScreenCaptureSource with 7 elements"},
      {R"(["1","k","n",null,null,1,2,3])", "invalid length 8, expected fewer elements in array"},
  });
}

TEST(DazizeDesktopRequests, OptionsAndWindowRequests) {
  auto empty = value<DazizeDesktopBridgeInitOptions>("{}");
  EXPECT_EQ(empty, DazizeDesktopBridgeInitOptions{});
  // An empty list stays distinct from an absent one: the optional is set and holds nothing. A null
  // `testMode` counts as absent.
  auto listed = value<DazizeDesktopBridgeInitOptions>(R"({"acquirePermissionsOnStartup":[],"testMode":null})");
  ASSERT_TRUE(listed.acquire_permissions_on_startup);
  EXPECT_TRUE(listed.acquire_permissions_on_startup->empty());
  EXPECT_FALSE(listed.test_mode);
  // Being optional does not shorten the array form: two nulls fail where three places are
  // expected. A string in place of the list and a number inside it give different messages.
  expect_outcomes<DazizeDesktopBridgeInitOptions>({
      {R"([null, null])", "invalid length 2, expected struct DazizeDesktopBridgeInitOptions with 3 elements"},
      {R"({"acquirePermissionsOnStartup":"mic"})", "invalid type: string \"mic\", expected a sequence"},
      {R"({"acquirePermissionsOnStartup":["mic",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"testMode":"true"})", "invalid type: string \"true\", expected a boolean"},
  });
  // A null `windowId` is a type error, not a missing field, because the key is present.
  expect_outcomes<DazizeDesktopStartRecordingRequest>({
      {R"({"uploadToken":"t"})", "missing field `windowId`"},
      {R"({"windowId":"w"})", "missing field `uploadToken`"},
      {R"({"windowId":null,"uploadToken":"t"})", "invalid type: null, expected a string"},
  });
  expect_outcomes<DazizeDesktopWindowRequest>({
      {R"(["w"])", "ok"},
      {R"(["w","x"])", "invalid length 2, expected fewer elements in array"},
      {R"({"windowId":5})", "invalid type: integer `5`, expected a string"},
  });
}

TEST(FeedbackFrontendContextRecord, AllOptional) {
  EXPECT_EQ(value<FeedbackFrontendContext>("{}"), FeedbackFrontendContext{});
  EXPECT_EQ(value<FeedbackFrontendContext>("[null,null,null,null,null,null]"), FeedbackFrontendContext{});
  // `selectedWorkspaceId` sorts before `useStaging`, so the 2 is reported first and the bad flag
  // is not reached.
  expect_outcomes<FeedbackFrontendContext>({
      {"[null,null,null,null,null]", "invalid length 5, expected struct FeedbackFrontendContext with 6 elements"},
      {R"({"devModeEnabled":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"useStaging":1,"selectedWorkspaceId":2})", "invalid type: integer `2`, expected a string"},
  });
}

TEST(FlushLiveTranscriptSegmentRecord, FormsAndKeys) {
  EXPECT_EQ(value<db::FlushLiveTranscriptSegment>(R"(["t","mic"])"), (db::FlushLiveTranscriptSegment{"t", "mic", std::nullopt}));
  // `speaker_label` is an unknown key and is ignored without an error, leaving the speaker empty;
  // the key that fills it is `speakerLabel`.
  EXPECT_EQ(value<db::FlushLiveTranscriptSegment>(R"({"text":"t","source":"speaker","speaker_label":"x"})").speaker,
            std::nullopt);
  EXPECT_EQ(value<db::FlushLiveTranscriptSegment>(R"({"text":"t","source":"s","speakerLabel":"Speaker 2"})").speaker,
            "Speaker 2");
  EXPECT_TRUE(json::from_value<std::vector<db::FlushLiveTranscriptSegment>>(nlohmann::json::array())->empty());
  // Keys match by case, so `Text` does not stand in for `text`. The array form may leave off the
  // speaker: two or three elements fit, one or four do not.
  expect_outcomes<db::FlushLiveTranscriptSegment>({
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
}  // namespace ql::capture
