/*
 * Tests linking recordings to calendar invites, unlinking them again, and ranking the invites that
 * could belong to a recording. The link tests insert a row, run the operation to completion on the
 * fixture's runtime and read the row back, so they check what was stored. The central rule is that
 * a title the user chose survives, while a generated one, or one taken over from an earlier
 * invite, may be replaced. The ranking and JSON tests need no database.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/nlohmann.hpp"

#include "db/calendar_links.hpp"
#include "db/recording_queries.hpp"
#include "db_fixture.hpp"
#include "recording_rows.hpp"

namespace ql::db {
namespace {

using db::test::at;
using db::test::DbTest;
using db::test::make_recording;

constexpr const char* kLinkNow = "2023-11-14T22:13:20Z";  // the manual clock's wall time

// Returns one hour for any instant, so the local times in generated titles do not depend on the
// time zone of the machine running the tests.
std::chrono::seconds pinned_plus_one(std::chrono::sys_seconds) { return std::chrono::hours(1); }

// The times are in milliseconds and lie 3,600,000 apart, which makes the invite one hour long. Its
// start is the same instant as kLinkNow.
CalendarEvent invite(std::string id, std::string title, std::optional<std::string> url = std::nullopt) {
  CalendarEvent e;
  e.id = std::move(id);
  e.title = std::move(title);
  e.start_time = 1'700'000'000'000;
  e.end_time = 1'700'003'600'000;
  e.meeting_url = std::move(url);
  return e;
}

class CalendarLinksTest : public DbTest {
 protected:
  // Opened while the fixture is being constructed, before any SetUp() runs. Each test gets its own
  // fixture object.
  Database db = open();

  void add(const std::string& id, const std::string& title, std::optional<std::string> event_title = std::nullopt) {
    Recording r = make_recording(id, title, "2025-03-05T13:07:00Z");
    r.event_title = std::move(event_title);
    // An event title marks the row as linked before, so it gets an event id as well. Rows added
    // without one stand for recordings that never had a link.
    if (r.event_title) r.event_id = "old-event";
    ASSERT_TRUE(rt->block_on(insert_recording(db, r)));
  }
  // The first value() unwraps the result of the query, the second the optional row, so this is
  // meant for ids known to exist.
  Recording row(const std::string& id) { return rt->block_on(get_recording(db, id)).value().value(); }
  void link(const std::string& id, CalendarEvent e) {
    auto linked = rt->block_on(link_recording_to_calendar_event(db, id, std::move(e)));
    ASSERT_TRUE(linked) << linked.error().message;
  }
  Result<Recording> unlink(const std::string& id) {
    return rt->block_on(unlink_recording_from_calendar_event(db, id, pinned_plus_one));
  }
};

TEST_F(CalendarLinksTest, LinkingStoresTheInviteAndItsAttendees) {
  add("r", "Typed by the user");
  CalendarEvent e = invite("ev-1", "  Design review ");
  // For each attendee the name is stored if there is one, else the address. An empty name still
  // counts as present, so the third entry gives "" and not f@x. The fourth has neither and is
  // skipped, which leaves three entries.
  e.attendees = {{"A", std::nullopt}, {std::nullopt, "e@x"}, {"", "f@x"}, {std::nullopt, std::nullopt}};
  link("r", e);
  const Recording r = row("r");
  EXPECT_EQ(r.event_id, "ev-1");
  EXPECT_EQ(r.event_title, "  Design review ");
  EXPECT_EQ(r.event_start_time, 1'700'000'000'000);
  EXPECT_EQ(r.event_end_time, 1'700'003'600'000);
  EXPECT_EQ(r.event_attendees, R"(["A","e@x",""])");
  EXPECT_EQ(r.meeting_url, std::nullopt);
  // Never linked before: the invite's title, as received, and a new visit.
  EXPECT_EQ(r.title, "  Design review ");
  EXPECT_EQ(r.visited_at, at(kLinkNow));

  // An id without a row is no error and writes nothing.
  link("nobody", invite("ev-2", "X"));
  EXPECT_EQ(query(db, "SELECT id FROM recordings WHERE event_id = 'ev-2'").size(), 0u);
}

TEST_F(CalendarLinksTest, RelinkingKeepsATitleTheUserChose) {
  struct Case {
    std::string title;
    std::string old_invite_title;
    bool takes_new_title;
  };
  // The old title gives way if it equals the old invite's title after trimming, if it is the
  // default name in any letter case, or if it has the exact shape of a generated title. "Recording
  // March 5 2025" only resembles that shape and is kept.
  const std::vector<Case> cases = {
      {"My own words", "Standup", false},
      {" Standup  ", "Standup", true},
      {"NEW RECORDING", "Standup", true},
      {"Recording March 05, 2025 at 02:07 PM", "Standup", true},
      {"Recording March 5 2025", "Standup", false},
      {"Anything", "   ", true},  // the old link had a blank title
  };
  int n = 0;
  for (const auto& c : cases) {
    // All cases share one database, so each needs an id of its own.
    const std::string id = "r" + std::to_string(n++);
    add(id, c.title, c.old_invite_title);
    link(id, invite("ev-new", "Planning", "https://meet.example/x"));
    const Recording r = row(id);
    EXPECT_EQ(r.title, c.takes_new_title ? "Planning" : c.title) << c.title;
    EXPECT_EQ(r.meeting_url, "https://meet.example/x");
    EXPECT_EQ(r.event_title, "Planning");
  }
}

TEST_F(CalendarLinksTest, UnlinkingClearsTheLinkAndGivesBackAPlaceholderTitle) {
  // Both sides carry stray spaces in different places, yet the title counts as taken from the
  // invite, so unlinking replaces it. "My notes" differs from the invite's title and stays.
  add("same", " Standup", "Standup ");
  add("own", "My notes", "Standup");
  add("unlinked", "Plain");
  const auto same = unlink("same");
  ASSERT_TRUE(same) << same.error().message;
  // 13:07 UTC in the pinned zone UTC+1.
  EXPECT_EQ(same->title, "Recording March 05, 2025 at 02:07 PM");
  EXPECT_EQ(unlink("own").value().title, "My notes");
  EXPECT_EQ(unlink("unlinked").value().title, "Plain");
  // Reads the rows again, so the clearing is checked in the database and not just in the returned
  // records. The row that was never linked goes through the same call without an error.
  for (const char* id : {"same", "own", "unlinked"}) {
    const Recording r = row(id);
    EXPECT_EQ(r.event_id, std::nullopt);
    EXPECT_EQ(r.event_title, std::nullopt);
    EXPECT_EQ(r.event_start_time, std::nullopt);
    EXPECT_EQ(r.event_end_time, std::nullopt);
    EXPECT_EQ(r.event_attendees, std::nullopt);
    EXPECT_EQ(r.meeting_url, std::nullopt);
  }
  // Unlike linking, unlinking an unknown id is an error.
  auto missing = unlink("nobody");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "no rows returned by a query that expected to return at least one row");
}

// Candidates are ordered by how well they fit the recording, and equal fits keep their input
// order, so the sort has to be stable.
TEST(MeetingLinkCandidatesTest, RanksFitsBestFirstAndKeepsTheLimit) {
  constexpr std::int64_t kMinute = 60'000;
  constexpr std::int64_t kTen = 1'741'168'800'000;
  // The recording lasts 60 minutes from kTen, and at_minutes() places events relative to that
  // start. An event from 45 to 105 thus overlaps it by 15 minutes, less than the 30 of
  // "late-half", and ranks after it.
  const recordings::RecordingSpan recording{kTen, kTen + 60 * kMinute};
  auto at_minutes = [&](std::string id, std::int64_t from, std::int64_t to) {
    CalendarEvent e = invite(std::move(id), "t");
    e.start_time = kTen + from * kMinute;
    e.end_time = kTen + to * kMinute;
    return e;
  };
  const std::vector<CalendarEvent> events = {
      at_minutes("far", -180, -120),     // no overlap, low confidence: left out
      at_minutes("late-half", 30, 90),   // 30 minutes
      at_minutes("exact", 0, 60),        // confidence 1
      at_minutes("twin-a", 45, 105),     // two equal fits keep their order
      at_minutes("twin-b", 45, 105),
      at_minutes("exact-2", 0, 60),
  };
  std::vector<std::string> ids;
  for (const auto& c : rank_meeting_link_candidates(recording, events, std::nullopt)) ids.push_back(c.event.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"exact", "exact-2", "late-half", "twin-a", "twin-b"}));

  EXPECT_EQ(rank_meeting_link_candidates(recording, events, 0u).size(), 1u);   // raised to 1
  EXPECT_EQ(rank_meeting_link_candidates(recording, events, 2u).size(), 2u);
  // Thirty equal events are more than any limit lets through: a request for 100 yields 24, and no
  // request at all yields 8.
  std::vector<CalendarEvent> many(30, at_minutes("same", 0, 60));
  EXPECT_EQ(rank_meeting_link_candidates(recording, many, 100u).size(), 24u);  // lowered to 24
  EXPECT_EQ(rank_meeting_link_candidates(recording, many, std::nullopt).size(), 8u);
}

// The confidence is a float, and 0.0375 has no exact binary form. Widened to double as it is, it
// would print with a tail of extra digits, so the writer has to keep the short float form.
TEST(MeetingLinkCandidatesTest, WritesTheCandidateWithTheFloatsOwnDigits) {
  MeetingLinkCandidate c{invite("ev", "Sync"), 0.0375f, 0, "Closest invite by timing"};
  const auto j = meeting_link_candidate_to_json(c);
  const std::string text = j.dump();
  EXPECT_TRUE(text.starts_with(R"({"event":{"id":"ev","title":"Sync","startTime":1700000000000,)")) << text;
  EXPECT_NE(text.find(R"(},"confidence":0.0375,"overlapMinutes":0,"reason":"Closest invite by timing"})"),
            std::string::npos)
      << text;
  // A whole confidence is still written with its decimal part, as 1.0, so it remains a floating
  // point number in the JSON.
  EXPECT_EQ(meeting_link_candidate_to_json({invite("ev", "Sync"), 1.0f, 60, "r"})["confidence"].dump(), "1.0");
}

}  // namespace
}  // namespace ql::db
