// The start-up record's slots and the stand-in tray on the multi-threaded
// runtime with the real clock: a quit from the tray's thread racing the
// set-up step as it puts the AppState in, and the tray's relabelling racing
// the tray's creation.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "app/app_services.hpp"
#include "app/startup_neighbours.hpp"
#include "app/tray_handlers.hpp"
#include "platform/sim/sim_tray.hpp"
#include "stress_app.hpp"
#include "stress_support.hpp"
#include "support/window_services.hpp"

namespace ql::stress {
namespace {

class StartupServicesStressTest : public StressTest {
 protected:
  ~StartupServicesStressTest() override { rt.stop(); }

  StressApp parts{rt};
};

// A quit is refused only for a recording that is current, never without
// one; once the state is in, every quit sees it.
TEST_F(StartupServicesStressTest, AQuitRacingTheStateSeesItWholeOrNotAtAll) {
  EventRecorder recorder(parts.events);
  RacerThread tray_thread;
  std::size_t refusals = 0;
  for (int round = 0; round < kRounds; ++round) {
    const bool recording = round % 2 == 0;
    const app::AppServices services = app::make_app_services(rt, parts.shell, parts.events, parts.settings);
    auto shared = std::make_shared<app::SharedAppState>(app::AppState(parts.app, nullptr, app::AppSettings{}));
    if (recording) shared->lock_blocking()->current_recording_id->set_blocking("recording_" + std::to_string(round));
    std::atomic<bool> refused{false};
    tray_thread.start([&] { refused = app::guard_quit_while_recording(services, "quitting"); });
    pause_thread_for(jitter(400));
    services.app_state->fill(shared);
    tray_thread.finish();
    if (refused) {
      ASSERT_TRUE(recording) << round;
      ++refusals;
    }
    ASSERT_EQ(app::guard_quit_while_recording(services, "quitting"), recording) << round;
    if (recording) ++refusals;
  }
  EXPECT_EQ(recorder.count("recorder-toast"), refusals);
}

// A relabelling that succeeds reached the tray the set-up step created, and
// none fails once it exists.
TEST_F(StartupServicesStressTest, RelabellingRacingTheTraysCreationReachesOnlyTheCreatedTray) {
  RacerThread tray_thread;
  for (int round = 0; round < kRounds; ++round) {
    StateRegistry registry;
    platform::AppHandle handle{rt, parts.shell, registry, parts.events, parts.settings};
    auto tray = std::make_shared<platform::SimTray>();
    registry.manage<platform::Tray>(tray);
    app::StandInNeighbours neighbours(test::window_services(handle),
                                      app::make_app_services(rt, parts.shell, parts.events, parts.settings));
    int relabelled = 0;
    tray_thread.start([&] {
      for (int i = 0; i < 20; ++i)
        if (neighbours.relabel_tray_menu()) ++relabelled;
    });
    pause_thread_for(jitter(300));
    ASSERT_TRUE(neighbours.create_system_tray(handle, true));
    tray_thread.finish();
    ASSERT_TRUE(neighbours.relabel_tray_menu()) << round;
    EXPECT_EQ(tray->menu_updates(), relabelled + 1) << round;
  }
}

}  // namespace
}  // namespace ql::stress
