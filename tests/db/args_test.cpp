/*
 * Checks how a recording and a calendar event are decoded from a JSON value tree, and that their
 * own writers produce JSON that decodes back to an equal record. Builders supply valid input, each
 * test spoils one part of it, and outcome() turns the Result into "ok" or the error text for an
 * exact comparison. The messages are therefore part of what is pinned down: changing a word in the
 * decoder breaks these tables. Both records are covered in an object form keyed by name and an
 * array form keyed by position, which differ in what may be left out.
 */
#include <gtest/gtest.h>

#include "db/calendar_event.hpp"
#include "db/recording_args.hpp"

namespace ql::db {
namespace {

// Gives the tests a record that decodes without error, so that a single changed key decides the
// result. The empty lists are spelled json::array() because empty braces do not reliably mean an
// array to nlohmann::json. created_at carries an offset on purpose, so the decoder has to convert
// it.
nlohmann::json minimal_recording() {
  return {{"id", "r1"},       {"created_at", "2024-05-01T10:00:00+02:00"},
          {"visited_at", "2024-05-01T08:00:00Z"}, {"title", "T"}, {"notes", ""},
          {"participants", nlohmann::json::array()}, {"tags", nlohmann::json::array()}, {"is_favorite", false}};
}

// Lets one table column hold both successes and failures. The overload for CalendarEvent further
// down works the same way.
std::string outcome(const Result<Recording>& r) { return r ? "ok" : r.error().message; }

TEST(RecordingArgsTest, MinimalObjectDecodesWithDefaults) {
  auto r = recording_from_value(minimal_recording());
  ASSERT_TRUE(r) << r.error().message;
  // 10:00 at offset +02:00 is 08:00 in UTC, so the offset is applied and not just dropped.
  EXPECT_EQ(format_rfc3339_utc(r->created_at), "2024-05-01T08:00:00Z");
  EXPECT_EQ(r->capture_mode, "audio");
  EXPECT_FALSE(r->is_archived);
  EXPECT_FALSE(r->kind);
  EXPECT_FALSE(r->duration);
  EXPECT_FALSE(r->record_start);
}

// Each case starts from a fresh valid record and sets one key, so an error can only come from that
// key.
TEST(RecordingArgsTest, ObjectFormAcceptsAndRefusesByKind) {
  struct Case {
    std::string key;
    nlohmann::json value;
    std::string expected;  // "ok" or the error text
  };
  // A default for an absent key does not imply that null is accepted: capture_mode and is_archived
  // may be missing but refuse null, while kind and duration take it. An integer field refuses
  // every floating point value given here, even a whole one: 1e3 is held as 1000.0. The number
  // 9223372036854775808 is 2^63, one more than a signed 64-bit integer can hold, so it is an
  // invalid value and not an invalid type. An unknown key is skipped whatever is nested in it.
  const std::vector<Case> cases = {
      {"capture_mode", nullptr, "invalid type: null, expected a string"},
      {"is_archived", nullptr, "invalid type: null, expected a boolean"},
      {"kind", nullptr, "ok"},
      {"duration", -5, "ok"},
      {"duration", nullptr, "ok"},
      {"duration", 12.5, "invalid type: floating point `12.5`, expected i64"},
      {"duration", 1e3, "invalid type: floating point `1000.0`, expected i64"},
      {"duration", 9223372036854775808ull, "invalid value: integer `9223372036854775808`, expected i64"},
      {"created_at", "2024-05-01", "premature end of input"},
      {"participants", nullptr, "invalid type: null, expected a sequence"},
      {"participants", {1}, "invalid type: integer `1`, expected a string"},
      {"unknown", {{"deep", {1, 2}}}, "ok"},
  };
  for (const auto& c : cases) {
    auto v = minimal_recording();
    // Replaces the key if the minimal record has it and adds it otherwise, so the same line serves
    // required and optional fields.
    v[c.key] = c.value;
    EXPECT_EQ(outcome(recording_from_value(v)), c.expected) << c.key << " = " << c.value.dump();
  }
}

TEST(RecordingArgsTest, MissingFieldsAndWrongShapesAreRefused) {
  auto v = minimal_recording();
  // The camel case spelling is no alias: it is passed over as an unknown key and the required one
  // still counts as missing.
  v.erase("created_at");
  v["createdAt"] = "2024-05-01T08:00:00Z";
  EXPECT_EQ(outcome(recording_from_value(v)), "missing field `created_at`");

  // nlohmann::json keeps object keys sorted, so "duration" is read before "title" and its fault is
  // the one reported, although title was set first.
  auto two_wrong = minimal_recording();
  two_wrong["title"] = 1;
  two_wrong["duration"] = "x";
  EXPECT_EQ(outcome(recording_from_value(two_wrong)), "invalid type: string \"x\", expected i64");

  // The last value is a JSON null. Only the part naming the expected type is compared, because the
  // beginning of the message depends on the kind of value found.
  for (const nlohmann::json& whole : {nlohmann::json("x"), nlohmann::json(1), nlohmann::json(true), nlohmann::json()}) {
    auto r = recording_from_value(whole);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("expected struct Recording"), std::string::npos) << r.error().message;
  }
}

// Builds the positional form with exactly n elements: a prefix of the 39 known ones, filled up
// with null beyond that. Positions carry the meaning here, so inserting or removing one element of
// the list shifts every later field. Counted from 0, "audio" is at 12, "s0" at 33, "p" at 34 and
// "bot" at 38.
nlohmann::json recording_array(std::size_t n) {
  nlohmann::json a = nlohmann::json::array();
  const nlohmann::json full = {"r1", "2024-05-01T08:00:00Z", "2024-05-01T08:00:00Z", "T", nullptr, nullptr, nullptr,
                               nullptr, nullptr, 5, nullptr, nullptr, "audio", nullptr, nullptr, nullptr, nullptr,
                               nullptr, "n", {"Ann"}, nlohmann::json::array(), true, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, false, nullptr, nullptr, "s0", "p", nullptr, nullptr, nullptr, "bot"};
  // The second condition stops the copy at the end of the list when n is larger, as in the 40
  // element case.
  for (std::size_t i = 0; i < n && i < full.size(); ++i) a.push_back(full[i]);
  while (a.size() < n) a.push_back(nullptr);
  return a;
}

// The last five positions may be left out. With 34 elements the array ends at "s0", so
// split_from_id is set, while "p" at the next position is cut off and transcription_provider stays
// empty. One element fewer or one more than the permitted range is refused, each with its own
// message.
TEST(RecordingArgsTest, ArrayFormNeedsThirtyFourToThirtyNineElements) {
  auto r34 = recording_from_value(recording_array(34));
  ASSERT_TRUE(r34) << r34.error().message;
  EXPECT_EQ(r34->split_from_id, "s0");
  EXPECT_FALSE(r34->transcription_provider);
  EXPECT_EQ(r34->participants, std::vector<std::string>{"Ann"});
  auto r39 = recording_from_value(recording_array(39));
  ASSERT_TRUE(r39);
  EXPECT_EQ(r39->cloud_capture_mode, "bot");
  EXPECT_EQ(outcome(recording_from_value(recording_array(33))),
            "invalid length 33, expected struct Recording with 39 elements");
  EXPECT_EQ(outcome(recording_from_value(recording_array(40))), "invalid length 40, expected fewer elements in array");
}

// A short array names how many elements it held, also when defaulted
// fields lie between its end and the first field it cannot do without.
TEST(RecordingArgsTest, ShortArrayReportsTheNumberOfElementsFound) {
  // The lengths stop at different places: 12 ends just before the "audio" element and 13 just
  // after it, and 33 is one short of the smallest accepted length. In each case the message has to
  // give n itself, not the position of some field.
  for (std::size_t n : {0u, 5u, 12u, 13u, 16u, 30u, 33u}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(outcome(recording_from_value(recording_array(n))),
              "invalid length " + std::to_string(n) + ", expected struct Recording with 39 elements");
  }
}

// The record passes through text and is parsed again, so writer and decoder have to agree on key
// names and on number and time formats. Fields left unset must come back unset for the comparison
// to hold.
TEST(RecordingArgsTest, WrittenJsonDecodesToTheSameRecord) {
  Recording r;
  r.id = "r1";
  r.created_at = *parse_rfc3339("2024-05-23T10:11:12.250Z");
  // A single nanosecond shows that fractions of a second keep full precision; a writer that rounds
  // to milliseconds would lose it.
  r.visited_at = *parse_rfc3339("2024-05-23T10:11:12.000000001Z");
  r.title = "T";
  r.kind = "snippet";
  r.duration = 12;
  r.notes = "n";
  r.tags = {"a", "b"};
  r.record_start = r.created_at;
  r.is_archived = true;
  r.diarization_model = "m";
  r.capture_mode = "screen";
  auto back = recording_from_value(nlohmann::json::parse(recording_to_json_string(r)));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, r);
  // The codec's own writer gives the same keys.
  EXPECT_EQ(nlohmann::json::parse(json::write(r)).size(), nlohmann::json::parse(recording_to_json_string(r)).size());
}

