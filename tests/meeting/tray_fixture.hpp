/*
 * Lets tray code run against simulated parts and a calendar the test steers. A fetch records its
 * arguments first, then waits at a gate, and only then reads the stored answer, so a test can
 * count requests in flight and still change what they return. The fixture puts the tray, the
 * window and the calendar in place in its constructor; create_tray() then builds the icon, and
 * menu() reads back what the simulated tray holds, so it needs a created tray. Recorded calls and
 * menu choices are each guarded by a mutex.
 */
#pragma once
// The tray tests' world: a manual runtime, the simulated shell with a
// visible window "main", the simulated tray, the real settings store under
// a temporary home, and a cloud calendar whose fetches the test answers and
// can hold until it lets them go.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/process_signals.hpp"
#include "core/watched.hpp"
#include "meeting/cloud_calendar.hpp"
#include "meeting/tray_agenda.hpp"
#include "meeting/tray_menu.hpp"
#include "platform/sim/sim_tray.hpp"
#include "support/program_services.hpp"
#include "support/real_app.hpp"

namespace ql::meeting::test {

struct FetchCall {
  cloud::CloudWorkspaceContext context;
  std::string window_start;
  std::string window_end;
  std::uint32_t page = 0;
  std::uint32_t page_size = 0;
};

class FakeCloudCalendar final : public CloudCalendar {
 public:
  Task<Result<UpcomingEventsAnswer>> fetch_upcoming_events(cloud::CloudWorkspaceContext context,
                                                           std::string window_start, std::string window_end,
                                                           std::uint32_t page, std::uint32_t page_size) override {
    {
      // The lock sits in its own scope because the coroutine may be suspended below: held across
      // the wait, it would block calls() and answer().
      std::lock_guard lock(mutex_);
      calls_.push_back({std::move(context), std::move(window_start), std::move(window_end), page, page_size});
    }
    // The version read together with the value goes back to changed(), and the value is looked at
    // again after each wake, so a wake that finds the gate still closed waits on.
    auto [version, open] = gate_.snapshot();
    while (!open) std::tie(version, open) = co_await gate_.changed(version);
    // Read after the gate, so an answer() given while the fetch was held is the one returned. It
    // is copied out, and later fetches get it again.
    std::lock_guard lock(mutex_);
    co_return answer_;
  }

  // Fetches wait until open() (those already waiting, and later ones).
  void hold() { gate_.set(false); }
  void open() { gate_.set(true); }
  void answer(Result<UpcomingEventsAnswer> a) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(a);
  }
  std::vector<FetchCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::size_t fetches() const { return calls().size(); }

 private:
  mutable std::mutex mutex_;
  Watched<bool> gate_{true};
  Result<UpcomingEventsAnswer> answer_ = UpcomingEventsAnswer{true};
  std::vector<FetchCall> calls_;
};

inline cloud::RawUpcomingEvent upcoming_event(nlohmann::json id, std::optional<std::string> title, std::string start,
                                              std::string end) {
  cloud::RawUpcomingEvent e;
  e.id = std::move(id);
  e.title = std::move(title);
  e.start_time = std::move(start);
  e.end_time = std::move(end);
  return e;
}

inline UpcomingEventsAnswer authenticated_answer(std::vector<cloud::RawUpcomingEvent> events) {
  UpcomingEventsAnswer a;
  a.authenticated = true;
  a.events = std::move(events);
  a.page = 1;
  a.page_size = kTrayAgendaPageSize;
  return a;
}

class TrayTest : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  TrayTest() {
    // The same tray object goes into the managed state and into the services, so the tests see
    // through `tray` what either route did.
    state.manage<platform::Tray>(tray);
    shell.add_window("main", platform::SimWindow{true});
    services->tray = tray;
    services->cloud_calendar = calendar;
  }
  // This flag is reached without any fixture object and outlives the test; left set, it would
  // carry over into the next one.
  ~TrayTest() override { app::calendar_disconnected().store(false); }

  // Creates the tray as the program does (the agenda's hooks under
  // management first); menu choices and icon events are recorded.
  Result<void> create_tray(bool agenda_enabled = true) {
    state.manage(std::make_shared<app::TrayAgendaHooks>(tray_agenda_hooks(*services)));
    TrayEventHandlers handlers;
    handlers.on_menu = [this](const platform::TrayMenuEvent& e) {
      std::lock_guard lock(mutex);
      chosen.push_back(e.id);
    };
    handlers.on_icon = [](const platform::TrayIconEvent&) {};
    return create_system_tray(*services, agenda_enabled, "0.4.1", std::move(handlers));
  }
  Clock& clock() { return runtime->clock(); }
  std::shared_ptr<TrayAgendaState> agenda_state() { return services->tray_parts->agenda.get(); }
  TrayAgenda agenda() { return agenda_state()->snapshot(); }
  std::vector<platform::TrayMenuItem> menu() { return tray->options()->menu; }

  // A failed ASSERT here returns from this helper only; the calling test goes on.
  void select_workspace(std::string id = "ws-1") {
    auto store = settings.open(home.app_data() / "settings.json").value();
    store->set("selected_workspace", std::move(id));
    ASSERT_TRUE(store->save());
  }

  std::shared_ptr<platform::SimTray> tray = std::make_shared<platform::SimTray>();
  std::shared_ptr<FakeCloudCalendar> calendar = std::make_shared<FakeCloudCalendar>();
  std::shared_ptr<MeetingServices> services = std::make_shared<MeetingServices>(ql::test::meeting_services(app));
  std::mutex mutex;
  std::vector<std::string> chosen;
};

}  // namespace ql::meeting::test
