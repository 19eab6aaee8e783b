// The tray agenda's refreshes on the manual runtime: coalescing requests,
// dropping results after a reset, what each source gives, the timers, and
// the two conversions into entries.

#include <gtest/gtest.h>

#include "json/time.hpp"
#include "support/log_capture.hpp"
#include "tray_fixture.hpp"

namespace ql::meeting::test {
namespace {

using namespace std::chrono_literals;

SystemTime utc(std::string_view text) { return json::parse_rfc3339(text).value().instant; }

class TrayAgendaTest : public TrayTest {
 protected:
  TrayAgendaTest() {
    EXPECT_TRUE(create_tray());
    select_workspace();
  }
  void request() { request_tray_agenda_refresh(*services); }
  bool refreshing() { return agenda_state()->refresh_in_progress.load(); }
};

TEST_F(TrayAgendaTest, TenRequestsDuringABlockedRefreshGiveExactlyOneMore) {
  calendar->hold();
  request();
  runtime->run_until_idle();
  ASSERT_EQ(calendar->fetches(), 1u);
  for (int i = 0; i < 10; ++i) request();
  runtime->run_until_idle();
  EXPECT_EQ(calendar->fetches(), 1u) << "a second refresh started while one ran";
  EXPECT_TRUE(agenda_state()->refresh_pending.load());

  calendar->open();
  runtime->run_until_idle();
  EXPECT_EQ(calendar->fetches(), 2u);
  EXPECT_FALSE(refreshing());
  EXPECT_FALSE(agenda_state()->refresh_pending.load());
  // Nothing more follows.
  runtime->advance(1h);
  EXPECT_EQ(calendar->fetches(), 2u);
}

TEST_F(TrayAgendaTest, AResetDuringARefreshDropsItsResultAndThePendingRefreshRunsNext) {
  calendar->answer(authenticated_answer({upcoming_event("old", "Old", "2023-11-15T10:00:00Z", "2023-11-15T11:00:00Z")}));
  calendar->hold();
  request();
  runtime->run_until_idle();

  refresh_tray_menu_after_auth_change(*services);
  runtime->run_until_idle();
  EXPECT_EQ(agenda_state()->generation.load(), 1u);
  EXPECT_EQ(agenda(), TrayAgenda{}) << "the reset agenda shows loading and no entries";
  EXPECT_EQ(calendar->fetches(), 1u);

  // The old refresh ends: its result is dropped, the pending one runs with
  // the new generation and stores.
  calendar->answer(authenticated_answer({upcoming_event("new", "New", "2023-11-16T10:00:00Z", "2023-11-16T11:00:00Z")}));
  calendar->open();
  runtime->run_until_idle();
  EXPECT_EQ(calendar->fetches(), 2u);
  const TrayAgenda a = agenda();
  ASSERT_EQ(a.entries.size(), 1u);
  EXPECT_EQ(a.entries[0].id, "new");
  EXPECT_FALSE(a.loading);
  EXPECT_EQ(a.source, AgendaSource::CloudCalendar);
}

TEST_F(TrayAgendaTest, CloudEventsWithOneBadTimeGiveTheOthersAndClearTheLastError) {
  // First a failure, so that the good refresh has an error to clear.
  calendar->answer(fail("HTTP 502"));
  app::calendar_disconnected().store(true);
  request();
  runtime->run_until_idle();
  EXPECT_EQ(agenda().last_error, "Calendar is disconnected");

  calendar->answer(authenticated_answer({
      upcoming_event("a", "Standup", "2023-11-15T10:00:00+02:00", "2023-11-15T10:15:00+02:00"),
      upcoming_event(7, std::nullopt, "2023-11-15 12:00", "2023-11-15T13:00:00Z"),
      upcoming_event("c", std::nullopt, "2023-11-16T09:00:00Z", "2023-11-16T10:00:00Z"),
  }));
  request();
  runtime->run_until_idle();
  const TrayAgenda a = agenda();
  EXPECT_EQ(a.entries, (std::vector<TrayAgendaEntry>{
                           {"a", "Standup", utc("2023-11-15T08:00:00Z"), utc("2023-11-15T08:15:00Z")},
                           {"c", "", utc("2023-11-16T09:00:00Z"), utc("2023-11-16T10:00:00Z")},
                       }));
  EXPECT_EQ(a.source, AgendaSource::CloudCalendar);
  EXPECT_EQ(a.last_error, std::nullopt);
  EXPECT_EQ(a.refreshed_at, clock().system_now());
  EXPECT_FALSE(a.loading);

  // The query: the selected workspace, now to seven days on, page 1 of 50.
  const FetchCall call = calendar->calls().back();
  EXPECT_EQ(call.context.workspace_id, "ws-1");
  EXPECT_EQ(utc(call.window_start), clock().system_now());
  EXPECT_EQ(utc(call.window_end), clock().system_now() + 604800s);
  EXPECT_EQ(call.page, 1u);
  EXPECT_EQ(call.page_size, 50u);
}

TEST_F(TrayAgendaTest, UnauthenticatedWithTheCalendarDisconnectedKeepsTheOldEntries) {
  calendar->answer(authenticated_answer({upcoming_event("a", "A", "2023-11-15T10:00:00Z", "2023-11-15T11:00:00Z")}));
  request();
  runtime->run_until_idle();
  const TrayAgenda good = agenda();
  ASSERT_EQ(good.entries.size(), 1u);

  ::ql::test::LogCapture log;
  app::calendar_disconnected().store(true);
  UpcomingEventsAnswer signed_out;
  signed_out.authenticated = false;
  calendar->answer(signed_out);
  runtime->advance(10s);
  request();
  runtime->run_until_idle();
  const TrayAgenda failed = agenda();
  EXPECT_EQ(failed.last_error, "Calendar is disconnected");
  EXPECT_EQ(failed.entries, good.entries);
  EXPECT_EQ(failed.refreshed_at, good.refreshed_at);
  EXPECT_EQ(failed.source, AgendaSource::CloudCalendar);
  EXPECT_FALSE(failed.loading);
  EXPECT_EQ(log.lines_with("[TrayAgenda] Refresh failed: Calendar is disconnected").size(), 1u);
  EXPECT_FALSE(log.contains("trying Mac calendar")) << "a signed-out answer is no failure of the request";
}

TEST_F(TrayAgendaTest, WithoutAWorkspaceTheFallbackGivesAnEmptyAgendaSilently) {
  auto store = settings.open(home.app_data() / "settings.json").value();
  store->remove("selected_workspace");
  ::ql::test::LogCapture log;
  request();
  runtime->run_until_idle();
  EXPECT_EQ(calendar->fetches(), 0u);
  const TrayAgenda a = agenda();
  EXPECT_TRUE(a.entries.empty());
  EXPECT_EQ(a.source, AgendaSource::SystemCalendar);
  EXPECT_EQ(a.last_error, std::nullopt);
  EXPECT_FALSE(a.loading);
  EXPECT_FALSE(log.contains("[TrayAgenda]"));
}

TEST_F(TrayAgendaTest, AFailedCloudRequestIsLoggedAndFallsBack) {
  ::ql::test::LogCapture log;
  calendar->answer(fail("connection refused"));
  request();
  runtime->run_until_idle();
  EXPECT_TRUE(log.contains("[TrayAgenda] Quillory calendar refresh failed; trying Mac calendar: connection refused"));
  EXPECT_EQ(agenda().source, AgendaSource::SystemCalendar);
  EXPECT_EQ(agenda().last_error, std::nullopt);
}

TEST_F(TrayAgendaTest, EachRefreshRebuildsTheMenuEvenWhenItFails) {
  const int before = tray->menu_updates();
  app::calendar_disconnected().store(true);
  calendar->answer(fail("offline"));
  request();
  runtime->run_until_idle();
  EXPECT_EQ(tray->menu_updates(), before + 1);
}

TEST_F(TrayAgendaTest, TheTimersRequestEveryFiveMinutesAndRelabelEveryMinuteAfterAFirstRefresh) {
  start_tray_agenda(*services);
  runtime->run_until_idle();
  EXPECT_EQ(calendar->fetches(), 1u) << "start-up asks once, the timer's first tick does not";
  const int after_first = tray->menu_updates();

  runtime->advance(59s);
  EXPECT_EQ(tray->menu_updates(), after_first);
  runtime->advance(1s);
  EXPECT_EQ(tray->menu_updates(), after_first + 1);
  runtime->advance(59s);
  EXPECT_EQ(tray->menu_updates(), after_first + 1);
  runtime->advance(1s);
  EXPECT_EQ(tray->menu_updates(), after_first + 2) << "then every 60 s";

  runtime->advance(179s);
  EXPECT_EQ(calendar->fetches(), 1u);
  runtime->advance(1s);
  EXPECT_EQ(calendar->fetches(), 2u);
  runtime->advance(300s);
  EXPECT_EQ(calendar->fetches(), 3u);
}

TEST_F(TrayAgendaTest, AResetWithoutARefreshRunningStartsOne) {
  request();
  runtime->run_until_idle();
  ASSERT_FALSE(agenda().loading);
  refresh_tray_menu_after_auth_change(*services);
  EXPECT_TRUE(agenda().loading);
  runtime->run_until_idle();
  EXPECT_EQ(calendar->fetches(), 2u);
  EXPECT_FALSE(agenda().loading);
}

TEST_F(TrayTest, InSafeModeTheMenuIsCompleteAndNothingRefreshes) {
  ASSERT_TRUE(create_tray(false));
  start_tray_agenda(*services);  // the set-up does not call it in safe mode; even so
  const int updates = tray->menu_updates();
  request_tray_agenda_refresh(*services);
  refresh_tray_menu_after_auth_change(*services);
  runtime->advance(10min);
  EXPECT_EQ(calendar->fetches(), 0u);
  EXPECT_EQ(tray->menu_updates(), updates) << "no timer relabels the menu";
  EXPECT_EQ(menu().size(), 13u);
  EXPECT_EQ(agenda_state()->generation.load(), 0u);
  EXPECT_TRUE(agenda().loading);
}

TEST(TrayAgendaEntries, FromCloudEvents) {
  struct Case {
    const char* name;
    cloud::RawUpcomingEvent event;
    std::optional<TrayAgendaEntry> entry;
  };
  const std::vector<Case> cases = {
      {"offset made UTC", upcoming_event("e1", "T", "2024-03-10T01:30:00-05:00", "2024-03-10T02:00:00.250-05:00"),
       TrayAgendaEntry{"e1", "T", utc("2024-03-10T06:30:00Z"), utc("2024-03-10T07:00:00.250Z")}},
      {"no title", upcoming_event("e2", std::nullopt, "2024-03-10T01:30:00Z", "2024-03-10T02:00:00Z"),
       TrayAgendaEntry{"e2", "", utc("2024-03-10T01:30:00Z"), utc("2024-03-10T02:00:00Z")}},
      {"numeric id", upcoming_event(42, "T", "2024-03-10T01:30:00Z", "2024-03-10T02:00:00Z"),
       TrayAgendaEntry{"42", "T", utc("2024-03-10T01:30:00Z"), utc("2024-03-10T02:00:00Z")}},
      {"start without offset", upcoming_event("e3", "T", "2024-03-10T01:30:00", "2024-03-10T02:00:00Z"), std::nullopt},
      {"end not a date", upcoming_event("e4", "T", "2024-03-10T01:30:00Z", "tomorrow"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(agenda_entry_from_cloud_event(c.event), c.entry) << c.name;
}

TEST(TrayAgendaEntries, FromCalendarEvents) {
  db::CalendarEvent event;
  event.id = "cal-1";
  event.title = "Review";
  event.start_time = -1;
  event.end_time = 1'700'000'000'123;
  event.location = "Room 4";
  const auto entry = agenda_entry_from_calendar_event(event);
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry, (TrayAgendaEntry{"cal-1", "Review", SystemTime(-1ms), utc("2023-11-14T22:13:20.123Z")}));

  event.end_time = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(agenda_entry_from_calendar_event(event), std::nullopt) << "beyond what the clock can hold";
  event.end_time = 0;
  event.start_time = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(agenda_entry_from_calendar_event(event), std::nullopt);
}

}  // namespace
}  // namespace ql::meeting::test
