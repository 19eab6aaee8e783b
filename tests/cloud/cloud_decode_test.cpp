// Reading the workspace replies: the rules each record adds to the codec's
// (presence, kinds, array-form lengths and their texts).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/calendar_records.hpp"
#include "cloud/canonical_records.hpp"
#include "cloud/people_records.hpp"
#include "cloud/recording_records.hpp"
#include "cloud/series_records.hpp"
#include "json/codec.hpp"

namespace ql::cloud {
namespace {

// "ok" or the error of reading `text`'s value tree as T.
template <class T>
std::string decode_outcome(std::string_view text) {
  auto tree = json::parse(text);
  if (!tree) return "parse: " + tree.error().message;
  auto r = json::from_value<T>(*tree);
  return r ? "ok" : r.error().message;
}

struct DecodeCase {
  std::string text;
  std::string outcome;
};

template <class T>
void expect_outcomes(const std::vector<DecodeCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode_outcome<T>(c.text), c.outcome);
  }
}

// A RawRecording array of `n` elements: the six required fields filled, the
// other elements null, except the lists from 32 on, which are empty arrays.
std::string recording_array(std::size_t n) {
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ",";
    switch (i) {
      case 0: out += "1"; break;
      case 1: out += "\"p\""; break;
      case 2: out += "\"n\""; break;
      case 6: case 7: out += "\"2024-05-01T10:00:00Z\""; break;
      case 27: out += "\"upload\""; break;
      case 32: case 34: case 35: case 36: case 38: out += "[]"; break;
      default: out += "null"; break;
    }
  }
  return out + "]";
}

constexpr std::string_view kRequiredOnly =
    R"({"id":1,"public_id":"p","name":"n","created_at":"c","updated_at":"u","source":"s"})";

TEST(CloudRecordingDecode, ArrayFormLengths) {
  const std::string expected = ", expected struct RawRecording with 39 elements";
  expect_outcomes<RawRecording>({
      {recording_array(39), "ok"},
      {recording_array(38), "ok"},
      {recording_array(37), "invalid length 37" + expected},
      {recording_array(34), "invalid length 37" + expected},
      {recording_array(33), "invalid length 33" + expected},
      // summaries may be left off, but type (33) may not.
      {recording_array(32), "invalid length 33" + expected},
      {recording_array(31), "invalid length 31" + expected},
      {recording_array(0), "invalid length 0" + expected},
      {recording_array(40), "invalid length 40, expected fewer elements in array"},
  });
  auto row = json::read<RawRecording>(recording_array(38));
  ASSERT_TRUE(row) << row.error().message;
  EXPECT_TRUE(row->interview_companies.empty());
  EXPECT_FALSE(row->calendar_event);
}

TEST(CloudRecordingDecode, PresenceAndKinds) {
  auto with = [](std::string_view extra) {
    std::string t(kRequiredOnly);
    t.pop_back();
    return t + "," + std::string(extra) + "}";
  };
  expect_outcomes<RawRecording>({
      {std::string(kRequiredOnly), "ok"},
      {R"({"id":1,"public_id":"p","name":"n","created_at":"c","updated_at":"u"})", "missing field `source`"},
      {R"({"public_id":"p","name":"n","source":"s"})", "missing field `id`"},
      {with(R"("id":null)"), "ok"},
      {with(R"("tags":null)"), "invalid type: null, expected a sequence"},
      {with(R"("interview_companies":null)"), "invalid type: null, expected a sequence"},
      {with(R"("asset_duration_seconds":"90")"), "invalid type: string \"90\", expected f64"},
      {with(R"("attendees":[{"id":1,"speaker":2147483647}])"), "ok"},
      {with(R"("attendees":[{"id":1,"speaker":2147483648}])"),
       "invalid value: integer `2147483648`, expected i32"},
      {with(R"("attendees":[{"id":1,"speaker":1.0}])"), "invalid type: floating point `1.0`, expected i32"},
      {with(R"("tags":[{"created_automatically":null,"tag":{"id":1,"name":"a"}}])"),
       "invalid type: null, expected a boolean"},
      {with(R"("interview_companies":[{"id":3}])"), "missing field `company`"},
      {with(R"("attendees":[{"id":1,"screen_name":{"platform":"zoom"}}])"), "missing field `name`"},
      {with(R"("type":5)"), "invalid type: integer `5`, expected struct RawRecordingType"},
  });
  auto row = json::read<RawRecording>(with(
      R"("asset_duration_seconds":90,"type":{"id":"7","name":"t","icon":"i"},"attendees":[{"id":2,"person":null,"screen_name":{"name":"Ann"}}])"));
  ASSERT_TRUE(row) << row.error().message;
  EXPECT_EQ(row->asset_duration_seconds, 90.0);
  EXPECT_EQ(row->type->id, "7");
  ASSERT_EQ(row->attendees.size(), 1u);
  EXPECT_FALSE(row->attendees[0].person);
  EXPECT_FALSE(row->attendees[0].screen_name->id);
  EXPECT_TRUE(row->tags.empty() && row->summaries.empty() && row->default_permissions.empty());

  expect_outcomes<RecordingsGraphQlResponse>({{"{}", "missing field `interview`"}, {R"({"interview":[]})", "ok"}});
}