// Event keys are in camel case, unlike those of a recording. The optional members are left out,
// and the tests add them when needed.
nlohmann::json minimal_event() {
  return {{"id", "e1"}, {"title", "Sync"}, {"startTime", 1}, {"endTime", 2}, {"isAllDay", false},
          {"attendees", nlohmann::json::array()}};
}

std::string outcome(const Result<CalendarEvent>& r) { return r ? "ok" : r.error().message; }

TEST(CalendarEventArgsTest, ObjectFormFieldsAndColour) {
  auto e = calendar_event_from_value(minimal_event());
  ASSERT_TRUE(e) << e.error().message;
  // Fails if even one of the optional members was filled without being in the input.
  EXPECT_FALSE(e->location || e->notes || e->calendar_name || e->calendar_color || e->meeting_url);

  struct Case {
    std::string key;
    nlohmann::json value;
    std::string expected;
  };
  // A colour is exactly three numbers from 0 to 255, so 256 and -1 are refused as values, and two
  // or four elements by length. Times may be negative but must be integers. The accepted attendees
  // case mixes both forms in one list: two objects, one with an extra key that is ignored, and a
  // pair read by position. A one element array is refused, since that form needs name and email.
  const std::vector<Case> cases = {
      {"calendarColor", {66, 133, 244}, "ok"},
      {"calendarColor", {66, 133}, "invalid length 2, expected a tuple of size 3"},
      {"calendarColor", {66, 133, 244, 0}, "invalid length 4, expected fewer elements in array"},
      {"calendarColor", {256, 0, 0}, "invalid value: integer `256`, expected u8"},
      {"calendarColor", {-1, 0, 0}, "invalid value: integer `-1`, expected u8"},
      {"calendarColor", "#4285f4", "invalid type: string \"#4285f4\", expected a tuple of size 3"},
      {"location", nullptr, "ok"},
      {"isAllDay", nullptr, "invalid type: null, expected a boolean"},
      {"startTime", -5, "ok"},
      {"startTime", 1.5, "invalid type: floating point `1.5`, expected i64"},
      {"startTime", "12", "invalid type: string \"12\", expected i64"},
      {"startTime", 9223372036854775808ull, "invalid value: integer `9223372036854775808`, expected i64"},
      {"attendees", {{{"name", "Ann"}}, {{"email", "b@x"}, {"extra", 1}}, {"Cy", nullptr}}, "ok"},
      {"attendees", {{"Ann"}}, "invalid length 1, expected struct Attendee with 2 elements"},
      {"attendees", {"Ann"}, "invalid type: string \"Ann\", expected struct Attendee"},
      {"unknown", {{"x", {1}}}, "ok"},
  };
  for (const auto& c : cases) {
    auto v = minimal_event();
    v[c.key] = c.value;
    EXPECT_EQ(outcome(calendar_event_from_value(v)), c.expected) << c.key << " = " << c.value.dump();
  }
  auto coloured = minimal_event();
  coloured["calendarColor"] = {66, 133, 244};
  auto with_colour = calendar_event_from_value(coloured);
  ASSERT_TRUE(with_colour) << with_colour.error().message << coloured.dump();
  // The extra parentheses keep the commas inside the braces from being taken as macro argument
  // separators.
  EXPECT_EQ(with_colour->calendar_color, (RgbColor{66, 133, 244}));

  auto no_attendees = minimal_event();
  no_attendees.erase("attendees");
  EXPECT_EQ(outcome(calendar_event_from_value(no_attendees)), "missing field `attendees`");
}

