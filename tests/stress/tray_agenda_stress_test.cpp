// The tray agenda and the SDK bridge's re-initialisation on the
// multi-threaded runtime with the real clock: requests and resets from
// runtime tasks and a thread outside it race the refreshes; re-
// initialisations race each other and a capture starting, with a real
// child process as the agent; window reports and capture marks race the
// loop's reads.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

#include "app/process_signals.hpp"
#include "dazize_desktop/bridge.hpp"
#include "support/fake_sdk_agent.hpp"
#include "meeting/cloud_calendar.hpp"
#include "meeting/sdk_observations.hpp"
#include "meeting/sdk_reinit.hpp"
#include "meeting/tray_agenda.hpp"
#include "meeting/tray_menu.hpp"
#include "platform/sim/sim_shell.hpp"
#include "platform/sim/sim_tray.hpp"
#include "stress_support.hpp"
#include "support/program_services.hpp"
#include "support/temp_dir.hpp"

namespace ql::stress {
namespace {

// Counts the requests issued so far; each fetch notes how many it saw when
// it began, and how many fetches ran at once.
struct RacingCalendar final : meeting::CloudCalendar {
  explicit RacingCalendar(Clock& c) : clock(c) {}
  Task<Result<meeting::UpcomingEventsAnswer>> fetch_upcoming_events(cloud::CloudWorkspaceContext, std::string,
                                                                    std::string, std::uint32_t,
                                                                    std::uint32_t) override {
    const int now_running = running.fetch_add(1) + 1;
    int seen = most_at_once.load();
    while (now_running > seen && !most_at_once.compare_exchange_weak(seen, now_running)) {
    }
    last_fetch_saw.store(requests.load());
    fetches.fetch_add(1);
    co_await sleep_for(clock, std::chrono::microseconds(fetches.load() % 3 * 100));
    running.fetch_sub(1);
    meeting::UpcomingEventsAnswer answer;
    answer.authenticated = true;
    cloud::RawUpcomingEvent event;
    event.id = "e";
    event.start_time = "2030-01-01T10:00:00Z";
    event.end_time = "2030-01-01T11:00:00Z";
    answer.events.push_back(event);
    co_return answer;
  }

  Clock& clock;
  std::atomic<int> requests{0};
  std::atomic<int> running{0};
  std::atomic<int> most_at_once{0};
  std::atomic<int> fetches{0};
  std::atomic<int> last_fetch_saw{-1};
};

class TrayAgendaStressTest : public StressTest {
 protected:
  TrayAgendaStressTest() {
    services.tray = std::make_shared<platform::SimTray>();
    services.cloud_calendar = calendar;
    shell.add_window("main", platform::SimWindow{true});
    EXPECT_TRUE(meeting::create_system_tray(services, true, "0.4.1", {}));
    auto store = settings.open(home.app_data() / "settings.json").value();
    store->set("selected_workspace", "ws-1");
    agenda = services.tray_parts->agenda.get();
  }
  // A refresh clears its flags before it rebuilds the menu, so the last one
  // can still be reading the tray's parts when the test has seen them clear:
  // the workers end before the members they read do.
  ~TrayAgendaStressTest() override { rt.stop(); }

  // Counted before the call, so a fetch that saw the count began after it.
  void request() {
    calendar->requests.fetch_add(1);
    meeting::request_tray_agenda_refresh(services);
  }
  void reset() {
    calendar->requests.fetch_add(1);
    meeting::refresh_tray_menu_after_auth_change(services);
  }
  bool settled() {
    std::lock_guard lock(agenda->flags_mutex);
    return !agenda->refresh_in_progress.load() && !agenda->refresh_pending.load();
  }

  test::TestHome home;
  platform::SimShell shell;
  StateRegistry registry;
  EventBus events;
  SettingsStores settings;
  platform::AppHandle app{rt, shell, registry, events, settings};
  std::shared_ptr<RacingCalendar> calendar = std::make_shared<RacingCalendar>(clock);
  meeting::MeetingServices services = test::meeting_services(app);
  std::shared_ptr<meeting::TrayAgendaState> agenda;
};

TEST_F(TrayAgendaStressTest, RequestsAndResetsFromEverywhereNeverOverlapAndNeverGetLost) {
  RacerThread outside;
  for (int round = 0; round < kRounds / 3; ++round) {
    const bool with_reset = round % 4 == 0;
    outside.start([this, with_reset] {
      for (int i = 0; i < 3; ++i) {
        if (with_reset && i == 1) {
          reset();
        } else {
          request();
        }
        pause_thread_for(jitter(150));
      }
    });
    std::vector<JoinHandle<void>> tasks;
    for (int i = 0; i < 4; ++i) {
      tasks.push_back(spawn(rt.executor(), [this]() -> Task<void> {
        request();
        co_return;
      }));
    }
    for (auto& t : tasks) rt.block_on(t.join(), kHangLimit);
    outside.finish();

    const auto give_up = std::chrono::steady_clock::now() + kHangLimit;
    while (!settled()) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "a refresh never ended";
      std::this_thread::sleep_for(100us);
    }
    ASSERT_EQ(calendar->last_fetch_saw.load(), calendar->requests.load())
        << "no refresh began after the last request (round " << round << ")";
    const meeting::TrayAgenda a = agenda->snapshot();
    ASSERT_FALSE(a.loading) << "the newest generation never stored its result";
    ASSERT_EQ(a.entries.size(), 1u);
  }
  EXPECT_EQ(calendar->most_at_once.load(), 1);
}

bool process_gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

class SdkBridgeStressTest : public StressTest {
 protected:
  SdkBridgeStressTest() {
    auto launcher = sdk.launcher();
    launcher.start = [this](const ChildSpec& spec) -> Result<ChildProcess> {
      launches.fetch_add(1);
      return ChildProcess::start(spec);
    };
    bridge = std::make_shared<dazize_desktop::DazizeDesktopBridge>(
        rt, events, audio::MonotonicMillis::since_process_start(clock), std::move(launcher),
        std::make_shared<dazize_desktop::SdkPresenceStore>());
    EXPECT_TRUE(rt.block_on(bridge->initialize({}), kHangLimit));
  }
  pid_t agent_pid() {
    auto r = bridge->state.lock_blocking();
    return r->process ? r->process->pid() : -1;
  }