TEST(CloudPeopleDecode, CountsAndAggregates) {
  expect_outcomes<RawCount>({
      {R"({"count":0})", "ok"},
      {R"({"count":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"count":2.5})", "invalid type: floating point `2.5`, expected u64"},
      {R"({"count":null})", "invalid type: null, expected u64"},
  });
  expect_outcomes<PeoplePickerGraphQlResponse>({
      {R"({"person":[],"person_aggregate":{"aggregate":{"count":0}}})", "ok"},
      {R"({"person":[],"person_aggregate":{}})", "ok"},
      {R"({"person":[]})", "missing field `person_aggregate`"},
      {R"({"person":[],"person_aggregate":null})", "invalid type: null, expected struct RawAggregate"},
      {R"({"person":[{"id":1,"user":{}}],"person_aggregate":{}})", "missing field `id`"},
      {R"({"person":[{"id":1,"persona":{"id":2,"name":null}}],"person_aggregate":{}})",
       "invalid type: null, expected a string"},
      {R"({"person":[[1,null,null,null,null,null,null,null,null,null]],"person_aggregate":{}})",
       "invalid length 10, expected struct RawPickerPerson with 11 elements"},
  });
  expect_outcomes<RawIdOnly>({{"[]", "invalid length 0, expected struct RawIdOnly with 1 element"}});
  auto page = json::read<PeoplePickerGraphQlResponse>(
      R"({"person":[{"id":"5","firstName":"x","company_id":null,"interaction_id":{"a":1}}],"person_aggregate":{"aggregate":null}})");
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_EQ(page->person[0].id, "5");
  EXPECT_FALSE(page->person[0].first_name);
  EXPECT_FALSE(page->person[0].company_id);
  EXPECT_EQ(*page->person[0].interaction_id, nlohmann::json({{"a", 1}}));
  EXPECT_FALSE(page->person_aggregate.aggregate);
}

TEST(CloudCalendarDecode, EventsAndEmbeddedEvent) {
  expect_outcomes<CalendarEventsGraphQlResponse>({
      {R"({"calendar_event":[]})", "ok"},
      {"{}", "missing field `calendar_event`"},
      {R"({"calendar_event":null})", "invalid type: null, expected a sequence"},
      {R"({"calendar_event":[{"id":1,"end_time":"e"}]})", "missing field `start_time`"},
      {R"({"calendar_event":[{"id":1,"startTime":"s","end_time":"e"}]})", "missing field `start_time`"},
      {R"({"calendar_event":[{"id":1,"start_time":"s","end_time":null}]})", "invalid type: null, expected a string"},
      {R"({"calendar_event":[{"id":1,"start_time":"s","end_time":"e","is_recurring":"true"}]})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"calendar_event":[{"id":1,"start_time":"s","end_time":"e","settings":[{"setting":"bot"}]}]})",
       "missing field `value`"},
      {R"({"calendar_event":[{"id":1,"start_time":"s","end_time":"e","attendees":[{"user":{"person":{}}}]}]})",
       "missing field `id`"},
      {R"({"calendar_event":[[1,null,null,"s","e",null,null]]})", "ok"},
      {R"({"calendar_event":[[1,null,null,"s","e",null]]})",
       "invalid length 6, expected struct RawUpcomingEvent with 10 elements"},
  });
  expect_outcomes<RawCalendarEvent>({
      {R"({"id":1})", "ok"},
      {R"({"title":"t"})", "missing field `id`"},
      {R"([1,null,null,null,null,null,null])", "ok"},
  });
  auto page = json::read<CalendarEventsGraphQlResponse>(
      R"({"calendar_event":[{"id":1,"start_time":"s","end_time":"e","settings":[{"setting":"bot","value":null}],"attendees":[{"name":"A"}]}]})");
  ASSERT_TRUE(page) << page.error().message;
  const auto& event = page->calendar_event.at(0);
  EXPECT_FALSE(event.is_recurring);
  EXPECT_TRUE(event.settings.at(0).value.is_null());
  EXPECT_FALSE(event.attendees.at(0).is_organizer);
  EXPECT_FALSE(event.attendees.at(0).user);
}

