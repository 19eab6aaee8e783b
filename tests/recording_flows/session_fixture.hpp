#pragma once
// The recording commands as the front end meets them: the command surface
// on a manual runtime and the simulated shell, a real database and
// recordings root in temporary folders, and recording fakes of the session
// set-up and of the neighbouring subsystems.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/nlohmann.hpp"

#include "app/app_state.hpp"
#include "recording_core/failure_toasts.hpp"
#include "recording_core/session_setup.hpp"
#include "recording_core/recording_state_machine.hpp"
#include "commands/dispatch.hpp"
#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "core/paths.hpp"
#include "db/database.hpp"
#include "db/db_fixture.hpp"
#include "db/recording_queries.hpp"
#include "recording_flows/recording_neighbours.hpp"
#include "recording_flows/recording_services.hpp"
#include "support/log_capture.hpp"
#include "support/program_services.hpp"
#include "support/real_app.hpp"
#include "support/recording_services.hpp"
#include "support/temp_dir.hpp"
#include "support/transcription_services.hpp"

namespace ql::recording_flows::test {

namespace fs = std::filesystem;

// The session set-up: Start succeeds (or fails with `setup_error`) and
// marks the session started; Stop holds for `teardown_hold` on the runtime's
// clock, as a slow tear-down holding the recording state's lock would.
class FakeSessionLifecycle final : public recording_core::SessionLifecycle {
 public:
  explicit FakeSessionLifecycle(Runtime& rt) : rt_(rt) {}

  Task<Result<void>> setup_resources(const recording_core::StartSessionParams& params, recording_core::RecordingContext& ctx) override {
    {
      std::lock_guard lock(mutex);
      starts.push_back(params);
    }
    if (setup_hold.count() > 0) co_await sleep_for(rt_.clock(), setup_hold);
    if (setup_error) co_return fail(*setup_error);
    ctx.session_id = params.session_id;
    ctx.transcription_outcome = live_outcome;
    recording_core::mark_session_started(ctx, rt_.clock().now());
    co_return Result<void>{};
  }
  Task<void> teardown_resources(recording_core::RecordingContext& ctx) override {
    ++teardowns;
    if (teardown_hold.count() > 0) co_await sleep_for(rt_.clock(), teardown_hold);
    // As the capture's tear-down reports the blocks its channels lost.
    if (lost && hooks.audio_lost) co_await hooks.audio_lost(ctx.session_id.value_or(""), *lost);
    ctx.session_id.reset();
    recording_core::reset_session_fields(ctx);
  }

  std::mutex mutex;
  std::vector<recording_core::StartSessionParams> starts;
  std::optional<std::string> setup_error;
  Duration setup_hold{0};
  Duration teardown_hold{0};
  std::atomic<int> teardowns{0};
  // Blocks the session lost, reported through `hooks` at tear-down.
  std::optional<audio::AudioPipelineDrops> lost;
  recording_core::SessionHooks hooks;
  // The live transcription's outcome a started session carries.
  recording_core::SharedLiveOutcome live_outcome = std::make_shared<recording_core::LiveTranscriptionOutcome>();

 private:
  Runtime& rt_;
};

struct FakeServerHandle final : transcription::LocalTranscriptionServerHandle {
  std::string address() const override { return "127.0.0.1:8765"; }
};

class FakeNeighbours final : public RecordingNeighbours {
 public:
  void release_warm_mic() override { ++warm_mic_releases; }
  bool calendar_disconnected() override { return calendar_off; }
  Result<void> start_screen_capture(const ScreenCaptureRequest& request) override {
    std::lock_guard lock(mutex);
    screen_starts.push_back(request);
    if (screen_start_writes_media) {
      (void)write_file_atomically(request.output_path, "not empty");
    }
    if (screen_start_error) return fail(*screen_start_error);
    return {};
  }
  Result<void> stop_screen_capture() override {
    ++screen_stops;
    if (screen_stop_error) return fail(*screen_stop_error);
    return {};
  }
  Task<Result<std::shared_ptr<transcription::LocalTranscriptionServerHandle>>> start_local_transcription_server(
      std::uint16_t port) override {
    ++server_starts;
    last_port = port;
    if (server_error) co_return fail(*server_error);
    co_return std::make_shared<FakeServerHandle>();
  }
  Task<void> run_stop_background_update(std::shared_ptr<db::Database>, StopBackgroundUpdate update) override {
    std::lock_guard lock(mutex);
    updates.push_back(std::move(update));
    co_return;
  }

