// The calendar's disconnect flag as start-up loads it, and the calendar
// commands reaching the real tray agenda after they stored their value.

#include <gtest/gtest.h>

#include "app/startup_neighbours.hpp"
#include "commands/dispatch.hpp"
#include "support/app_services.hpp"
#include "support/log_capture.hpp"
#include "tray_fixture.hpp"

namespace ql::meeting::test {
namespace {

TEST_F(TrayTest, TheDisconnectFlagLoadsOnlyAStoredTrue) {
  app::StandInNeighbours neighbours{ql::test::window_services(app), ql::test::app_services(app)};
  for (const auto& [stored, flag] : std::vector<std::pair<nlohmann::json, bool>>{
           {true, true}, {"true", false}, {1, false}, {false, false}}) {
    app::calendar_disconnected().store(!flag);
    auto store = settings.open(home.app_data() / "settings.json").value();
    store->set("calendar_disconnected", stored);
    neighbours.load_calendar_disconnected_flag();
    EXPECT_EQ(app::calendar_disconnected().load(), flag) << stored.dump();
  }
}

TEST(CalendarFlagUnreadable, IsFalseAndLogged) {
  ::ql::test::RealApp a;
  std::filesystem::create_directories(a.home.app_data() / "settings.json");
  app::calendar_disconnected().store(true);
  ::ql::test::LogCapture log;
  app::StandInNeighbours(ql::test::window_services(a.app), ql::test::app_services(a.app))
      .load_calendar_disconnected_flag();
  EXPECT_FALSE(app::calendar_disconnected().load());
  EXPECT_TRUE(log.contains("[Calendar] Failed to load settings store for disconnect flag: "));
}

class CalendarCommandsTest : public TrayTest {
 protected:
  CalendarCommandsTest() {
    EXPECT_TRUE(create_tray());
    select_workspace();
    commands::install_command_surface(app);
  }
  platform::Reply call(const std::string& command, nlohmann::json payload) {
    auto rx = shell.invoke(command, std::move(payload));
    runtime->run_until_idle();
    auto reply = rx.try_recv();
    return reply ? *reply : platform::Reply{false, "no reply"};
  }
};

TEST_F(CalendarCommandsTest, ASavedChoiceRefreshesTheAgendaAndAFailedSaveDoesNot) {
  EXPECT_EQ(call("set_selected_calendar_ids", {{"calendarIds", {"a", "b"}}}), (platform::Reply{true, "null"}));
  EXPECT_EQ(calendar->fetches(), 1u);
  EXPECT_EQ(call("set_calendar_disconnected", {{"disconnected", true}}), (platform::Reply{true, "null"}));
  EXPECT_EQ(calendar->fetches(), 2u);

  auto store = settings.open(home.app_data() / "settings.json").value();
  store->set_writer_for_testing([](auto&, auto) -> Result<void> { return fail("read-only file system"); });
  EXPECT_FALSE(call("set_selected_calendar_ids", {{"calendarIds", nullptr}}).success);
  EXPECT_FALSE(call("set_calendar_disconnected", {{"disconnected", false}}).success);
  EXPECT_FALSE(app::calendar_disconnected().load()) << "the flag changes before the store is written";
  EXPECT_EQ(calendar->fetches(), 2u);
}

}  // namespace
}  // namespace ql::meeting::test
