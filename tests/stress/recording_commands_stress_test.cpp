// The recording commands raced on the multi-threaded runtime: starts,
// stops, status queries, pauses and mute switches from several tasks at
// once. At most one session runs at a time, every call answers, and every
// started recording keeps its own id, row and folder.

#include <atomic>
#include <filesystem>
#include <set>
#include <vector>

#include "core/nlohmann.hpp"

#include "app/app_state.hpp"
#include "audio/audio_devices.hpp"
#include "audio/audio_save.hpp"
#include "recording_core/capture_lifecycle.hpp"
#include "recording_core/recording_state_machine.hpp"
#include "recording_core/session_finalizers.hpp"
#include "core/event_bus.hpp"
#include "core/fs_util.hpp"
#include "core/managed_state.hpp"
#include "core/paths.hpp"
#include "core/settings_store.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "platform/sim/sim_shell.hpp"
#include "recording_flows/auto_stops.hpp"
#include "recording_flows/recording_controls.hpp"
#include "recording_flows/recording_neighbours.hpp"
#include "recording_flows/recording_services.hpp"
#include "recording_flows/start_recording.hpp"
#include "recording_flows/stop_recording.hpp"
#include "stress_support.hpp"
#include "support/recording_services.hpp"
#include "support/temp_dir.hpp"
#include "support/transcription_services.hpp"

namespace ql::stress {
namespace {

namespace rs = recording_flows;

// Fails the test when two sessions overlap.
class OverlapCheckingLifecycle final : public recording_core::SessionLifecycle {
 public:
  Task<Result<void>> setup_resources(const recording_core::StartSessionParams& params, recording_core::RecordingContext& ctx) override {
    if (active.fetch_add(1) != 0) overlaps.fetch_add(1);
    ctx.session_id = params.session_id;
    co_return Result<void>{};
  }
  Task<void> teardown_resources(recording_core::RecordingContext& ctx) override {
    ctx.session_id.reset();
    active.fetch_sub(1);
    co_return;
  }
  std::atomic<int> active{0};
  std::atomic<int> overlaps{0};
};

class QuietNeighbours final : public rs::RecordingNeighbours {
 public:
  void release_warm_mic() override {}
  bool calendar_disconnected() override { return false; }
  Result<void> start_screen_capture(const rs::ScreenCaptureRequest&) override { return {}; }
  Result<void> stop_screen_capture() override { return {}; }
  Task<Result<std::shared_ptr<transcription::LocalTranscriptionServerHandle>>> start_local_transcription_server(
      std::uint16_t) override {
    co_return fail("not in this test");
  }
  Task<void> run_stop_background_update(std::shared_ptr<db::Database>, rs::StopBackgroundUpdate) override { co_return; }
};

// The recording commands' world: a library and recordings root in
// temporary folders, the simulated shell and quiet neighbours.
class RecordingCommandsStress : public StressTest {
 protected:
  RecordingCommandsStress() {
    EXPECT_TRUE(write_file_atomically(*settings_file_path(), nlohmann::json{{"recordings_storage_root", root.string()},
                                                                            {"keep_audio_files", true}}
                                                                 .dump()));
    auto opened = rt.block_on(db::open_database_in(rt, home.app_data()), kHangLimit);
    EXPECT_TRUE(opened);
    if (opened) database = std::make_shared<db::Database>(std::move(*opened));
    registry.manage(database);
    recording = std::make_shared<rs::RecordingServices>(test::recording_services(app));
    recording->neighbours = std::make_shared<QuietNeighbours>();
  }
  // Puts the application state around `fsm` under management.
  void install(std::shared_ptr<recording_core::RecordingStateMachine> fsm) {
    app::manage_app_state(registry, app::AppState(app, std::move(fsm), app::AppSettings{}));
    state = registry.try_get<app::SharedAppState>();
    recording->app_state->fill(state);
  }

