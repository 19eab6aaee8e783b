// Linking recordings to calendar invites and the meeting-link suggestions,
// through the command surface over a real library.

#include <gtest/gtest.h>

#include "library_fixture.hpp"

namespace ql::commands::test {
namespace {

using nlohmann::json;

struct CalendarLinkCommandsTest : LibraryTest {
  std::string column(const std::string& id, const std::string& name) {
    auto rows = sql("SELECT quote(" + name + ") AS v FROM recordings WHERE id = '" + id + "'");
    return rows.empty() ? "<no row>" : rows[0].text("v").value_or("?");
  }
  static json event_json(const std::string& id, const std::string& title) {
    return json{{"id", id},
                {"title", title},
                {"startTime", 1'741'168'800'000},
                {"endTime", 1'741'172'400'000},
                {"isAllDay", false},
                {"attendees", json::array({{{"name", "Ada"}}, {{"email", "bo@x"}}, json::object()})},
                {"meetingUrl", "https://meet.example/q"}};
  }
};

TEST_F(CalendarLinkCommandsTest, LinkAndUnlinkGoThroughTheirRows) {
  add("r", "2025-03-05T13:07:00Z", "Something I typed", "", "");
  EXPECT_EQ(answer("link_recording_to_calendar_event", json{{"recordingId", "r"}, {"event", event_json("ev", "Sync")}}),
            nullptr);
  EXPECT_EQ(column("r", "title"), "'Sync'");
  EXPECT_EQ(column("r", "event_attendees"), R"('["Ada","bo@x"]')");
  EXPECT_EQ(column("r", "meeting_url"), "'https://meet.example/q'");
  // The array form of the event is read too.
  const json as_array = json::array({"ev2", "Planning", 1, 2, nullptr, nullptr, false, nullptr, nullptr,
                                     json::array(), nullptr});
  EXPECT_EQ(answer("link_recording_to_calendar_event", json{{"recordingId", "r"}, {"event", as_array}}), nullptr);
  EXPECT_EQ(column("r", "title"), "'Planning'");  // still the old invite's title
  EXPECT_EQ(column("r", "meeting_url"), "NULL");

  const auto unlinked = answer("unlink_recording_from_calendar_event", json{{"recordingId", "r"}});
  EXPECT_EQ(unlinked["id"], "r");
  EXPECT_EQ(unlinked["event_id"], nullptr);
  EXPECT_TRUE(unlinked["title"].get<std::string>().starts_with("Recording March 0")) << unlinked["title"];
  EXPECT_EQ(refusal("unlink_recording_from_calendar_event", json{{"recordingId", "nobody"}}),
            "no rows returned by a query that expected to return at least one row");
  // Linking an id without a row is no error.
  EXPECT_EQ(answer("link_recording_to_calendar_event", json{{"recordingId", "nobody"}, {"event", event_json("e", "t")}}),
            nullptr);
}

TEST_F(CalendarLinkCommandsTest, NoLocalCalendarMeansNoSuggestions) {
  add("r", "2025-03-05T13:07:00Z", "Meeting", "", "");
  add("s", "2025-03-05T13:07:00Z", "Dictated", "", "", "snippet");
  for (const char* id : {"r", "s", "nobody"}) {
    EXPECT_EQ(answer("list_meeting_link_candidates", json{{"recordingId", id}}), json::array()) << id;
    EXPECT_EQ(answer("list_meeting_link_candidates", json{{"recordingId", id}, {"limit", 3}}), json::array()) << id;
    EXPECT_EQ(answer("suggest_meeting_merge", json{{"recordingId", id}}), nullptr) << id;
  }
  EXPECT_EQ(refusal("list_meeting_link_candidates", json{{"recordingId", "r"}, {"limit", -1}}),
            "invalid args `limit` for command `list_meeting_link_candidates`: invalid value: integer `-1`, expected u32");
}

}  // namespace
}  // namespace ql::commands::test