TEST(CalendarEventArgsTest, TheFirstWrongValueInReadingOrderIsReported) {
  // A colour of the wrong length is met after "attendees" and before the other keys.
  auto v = minimal_event();
  // Two faults are present here, and "calendarColor" sorts before "endTime". Once "attendees" is
  // spoiled as well, its error comes first.
  v["calendarColor"] = {1, 2};
  v["endTime"] = "late";
  EXPECT_EQ(outcome(calendar_event_from_value(v)), "invalid length 2, expected a tuple of size 3");
  v["attendees"] = {"Ann"};
  EXPECT_EQ(outcome(calendar_event_from_value(v)), "invalid type: string \"Ann\", expected struct Attendee");

  // In the array form the position decides instead of the key. The short colour at position 8 is
  // met before the bad attendees at 9, and a null put at position 6, which must be a boolean, then
  // wins over both.
  nlohmann::json a = {"e1", "Sync", 1, 2, nullptr, nullptr, false, nullptr, {1, 2}, "bad", nullptr};
  EXPECT_EQ(outcome(calendar_event_from_value(a)), "invalid length 2, expected a tuple of size 3");
  a[6] = nullptr;
  EXPECT_EQ(outcome(calendar_event_from_value(a)), "invalid type: null, expected a boolean");
}