  test::TestHome home;
  test::TempDir elsewhere;
  const std::filesystem::path root = elsewhere / "rec";
  platform::SimShell shell;
  StateRegistry registry;
  EventBus events;
  SettingsStores settings;
  platform::AppHandle app{rt, shell, registry, events, settings};
  std::shared_ptr<db::Database> database;
  std::shared_ptr<app::SharedAppState> state;
  std::shared_ptr<rs::RecordingServices> recording;
};

TEST_F(RecordingCommandsStress, RacingCommandsKeepOneSessionAndDistinctRecordings) {
  ASSERT_TRUE(database);
  auto lifecycle = std::make_shared<OverlapCheckingLifecycle>();
  install(std::make_shared<recording_core::RecordingStateMachine>(recording_core::RecorderApp{rt, events, settings}, lifecycle));
  // Copies the racing tasks own.
  const auto recording = this->recording;
  const auto state = this->state;
  const auto database = this->database;

  // Few rounds: each start writes a row and a folder, and ids come from the
  // real clock's seconds.
  constexpr int kRecordingRounds = 20;
  std::set<std::string> started;
  for (int round = 0; round < kRecordingRounds; ++round) {
    std::vector<JoinHandle<Result<std::string>>> starts;
    for (int i = 0; i < 2; ++i) {
      auto start = [recording, state, database]() -> Task<Result<std::string>> {
        co_return co_await rs::start_recording(*recording, state, database, rs::StartRecordingRequest{});
      };
      starts.push_back(spawn(rt.executor(), std::move(start)));
    }
    auto status = spawn(rt.executor(), [&]() -> Task<Result<recording_core::RecordingStatusSnapshot>> {
      co_return co_await rs::get_recording_status(clock, state);
    });
    auto pause = spawn(rt.executor(), [&]() -> Task<Result<void>> {
      co_return co_await rs::pause_recording(clock, state, "not-this-one");
    });
    auto mute = spawn(rt.executor(), [&, round]() -> Task<bool> {
      co_await rs::set_muted(state, rs::MuteInput::Microphone, round % 2 == 0);
      co_return true;
    });
    pause_thread_for(jitter(300));
    auto stop = spawn(rt.executor(), [recording, state, database]() -> Task<Result<void>> {
      co_return co_await rs::stop_recording(*recording, state, database, rs::StopRecordingRequest{});
    });
    for (auto& s : starts) {
      auto id = rt.block_on(s.join(), kHangLimit);
      if (id) EXPECT_TRUE(started.insert(*id).second) << *id;
      else EXPECT_EQ(id.error().message, "Already recording");
    }
    (void)rt.block_on(status.join(), kHangLimit);
    EXPECT_FALSE(rt.block_on(pause.join(), kHangLimit));
    EXPECT_TRUE(rt.block_on(mute.join(), kHangLimit));
    EXPECT_TRUE(rt.block_on(stop.join(), kHangLimit));
    // Whatever the stop raced, end the round with nothing recording.
    EXPECT_TRUE(rt.block_on(rs::stop_recording(*recording, state, database, rs::StopRecordingRequest{}), kHangLimit));
  }
  EXPECT_EQ(lifecycle->overlaps.load(), 0);
  EXPECT_EQ(lifecycle->active.load(), 0);
  EXPECT_FALSE(started.empty());
  for (const auto& id : started) {
    auto row = rt.block_on(db::get_recording(*database, id), kHangLimit);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->has_value()) << id;
    EXPECT_TRUE(std::filesystem::is_directory(root / id)) << id;
  }
  auto marker = rt.block_on(
      [state]() -> Task<std::optional<std::string>> {
        auto locked = co_await state->lock();
        co_return co_await locked->starting_recording_id->get();
      },
      kHangLimit);
  EXPECT_EQ(marker, std::nullopt);
}

// start_recording and stop_recording as the front end sends them, over the
// program's own session set-up and a simulated machine: each recording's
// folder ends with finished audio files covering the time it ran.
TEST_F(RecordingCommandsStress, StartAndStopThroughTheCommandsRecordTheSimulatedMicrophone) {
  ASSERT_TRUE(database);
  auto tone = [](std::uint64_t, std::size_t n) { return std::vector<double>(n, 0.05); };
  auto devices = audio::make_audio_devices(audio::make_simulated_machine_audio(rt, tone));
  install(rs::make_recording_state_machine(
      *recording, recording_core::capture_session_lifecycle_factory(recording->core, devices)));

  for (int round = 0; round < 2; ++round) {
    // Capture begins inside the start command, so the bound on what was
    // recorded runs from before it is called.
    const auto started = std::chrono::steady_clock::now();
    auto id = rt.block_on(rs::start_recording(*recording, state, database, rs::StartRecordingRequest{}), kHangLimit);
    ASSERT_TRUE(id) << id.error().message;
    std::this_thread::sleep_for(1200ms);
    ASSERT_TRUE(rt.block_on(rs::stop_recording(*recording, state, database, rs::StopRecordingRequest{}), kHangLimit));
    const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // The stop hands the files to the recording's finaliser; wait for it.
    auto finalizers = recording->core.finalizers;
    ASSERT_TRUE(finalizers);
    ASSERT_TRUE(finalizers->wait_until_settled(kHangLimit));
    const auto status = nlohmann::json::parse(read_file(root / *id / audio::kCaptureAudioStatusFile).value());
    EXPECT_TRUE(status["complete"].get<bool>());
    const auto samples = status["samples"].get<std::uint64_t>();
    // The stop emits what the clock owes, so the file covers the time the
    // session ran (set-up and tear-down add a little on either side).
    EXPECT_GE(samples, 1200u * 48u);
    EXPECT_LE(samples, static_cast<std::uint64_t>(ran.count()) * 48u + 960u);
    EXPECT_GT(status["nonzero_samples"].get<std::uint64_t>(), 0u);
    EXPECT_GT(std::filesystem::file_size(root / *id / audio::kMixedAudioFile), 44u);
    // The session transcribes live with the default backend, and its row says so.
    auto row = rt.block_on(db::get_recording(*database, *id), kHangLimit);
    ASSERT_TRUE(row && row->has_value());
    EXPECT_EQ((*row)->transcription_provider, "whisper");
    EXPECT_EQ((*row)->diarization_mode, "channel");
    // One second per round keeps the recording ids apart.
    std::this_thread::sleep_for(1000ms);
  }
}

}  // namespace
}  // namespace ql::stress
