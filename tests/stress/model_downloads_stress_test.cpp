// Model downloads and the transcription test session across threads: the
// cancellation registry and download claims under concurrent use, a
// cancellation racing a whole download, and a test session stopped while
// it starts.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "app/app_state.hpp"
#include "app/settings_loader.hpp"
#include "audio/audio_devices.hpp"
#include "models/download_registry.hpp"
#include "models/model_manager.hpp"
#include "models/model_sources.hpp"
#include "models/test_session.hpp"
#include "models/whisper_download.hpp"
#include "platform/sim/sim_audio_host.hpp"
#include "stress_support.hpp"
#include "support/net/fake_server.hpp"
#include "support/real_app.hpp"
#include "support/transcription_services.hpp"
#include "transcription/local_transcription_server.hpp"

namespace ql::models {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Races model-download cancellation and test-session start-up on real threads, checking the state
// left behind rather than any one interleaving. The first test drives the claim and cancel-flag
// functions from plain threads. The other two share a fixture with a real app and a fake local
// server, which serves the model file in one and the transcription socket in the other. Each of
// their rounds spawns the work on the runtime, pauses the test thread for a pseudo-random time,
// cancels or stops, then joins within kHangLimit so that a hang fails instead of blocking.
TEST(ModelDownloadStressTest, ClaimsAreExclusiveAndCancelsReachOnlyRegisteredFlags) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::atomic<int> holders{0};
  std::atomic<int> overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Threads 0 and 2 share one key and threads 1 and 3 the other, so registrations and removals
      // of the same key collide as well as those of different keys.
      const std::string key = "stress-key-" + std::to_string(t % 2);
      for (int i = 0; i < kRounds; ++i) {
        {
          DownloadClaim claim("stress-claim");
          if (claim.held()) {
            // fetch_add returns the count before the add, so non-zero means another thread held
            // the claim too. The count drops again before the claim is destroyed, so a proper
            // handover is not taken for an overlap.
            if (holders.fetch_add(1) != 0) ++overlaps;
            holders.fetch_sub(1);
          }
        }
        auto flag = register_download_cancel_flag(key);
        // The results are ignored here because another thread may have removed the flag just
        // before; only the state after the joins is certain.
        if (i % 3 == 0) (void)request_cancel_all_downloads();
        if (i % 5 == 0) (void)request_download_cancel(key);
        remove_download_cancel_flag_if(key, flag);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  // Each round removes the flag it registered, so once the threads are joined a cancel that still
  // finds one of the keys means a leaked registration.
  EXPECT_FALSE(request_download_cancel("stress-key-0"));
  EXPECT_FALSE(request_download_cancel("stress-key-1"));
}

class ModelSessionStressTest : public ::testing::Test {
 protected:
  test::RealApp real{RuntimeOptions{4, 2, nullptr}};
  // A reference into real, which must therefore stay declared first.
  platform::AppHandle& app = real.app;
  test::FakeServer host;
};

TEST_F(ModelSessionStressTest, CancelRacingADownloadEndsCancelledOrInstalled) {
  auto sources = std::make_shared<ModelSources>();
  sources->whisper = whisper_model_catalogue({.hub_base = host.url(""), .whisper_cpp_owner = "owner"});
  for (auto& m : sources->whisper) m.size_mb = 10;  // any size is whole
  test::FakeReply body;
  // 8 chunks of 20,000 bytes make the 160,000 checked for an installed file. Spacing them out
  // keeps the body in flight for some milliseconds, so pauses of 0 to 15 ms can land before,
  // during or after the transfer.
  for (int i = 0; i < 8; ++i) body.chunks.push_back(std::string(20'000, static_cast<char>('a' + i)));
  body.chunk_interval = 1ms;
  const auto& entry = sources->whisper.front();
  // The route needs only the path, so the server's base address is cut off the front of the
  // entry's URL.
  host.on("GET", entry.url.substr(host.url("").size()), body);
  auto manager = *ModelManager::create(real.recorder_app);
  std::minstd_rand random{48};
  int cancelled = 0, installed = 0;
  for (int round = 0; round < 30; ++round) {
    std::error_code ec;
    // Clears what an installed round left, so that the file checks below speak for this round
    // alone.
    fs::remove(manager.models_dir() / entry.file_name, ec);
    auto job = spawn(app.runtime.executor(), [&]() -> Task<Result<fs::path>> { co_return co_await download_model(manager, entry); });
    stress::pause_thread_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 15'000)(random)));
    (void)request_cancel_all_downloads();
    auto outcome = app.runtime.block_on([&]() -> Task<std::optional<Result<fs::path>>> {
      auto joined = co_await job.join_until(app.runtime.clock(), app.runtime.clock().now() + stress::kHangLimit);
      co_return joined.value;
    });
    // Two layers: an empty optional means the job did not end in time, while the Result inside
    // tells installed from cancelled.
    ASSERT_TRUE(outcome) << "round " << round;
    if (*outcome) {
      ++installed;
      EXPECT_EQ(fs::file_size(manager.models_dir() / entry.file_name), 160'000u);
    } else {
      EXPECT_EQ(outcome->error().message, "cancelled");
      ++cancelled;
      EXPECT_FALSE(fs::exists(manager.models_dir() / entry.file_name));
    }
    // Holds for both outcomes: an install leaves no partial file behind, and neither does a
    // cancel.
    EXPECT_FALSE(fs::exists(manager.models_dir() / (entry.file_name + ".download")));
  }
  EXPECT_EQ(cancelled + installed, 30);
}

// Reports a fixed address and runs nothing, which lets the test present the fake server's port as
// the local transcription server.
struct LoopbackServer final : transcription::LocalTranscriptionServerHandle {
  explicit LoopbackServer(std::string a) : addr(std::move(a)) {}
  std::string address() const override { return addr; }
  std::string addr;
};

TEST_F(ModelSessionStressTest, StopRacingAStartingTestSessionReleasesTheMicrophone) {
  // Must come before the try_get calls below, which look up the shared state managed here.
  app::manage_app_state(real.state, app::load_app_state(app));
  auto mic = std::make_shared<platform::SimAudioHost>(app.runtime.clock(), app.runtime.executor());
  platform::SimDevice device;
  device.id = "mic";
  device.name = "Microphone";
  mic->plug(device);
  mic->set_default_input("mic");
  real.state.manage(audio::make_audio_devices(mic));
  const auto models = test::model_services(app);
  const auto app_state = real.state.try_get<app::SharedAppState>();
  fs::create_directories(real.home.app_data() / "models");
  std::ofstream(real.home.app_data() / "models" / "ggml-tiny.bin") << "x";
  host.on_websocket("/transcribe", test::FakeServer::echo());
  auto handle = std::make_shared<LoopbackServer>("127.0.0.1:" + std::to_string(host.port()));
  app.runtime.block_on([&]() -> Task<void> {
    auto locked = co_await real.state.try_get<app::SharedAppState>()->lock();
    locked->local_transcription_server = handle;
  });

  std::atomic<int> ended{0};
  auto listener = real.events.listen("test-session-ended", [&](const std::string&, const EventBus::Payload&) { ++ended; });
  std::minstd_rand random{7};
  int started = 0;
  for (int round = 0; round < 20; ++round) {
    auto start = spawn(app.runtime.executor(),
                       [&]() -> Task<Result<void>> { co_return co_await start_transcription_test(models, app_state); });
    stress::pause_thread_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3'000)(random)));
    stop_test_session(models);
    auto result = app.runtime.block_on([&]() -> Task<std::optional<Result<void>>> {
      auto joined = co_await start.join_until(app.runtime.clock(), app.runtime.clock().now() + stress::kHangLimit);
      co_return joined.value;
    });
    // A start overtaken by the stop must still return success, not just return.
    ASSERT_TRUE(result && *result) << "round " << round;
    // A start that ran before the stop left a session; stop it now.
    stop_test_session(models);
    const auto deadline = std::chrono::steady_clock::now() + stress::kHangLimit;
    // The session and its microphone stream may go away after the stop call returns, so both are
    // polled until the deadline and then asserted.
    while ((current_test_session(models) || mic->live_streams() != 0) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(current_test_session(models));
    ASSERT_EQ(mic->live_streams(), 0u) << "round " << round;
    ++started;
  }
  // The end event can arrive later than the session's disappearance, hence a second wait. One
  // event is expected for each of the 20 rounds, wherever the stop fell.
  const auto deadline = std::chrono::steady_clock::now() + stress::kHangLimit;
  while (ended.load() < started && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(ended.load(), started);
  // The handler holds a reference to the local counter, so it is detached before that counter goes
  // out of scope.
  real.events.unlisten(listener);
  real.state.clear();
  app.runtime.stop();
}

}  // namespace
}  // namespace ql::models
