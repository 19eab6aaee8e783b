// Grouping the series directory rows into recurring meetings, and their
// display order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/series_directory.hpp"
#include "json/codec.hpp"

namespace ql::cloud {
namespace {

// Reads the rows from the JSON text itself, so a case can give ids as numbers or strings just as a
// reply might. A failed read is recorded here and yields an empty list. A case that expects "[]"
// still fails then, because the failed check has already marked the test. EXPECT is needed because
// ASSERT can't be used in a function that returns a value.
std::vector<RawSeriesRecording> series_rows(std::string_view text) {
  auto rows = json::read<std::vector<RawSeriesRecording>>(text);
  EXPECT_TRUE(rows) << rows.error().message;
  return rows ? *rows : std::vector<RawSeriesRecording>{};
}

// Input and result are both JSON text, so a case also fixes the key order, the written null and
// the order of the entries.
struct SeriesCase {
  std::string name;
  std::string rows;      // a JSON array of RawSeriesRecording
  std::string expected;  // the entries written as JSON
};

// In the first case three rows share the key "w" and become one entry with a count of 3. Its name,
// id and time come from row 30, whose number is written as the string "30"; the row with a null
// time still counts.
TEST(CloudSeriesDirectory, GroupingAndOrder) {
  // A row is left out when its event is null or absent, when is_recurring is false or absent, or
  // when its key is blank. "  abc " and "abc" merge into one entry of 2, while "ABC" stays apart
  // and takes the default name for its blank title. Times compare as text, so
  // "2024-06-01T00:00:00Z" comes before the same text without the Z, the longer one being greater.
  // Undated "ALPHA" (u0) and "alpha" (u2) tie once lower-cased, so the key puts u0 first, and
  // "Beta" follows.
  const std::vector<SeriesCase> cases = {
      {"empty", "[]", "[]"},
      {"three rows of one event, newest first",
       R"([{"id":30,"display_ts":"2024-03-05T10:00:00Z","calendar_event":{"ical_uid":"w","title":"Weekly sync","is_recurring":true}},
           {"id":20,"display_ts":"2024-02-27T10:00:00Z","calendar_event":{"ical_uid":"w","title":"Old name","is_recurring":true}},
           {"id":10,"display_ts":null,"calendar_event":{"ical_uid":"w","title":null,"is_recurring":true}}])",
       R"([{"id":"w","name":"Weekly sync","recordingCount":3,"latestRecordingId":"30","latestAt":"2024-03-05T10:00:00Z"}])"},
      {"rows that do not count",
       R"([{"id":1,"calendar_event":{"ical_uid":"a","is_recurring":false}},
           {"id":2,"calendar_event":null},
           {"id":3},
           {"id":4,"calendar_event":{"ical_uid":" \t ","is_recurring":true}},
           {"id":5,"calendar_event":{"ical_uid":"b"}}])",
       "[]"},
      {"keys trimmed, compared with case",
       R"([{"id":"7","calendar_event":{"ical_uid":"  abc ","title":"  Standup  ","is_recurring":true}},
           {"id":6,"calendar_event":{"ical_uid":"abc","is_recurring":true}},
           {"id":5,"calendar_event":{"ical_uid":"ABC","title":"   ","is_recurring":true}}])",
       R"([{"id":"ABC","name":"Recurring meeting","recordingCount":1,"latestRecordingId":"5","latestAt":null},)"
       R"({"id":"abc","name":"Standup","recordingCount":2,"latestRecordingId":"7","latestAt":null}])"},
      {"latest row without a title names the series",
       R"([{"id":2,"display_ts":"b","calendar_event":{"ical_uid":"k","is_recurring":true}},
           {"id":1,"display_ts":"a","calendar_event":{"ical_uid":"k","title":"Named","is_recurring":true}}])",
       R"([{"id":"k","name":"Recurring meeting","recordingCount":2,"latestRecordingId":"2","latestAt":"b"}])"},
      {"dated first, newest first; undated by lower-cased name, then key",
       R"([{"id":1,"calendar_event":{"ical_uid":"u1","title":"Beta","is_recurring":true}},
           {"id":2,"calendar_event":{"ical_uid":"u2","title":"alpha","is_recurring":true}},
           {"id":3,"display_ts":"2024-01-01T00:00:00Z","calendar_event":{"ical_uid":"u3","title":"Old","is_recurring":true}},
           {"id":4,"calendar_event":{"ical_uid":"u0","title":"ALPHA","is_recurring":true}},
           {"id":5,"display_ts":"2024-06-01T00:00:00Z","calendar_event":{"ical_uid":"u5","title":"New","is_recurring":true}},
           {"id":6,"display_ts":"2024-06-01T00:00:00","calendar_event":{"ical_uid":"u6","title":"Prefix","is_recurring":true}}])",
       R"([{"id":"u5","name":"New","recordingCount":1,"latestRecordingId":"5","latestAt":"2024-06-01T00:00:00Z"},)"
       R"({"id":"u6","name":"Prefix","recordingCount":1,"latestRecordingId":"6","latestAt":"2024-06-01T00:00:00"},)"
       R"({"id":"u3","name":"Old","recordingCount":1,"latestRecordingId":"3","latestAt":"2024-01-01T00:00:00Z"},)"
       R"({"id":"u0","name":"ALPHA","recordingCount":1,"latestRecordingId":"4","latestAt":null},)"
       R"({"id":"u2","name":"alpha","recordingCount":1,"latestRecordingId":"2","latestAt":null},)"
       R"({"id":"u1","name":"Beta","recordingCount":1,"latestRecordingId":"1","latestAt":null}])"},
      // Equal latestAt: the key decides, not the name.
      {"equal latestAt ordered by key",
       R"([{"id":1,"display_ts":"2024-03-05T10:00:00Z","calendar_event":{"ical_uid":"b-key","title":"Alpha","is_recurring":true}},
           {"id":2,"display_ts":"2024-03-05T10:00:00Z","calendar_event":{"ical_uid":"a-key","title":"Zeta","is_recurring":true}}])",
       R"([{"id":"a-key","name":"Zeta","recordingCount":1,"latestRecordingId":"2","latestAt":"2024-03-05T10:00:00Z"},)"
       R"({"id":"b-key","name":"Alpha","recordingCount":1,"latestRecordingId":"1","latestAt":"2024-03-05T10:00:00Z"}])"},
      // Compared as they are, "É" (C3 89) would sort before "é" (C3 A9).
      {"non-ASCII names lower-cased before comparing",
       R"([{"id":1,"calendar_event":{"ical_uid":"x","title":"Émile","is_recurring":true}},
           {"id":2,"calendar_event":{"ical_uid":"y","title":"éa","is_recurring":true}}])",
       R"([{"id":"y","name":"éa","recordingCount":1,"latestRecordingId":"2","latestAt":null},)"
       R"({"id":"x","name":"Émile","recordingCount":1,"latestRecordingId":"1","latestAt":null}])"},
  };
  for (const auto& c : cases) {
    // Names the case in each failure below, including one recorded inside series_rows.
    SCOPED_TRACE(c.name);
    // One text comparison covers grouping, naming, counting and sorting, so a change to the
    // written form of an entry breaks the cases that expect entries.
    EXPECT_EQ(json::write(group_series_directory(series_rows(c.rows))), c.expected);
  }
}

}  // namespace
}  // namespace ql::cloud