TEST(CalendarEventArgsTest, ArrayFormNeedsEveryElement) {
  // The explicit arrays matter: nlohmann::json turns a braced list of pairs that start with a
  // string into an object, so {{"Ann", "a@x"}} would become {"Ann": "a@x"}.
  nlohmann::json a = {"e1", "Sync", 1, 2, "Room", nullptr, true, "Work", {1, 2, 3},
                       nlohmann::json::array({nlohmann::json::array({"Ann", "a@x"})}), "https://m"};
  auto e = calendar_event_from_value(a);
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_EQ(e->attendees, (std::vector<Attendee>{{"Ann", "a@x"}}));
  // Position 10 is the meeting URL, which the object form may omit. Here it still has to be
  // present, as null if there is none; unlike for a recording, no trailing element is optional.
  auto short_a = a;
  short_a.erase(10);
  EXPECT_EQ(outcome(calendar_event_from_value(short_a)),
            "invalid length 10, expected struct CalendarEvent with 11 elements");
  auto long_a = a;
  long_a.push_back(0);
  EXPECT_EQ(outcome(calendar_event_from_value(long_a)), "invalid length 12, expected fewer elements in array");
  for (const nlohmann::json& whole : {nlohmann::json("x"), nlohmann::json(1), nlohmann::json(false), nlohmann::json()}) {
    auto r = calendar_event_from_value(whole);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("expected struct CalendarEvent"), std::string::npos) << r.error().message;
  }
}

// Covers values that are easily lost on the way: a negative start, the colour limits 0 and 255, an
// absent member between present ones, and attendees with only a name or only an address.
TEST(CalendarEventArgsTest, WrittenEventDecodesToTheSameEvent) {
  CalendarEvent e{"e1", "Sync", -5, 10, "Room", std::nullopt, true, "Work", RgbColor{0, 128, 255},
                  {{"Ann", std::nullopt}, {std::nullopt, "b@x"}}, "https://meet"};
  auto back = calendar_event_from_value(nlohmann::json::parse(calendar_event_to_json(e).dump()));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, e);
}

}  // namespace
}  // namespace ql::db