  std::mutex mutex;
  std::atomic<int> warm_mic_releases{0};
  bool calendar_off = false;
  std::vector<ScreenCaptureRequest> screen_starts;
  std::optional<std::string> screen_start_error;
  bool screen_start_writes_media = false;
  std::atomic<int> screen_stops{0};
  std::optional<std::string> screen_stop_error;
  std::atomic<int> server_starts{0};
  std::uint16_t last_port = 0;
  std::optional<std::string> server_error;
  std::vector<StopBackgroundUpdate> updates;
};

class SessionTest : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  SessionTest() {
    EXPECT_TRUE(write_file_atomically(*settings_file_path(),
                                      nlohmann::json{{"recordings_storage_root", root.string()}}.dump()));
    db::test::seed_library(home.app_data());
    auto opened = runtime->block_on(db::open_database_in(*runtime, home.app_data()));
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
    database = std::make_shared<db::Database>(std::move(*opened));
    state.manage(database);
    state.manage(std::make_shared<recording_core::PendingFailureToasts>());
    // The transcription services the session's hooks reach, as the program
    // wires them.
    state.manage(std::make_shared<transcription::TranscriptionServices>(::ql::test::transcription_services(app)));
    recording_core::RecorderApp recorder{*runtime, events, settings};
    fsm = std::make_shared<recording_core::RecordingStateMachine>(recorder, lifecycle);
    app::manage_app_state(state, app::AppState(app, fsm, app::AppSettings{}));
    shared = state.try_get<app::SharedAppState>();
    // The recording record over these parts, with the neighbours' fakes.
    recording = std::make_shared<RecordingServices>(::ql::test::recording_services(app));
    recording->neighbours = neighbours;
    state.manage(recording);
    shell.add_window("main");
    ::ql::test::manage_program_services(app);
    commands::install_command_surface(app);
  }

  // Sends `command` as the main window would; nullopt while no reply has
  // been settled. The runtime is run until idle first.
  std::optional<platform::Reply> call(const std::string& command,
                                      nlohmann::json payload = nlohmann::json::object()) {
    return reply_of(send(command, std::move(payload)));
  }
  // Runs the runtime until the reply is settled (blocking-pool work
  // included; the manual clock does not move).
  std::optional<platform::Reply> reply_of(OneShotReceiver<platform::Reply> rx) {
    auto reply = runtime->block_on(rx.recv(), std::chrono::seconds(20));
    if (!reply) return std::nullopt;
    return *reply;
  }
  // Runs the runtime until nothing is left to do, waiting briefly in real
  // time for work on the blocking pool to come back.
  void settle() {
    for (int quiet = 0; quiet < 5;) {
      if (runtime->run_until_idle() == 0) {
        ++quiet;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      } else {
        quiet = 0;
      }
    }
  }
  // Settles until `done` holds, for work whose blocking-pool part can take
  // longer than settle()'s quiet window on a loaded machine (bounded: 20 s).
  template <class Pred>
  void settle_until(Pred done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
      settle();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Moves the manual clock forward by `d`, from one timer's deadline to the
  // next (at most 100 ms at a time), settling after each step, so the
  // blocking-pool work a timer starts is back before a later timer fires.
  // Stretches without a timer are crossed in one step: a recording's minutes
  // cost their ticks, not a real wait for every tenth of a second.
  void advance(Duration d) {
    auto* clock = runtime->manual_clock();
    const Instant target = clock->now() + d;
    while (clock->now() < target) {
      Instant to = std::min(target, clock->now() + std::chrono::milliseconds(100));
      if (auto next = clock->next_deadline(); !next || *next > to) {
        to = next ? std::min(target, *next) : target;
      }
      runtime->advance(to - clock->now());
      settle();
    }
  }
  OneShotReceiver<platform::Reply> send(const std::string& command,
                                       nlohmann::json payload = nlohmann::json::object()) {
    return shell.invoke(command, platform::Payload(std::move(payload)), "main");
  }

  // The reply's JSON value (success) or error text (failure).
  static nlohmann::json value_of(const platform::Reply& reply) { return nlohmann::json::parse(reply.body); }

  std::string start_ok(nlohmann::json payload = nlohmann::json::object()) {
    auto reply = call("start_recording", std::move(payload));
    EXPECT_TRUE(reply && reply->success) << (reply ? reply->body : "no reply");
    return reply && reply->success ? value_of(*reply).get<std::string>() : std::string();
  }

  std::optional<std::string> current_id() {
    return runtime->block_on([s = shared]() -> Task<std::optional<std::string>> {
      auto locked = co_await s->lock();
      co_return co_await locked->current_recording_id->get();
    });
  }
  std::optional<std::string> start_marker() {
    return runtime->block_on([s = shared]() -> Task<std::optional<std::string>> {
      auto locked = co_await s->lock();
      co_return co_await locked->starting_recording_id->get();
    });
  }
  void set_current(std::optional<std::string> id) {
    runtime->block_on([s = shared, id]() -> Task<int> {
      auto locked = co_await s->lock();
      co_await locked->current_recording_id->set(id);
      co_return 0;
    });
  }
  std::optional<db::Recording> row(const std::string& id) {
    auto loaded = runtime->block_on(db::get_recording(*database, id));
    EXPECT_TRUE(loaded);
    return loaded ? *loaded : std::nullopt;
  }
  ManualClock& clock() { return *runtime->manual_clock(); }

  ::ql::test::LoggerStateScope logger;
  ::ql::test::TempDir elsewhere;
  fs::path root = elsewhere / "rec";
  EventRecorder recorded{events};
  std::shared_ptr<db::Database> database;
  std::shared_ptr<FakeSessionLifecycle> lifecycle = std::make_shared<FakeSessionLifecycle>(*runtime);
  std::shared_ptr<FakeNeighbours> neighbours = std::make_shared<FakeNeighbours>();
  std::shared_ptr<recording_core::RecordingStateMachine> fsm;
  std::shared_ptr<app::SharedAppState> shared;
  std::shared_ptr<RecordingServices> recording;
};

}  // namespace ql::recording_flows::test