  test::FakeSdkFolder sdk{nlohmann::json{{"quiet", true}}};
  test::TestHome home;
  platform::SimShell shell;
  StateRegistry registry;
  EventBus events;
  SettingsStores settings;
  platform::AppHandle app{rt, shell, registry, events, settings};
  std::shared_ptr<dazize_desktop::DazizeDesktopBridge> bridge;
  std::atomic<int> launches{0};
};

// Each restart pauses 500 ms on the real clock, so few rounds.
TEST_F(SdkBridgeStressTest, RacingReinitializationsRestartTheAgentOnceAtATime) {
  EventRecorder recorder(events);
  for (int round = 0; round < 3; ++round) {
    const pid_t before = agent_pid();
    const bool capture = round == 1;
    std::vector<JoinHandle<void>> tasks;
    for (int i = 0; i < 4; ++i)
      tasks.push_back(spawn(rt.executor(), meeting::reinitialize_sdk_bridge_task(rt, events, bridge)));
    if (capture) {
      // A capture starting while they race: either it came first and every
      // run skips, or a run already took the agent and the capture record
      // stays for the new one.
      auto r = bridge->state.lock_blocking();
      r->active_recording_window_id = "w";
    }
    for (auto& t : tasks) rt.block_on(t.join(), kHangLimit);
    ASSERT_FALSE(bridge->reinitializing.load());
    {
      auto r = bridge->state.lock_blocking();
      r->active_recording_window_id.reset();
    }
    const pid_t after = agent_pid();
    ASSERT_NE(after, -1);
    ASSERT_FALSE(process_gone(after));
    if (after != before) ASSERT_TRUE(process_gone(before)) << "the replaced agent was left running";
    ASSERT_EQ(recorder.count("dazize-desktop-sdk-reinitializing"),
              recorder.count("dazize-desktop-sdk-reinitialized"));
  }
  EXPECT_EQ(launches.load(), 1 + static_cast<int>(recorder.count("dazize-desktop-sdk-reinitialized")));
}

TEST_F(SdkBridgeStressTest, WindowReportsAndCaptureMarksRaceTheLoopsReads) {
  meeting::CaptureCompletionMark mark;
  std::atomic<bool> stop{false};
  RacerThread writer;
  writer.start([&] {
    for (int i = 0; i < kRounds * 3; ++i) {
      const std::string window = "w" + std::to_string(i % 80);
      bridge->presence().write([&](dazize_desktop::SdkPresence& p) {
        dazize_desktop::record_sdk_window_history(p, window, "m" + std::to_string(i % 7));
        if (i % 5 == 0) dazize_desktop::close_sdk_window(p, window);
        if (i % 11 == 0) dazize_desktop::forget_sdk_window(p, window);
      });
      mark.set(" rec-" + std::to_string(i % 3) + " ", i % 4 != 0, clock.now());
    }
    stop.store(true);
  });
  std::vector<JoinHandle<void>> readers;
  for (int r = 0; r < 3; ++r) {
    readers.push_back(spawn(rt.executor(), [&]() -> Task<void> {
      while (!stop.load()) {
        const std::string reason = bridge->presence().read([](const dazize_desktop::SdkPresence& p) {
          EXPECT_LE(p.window_history.size(), dazize_desktop::kMaxSdkWindowHistory);
          return dazize_desktop::sdk_meeting_observation_reason(p, "m3");
        });
        EXPECT_FALSE(reason.empty());
        (void)mark.recently_completed("rec-1", clock.now());
        co_await sleep_for(clock, 10us);
      }
    }));
  }
  writer.finish();
  for (auto& t : readers) rt.block_on(t.join(), kHangLimit);
}

}  // namespace
}  // namespace ql::stress