TEST(CloudSeriesDecode, RowsAndEvents) {
  expect_outcomes<SeriesDirectoryGraphQlResponse>({
      {"{}", "missing field `interview`"},
      {R"({"interview":[]})", "ok"},
      {R"({"interview":[{"id":1,"calendar_event":null}]})", "ok"},
      {R"({"interview":[{"display_ts":"t"}]})", "missing field `id`"},
      {R"({"interview":[{"id":1,"calendar_event":{"title":"t"}}]})", "missing field `ical_uid`"},
      {R"({"interview":[{"id":1,"calendar_event":{"ical_uid":null}}]})", "invalid type: null, expected a string"},
      {R"({"interview":[{"id":1,"calendar_event":{"ical_uid":"u","is_recurring":null}}]})",
       "invalid type: null, expected a boolean"},
      {R"({"interview":[{"id":1,"display_ts":5}]})", "invalid type: integer `5`, expected a string"},
      {R"({"interview":[[1,null]]})", "invalid length 2, expected struct RawSeriesRecording with 3 elements"},
  });
  expect_outcomes<RawSeriesCalendarEvent>({
      {R"(["u","t"])", "ok"},
      {R"(["u"])", "invalid length 1, expected struct RawSeriesCalendarEvent with 3 elements"},
  });
}

TEST(CloudCanonicalDecode, SnapshotRules) {
  expect_outcomes<CanonicalSnapshotGraphQlResponse>({
      {R"({"interview":[]})", "ok"},
      {"{}", "missing field `interview`"},
      {R"({"interview":null})", "invalid type: null, expected a sequence"},
  });
  expect_outcomes<RawCanonicalRecording>({
      {R"({"id":1,"public_id":"p"})", "ok"},
      {R"({"id":null,"public_id":"p"})", "ok"},
      {R"({"public_id":"p"})", "missing field `id`"},
      {R"({"id":1,"public_id":null})", "invalid type: null, expected a string"},
      {R"({"id":1,"public_id":"p","sentences":null})", "invalid type: null, expected a sequence"},
      {R"({"id":1,"public_id":"p","asset_is_audio":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"id":1,"public_id":"p","sentences":[{"start_sec":"12"}]})",
       "invalid type: string \"12\", expected f64"},
      {R"({"id":1,"public_id":"p","sentences":[{"speaker":2.0}]})",
       "invalid type: floating point `2.0`, expected i64"},
      {R"({"id":1,"public_id":"p","sentences":[{"speaker":9223372036854775808}]})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"id":1,"public_id":"p","sentences":[["a",0,1]]})",
       "invalid length 3, expected struct RawCanonicalSentence with 4 elements"},
      {R"([1,"p",null,null,null,null,null,null,null,null])", "ok"},
      {R"([1,"p",null,null,null,null,null,null,null])",
       "invalid length 9, expected struct RawCanonicalRecording with 12 elements"},
  });
  auto snapshot = json::read<RawCanonicalRecording>(
      R"({"id":1,"public_id":"p","calendar_event":{"id":3,"ical_uid":"u","title":"t","start_time":"s","end_time":"e","meeting_url":"m"},
          "sentences":[{"Text":"x","start_sec":12,"speaker":-1},["a",0.5,1,2]],
          "attendees":[{"speaker":2},{"screen_name":{}}]})");
  ASSERT_TRUE(snapshot) << snapshot.error().message;
  EXPECT_FALSE(snapshot->calendar_event->meeting_platform);
  EXPECT_FALSE(snapshot->calendar_event->is_recurring);
  EXPECT_FALSE(snapshot->sentences[0].text);
  EXPECT_EQ(snapshot->sentences[0].start_sec, 12.0);
  EXPECT_EQ(snapshot->sentences[0].speaker, -1);
  EXPECT_EQ(snapshot->sentences[1].speaker, 2);
  EXPECT_FALSE(snapshot->attendees[0].person || snapshot->attendees[0].screen_name);
  EXPECT_FALSE(snapshot->attendees[1].screen_name->name);
}

}  // namespace
}  // namespace ql::cloud
