// The PulseAudio host against a private daemon started by the fixture.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "audio/default_mic_watcher.hpp"
#include "audio/loopback_capture.hpp"
#include "audio/microphone_probe.hpp"
#include "core/runtime.hpp"
#include "platform/audio_host.hpp"
#include "support/pulse_server.hpp"

namespace ql::platform {
namespace {

using namespace std::chrono_literals;

class PulseAudioHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = server.start();
    ASSERT_TRUE(started) << "PulseAudio integration tests need their own daemon: " << started.error().message;
    auto made = make_pulse_audio_host(server.address());
    ASSERT_TRUE(made) << made.error().message;
    host = *made;
  }

  // Loads a source fed from a FIFO ("<name>.fifo" in the server's folder)
  // as signed 16-bit mono at 48 kHz.
  std::filesystem::path load_pipe_source(const std::string& name) {
    auto fifo = server.folder() / (name + ".fifo");
    EXPECT_EQ(server.run_tool("pactl", {"load-module", "module-pipe-source", "source_name=" + name,
                                        "file=" + fifo.string(), "format=s16le", "rate=48000", "channels=1",
                                        "source_properties=device.description=" + name + "-desc"}),
              0);
    return fifo;
  }

  // Polls `done` for up to `limit` of real time.
  static bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return done();
  }

  test::PulseServer server;
  std::shared_ptr<AudioHost> host;
};

TEST_F(PulseAudioHostTest, ListsSourcesAndSinksWithoutMonitors) {
  load_pipe_source("ql_mic");
  auto devices = host->devices();
  ASSERT_TRUE(devices) << devices.error().message;
  EXPECT_EQ(*devices,
            (std::vector<AudioDeviceInfo>{{"ql_mic", "ql_mic-desc", true, false}, {"ql_null", "QlNull", false, true}}));
  ASSERT_TRUE(host->default_output());
  EXPECT_EQ(host->default_output()->id, "ql_null");
  auto sink = host->endpoint_by_id("ql_null");
  ASSERT_TRUE(sink);
  EXPECT_TRUE(sink->is_output && sink->active);
  EXPECT_FALSE(host->endpoint_by_id("ql_mic")->is_output);
  auto mute = host->default_output_mute_volume();
  ASSERT_TRUE(mute);
  EXPECT_FALSE(mute->muted);
  EXPECT_FLOAT_EQ(mute->level, 1.0f);
}

TEST_F(PulseAudioHostTest, ToneOnTheDefaultOutputIsCapturedFromItsMonitor) {
  const auto tone = server.folder() / "tone.wav";
  ASSERT_EQ(test::PulseServer::run_program({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", tone.string(), "synth",
                                            "3", "sine", "440", "vol", "0.5"}),
            0)
      << "sox is needed to make the test tone";

  auto config = audio::resolve_speaker_endpoint(*host, std::nullopt, std::nullopt);
  ASSERT_TRUE(config) << config.error().message;
  auto [tx, rx] = make_channel<audio::CaptureAudioMessage>(2000);
  std::atomic<bool> run{true};
  std::optional<Result<audio::LoopbackEnd>> outcome;
  std::thread loop(
      [&, tx]() mutable { outcome = audio::run_wasapi_loopback_capture(*host, *config, std::move(tx), run); });

  const auto player = server.spawn_tool("paplay", {"--device=ql_null", tone.string()});
  ASSERT_GT(player, 0);
  // RMS over the last 100 ms of captured audio, timed from the first
  // audible sample (the player's own start-up is not ours).
  std::vector<float> window;
  std::optional<std::chrono::steady_clock::time_point> first_audio;
  double rms = 0.0;
  auto reached = eventually(
      [&] {
        while (auto message = rx.try_recv()) {
          const auto* block = std::get_if<audio::AudioBlock>(&*message);
          if (!block) continue;
          if (!first_audio && std::any_of(block->begin(), block->end(), [](float s) { return std::fabs(s) > 1e-4f; }))
            first_audio = std::chrono::steady_clock::now();
          if (!first_audio) continue;
          window.insert(window.end(), block->begin(), block->end());
          if (window.size() > 4800) window.erase(window.begin(), window.end() - 4800);
        }
        if (window.size() < 4800) return false;
        double sum = 0.0;
        for (float s : window) sum += static_cast<double>(s) * s;
        rms = std::sqrt(sum / window.size());
        return std::fabs(rms - 0.3536) < 0.03;
      },
      5000ms);
  const auto took = std::chrono::steady_clock::now() - first_audio.value_or(std::chrono::steady_clock::now());
  run.store(false);
  loop.join();
  kill(player, SIGTERM);
  waitpid(player, nullptr, 0);
  EXPECT_TRUE(reached) << "RMS " << rms;
  EXPECT_LT(took, 1000ms);
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_EQ(**outcome, audio::LoopbackEnd::RunFlagCleared);
}

TEST_F(PulseAudioHostTest, ReinitFlagEndsTheLoopWithinTheWaitLimit) {
  audio::speaker_reinit_requested().store(false);
  auto [tx, rx] = make_channel<audio::CaptureAudioMessage>(2000);
  std::atomic<bool> run{true};
  std::atomic<bool> done{false};
  std::optional<Result<audio::LoopbackEnd>> outcome;
  std::thread loop([&, tx]() mutable {
    outcome = audio::run_wasapi_loopback_capture(*host, {}, std::move(tx), run);
    done.store(true);
  });
  std::this_thread::sleep_for(300ms);  // the loop is waiting for packets of silence
  const auto asked = std::chrono::steady_clock::now();
  audio::speaker_reinit_requested().store(true);
  EXPECT_TRUE(eventually([&] { return done.load(); }, 2000ms));
  // The loop reads the flag after each wait, which is bounded; the rest is
  // how soon a loaded machine runs its thread again.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, audio::kLoopbackWaitLimit + 500ms);
  run.store(false);
  loop.join();
  ASSERT_TRUE(outcome && *outcome) << (outcome ? outcome->error().message : "");
  EXPECT_EQ(**outcome, audio::LoopbackEnd::ReinitRequested);
}

TEST_F(PulseAudioHostTest, MicrophoneFedFromAPipeDeliversItsSamplesInOrder) {
  for (const std::uint32_t block_ms : {40u, 80u}) {
    SCOPED_TRACE(testing::Message() << "blocks of " << block_ms << " ms");
    const std::string source = "ql_mic_" + std::to_string(block_ms);
    auto fifo = load_pipe_source(source);
    auto config = host->default_input_config(source);
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(*config, (InputConfig{48000, 1, SampleFormat::F32}));
    config->block_ms = block_ms;

    std::mutex mutex;
    std::vector<float> captured;
    std::size_t buffers = 0;
    CaptureCallbacks cb{[&](const SampleBuffer& b) {
                          std::lock_guard lock(mutex);
                          auto s = b.as<float>();
                          captured.insert(captured.end(), s.begin(), s.end());
                          ++buffers;
                        },
                        [](const std::string&) {}};
    auto stream = host->build_input_stream(source, *config, cb);
    ASSERT_TRUE(stream) << stream.error().message;
    ASSERT_TRUE((*stream)->play());

    // A ramp 1, 2, ..., 24000 as s16le.
    std::vector<std::int16_t> ramp(24000);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i + 1);
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Written 10 ms at a time, as a sound card's driver would post it.
    for (std::size_t at = 0; at < ramp.size(); at += 480) {
      ASSERT_EQ(::write(fd, ramp.data() + at, 480 * 2), 480 * 2);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);

    EXPECT_TRUE(eventually([&] {
      std::lock_guard lock(mutex);
      return !captured.empty() && std::lround(captured.back() * 32768.0f) == 24000;
    }));
    stream->reset();
    std::vector<long> values;
    for (float s : captured)
      if (long v = std::lround(s * 32768.0f); v != 0) values.push_back(v);
    ASSERT_EQ(values.size(), ramp.size());
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(values[i], static_cast<long>(i + 1)) << "at " << i;
    // Half a second arrives in blocks of about the asked length, not in the
    // server's 10 ms packets (each buffer wakes the threads downstream).
    EXPECT_LE(buffers, 2 * 500 / block_ms);
  }
}

// A paused microphone is silent: once pause() returns, no buffer is handed
// on, whatever the server had already sent. The warm microphone treats a
// buffer after its stop as a stream that did not stop, and drops the device.
TEST_F(PulseAudioHostTest, NoBufferArrivesOnceAPauseHasReturned) {
  auto fifo = load_pipe_source("ql_mic");
  auto config = host->default_input_config("ql_mic");
  ASSERT_TRUE(config) << config.error().message;
  std::atomic<bool> feeding{true};
  std::thread feeder([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    std::vector<std::int16_t> block(480, 8000);
    auto next = std::chrono::steady_clock::now();
    while (feeding) {
      if (::write(fd, block.data(), block.size() * 2) < 0) break;
      next += 10ms;
      std::this_thread::sleep_until(next);
    }
    ::close(fd);
  });
  std::atomic<std::size_t> buffers{0};
  CaptureCallbacks cb{[&](const SampleBuffer&) { ++buffers; }, [](const std::string&) {}};
  auto stream = host->build_input_stream("ql_mic", *config, cb);
  ASSERT_TRUE(stream) << stream.error().message;
  for (int cycle = 0; cycle < 8; ++cycle) {
    ASSERT_TRUE((*stream)->play());
    const std::size_t before = buffers.load();
    ASSERT_TRUE(eventually([&] { return buffers.load() > before + 2; })) << "cycle " << cycle;
    ASSERT_TRUE((*stream)->pause());
    const std::size_t at_pause = buffers.load();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(buffers.load(), at_pause) << "buffers after the pause in cycle " << cycle;
  }
  stream->reset();
  feeding = false;
  feeder.join();
}

TEST_F(PulseAudioHostTest, DefaultSourceChangeReachesTheWatcher) {
  load_pipe_source("ql_mic_a");
  load_pipe_source("ql_mic_b");
  ASSERT_EQ(server.run_tool("pactl", {"set-default-source", "ql_mic_a"}), 0);
  ASSERT_TRUE(eventually([&] { return host->default_input_id() == std::optional<std::string>("ql_mic_a"); }));
  std::atomic<int> notified{0};
  host->set_default_device_listener([&] { ++notified; });
  auto watcher = audio::start_default_mic_watcher(host);
  ASSERT_TRUE(watcher);
  EXPECT_FALSE(watcher->poll());

  ASSERT_EQ(server.run_tool("pactl", {"set-default-source", "ql_mic_b"}), 0);
  std::optional<audio::DefaultMicChange> change;
  EXPECT_TRUE(eventually([&] { return (change = watcher->poll()).has_value(); }));
  EXPECT_EQ(change, (audio::DefaultMicChange{"ql_mic_a", "ql_mic_b"}));
  EXPECT_GE(notified.load(), 1);
  host->set_default_device_listener({});
}

TEST_F(PulseAudioHostTest, ProbeNeedsARealMicrophone) {
  auto runtime = std::make_unique<Runtime>(RuntimeOptions{2, 2});
  // Only the sink's monitor exists: that is not a microphone.
  auto none = audio::probe_default_microphone(*runtime, *host);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().message.ends_with("Details: no default input device is configured"));

  load_pipe_source("ql_mic");
  ASSERT_EQ(server.run_tool("pactl", {"set-default-source", "ql_mic"}), 0);
  EXPECT_TRUE(audio::probe_default_microphone(*runtime, *host));
}

TEST_F(PulseAudioHostTest, TheHostOutlivesItsServerAndConnectsToTheNextOne) {
  load_pipe_source("ql_mic");
  ASSERT_EQ(server.run_tool("pactl", {"set-default-source", "ql_mic"}), 0);
  ASSERT_TRUE(eventually([&] { return host->default_input_id() == std::optional<std::string>("ql_mic"); }));
  server.kill();
  // The connection failed: the cached default is dropped, and every call
  // that needs the server says what happened.
  EXPECT_TRUE(eventually([&] { return !host->default_input_id(); }));
  auto gone = host->devices();
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().message.starts_with("The sound server connection was lost (")) << gone.error().message;
  EXPECT_FALSE(host->ensure_connected());
  EXPECT_FALSE(host->default_input());

  // A new server at the same address: the same host reaches it.
  ASSERT_TRUE(server.start());
  load_pipe_source("ql_mic2");
  ASSERT_EQ(server.run_tool("pactl", {"set-default-source", "ql_mic2"}), 0);
  EXPECT_TRUE(host->ensure_connected());
  auto devices = host->devices();
  ASSERT_TRUE(devices) << devices.error().message;
  EXPECT_EQ(devices->front().id, "ql_mic2");
  EXPECT_TRUE(eventually([&] { return host->default_input_id() == std::optional<std::string>("ql_mic2"); }));
  // Server events reach the new connection too.
  load_pipe_source("ql_mic3");
  ASSERT_EQ(server.run_tool("pactl", {"set-default-source", "ql_mic3"}), 0);
  EXPECT_TRUE(eventually([&] { return host->default_input_id() == std::optional<std::string>("ql_mic3"); }));
}

TEST_F(PulseAudioHostTest, ALoopbackStaysOnItsOutputAndEndsWhenTheOutputGoes) {
  // The microphone is the server's default source: where the server would
  // move a stream whose device went away.
  load_pipe_source("ql_mic");
  ASSERT_EQ(server.run_tool("pactl", {"set-default-source", "ql_mic"}), 0);
  auto sink = server.load_module({"module-null-sink", "sink_name=ql_out", "rate=48000"});
  ASSERT_TRUE(sink) << sink.error().message;
  auto capture = host->open_loopback("ql_out", 48000);
  ASSERT_TRUE(capture) << capture.error().message;
  ASSERT_TRUE((*capture)->start());
  EXPECT_FALSE((*capture)->ended());
  ASSERT_TRUE(server.unload_module(*sink));
  platform::WaitOutcome outcome = platform::WaitOutcome::TimedOut;
  EXPECT_TRUE(eventually([&] {
    outcome = (*capture)->wait(100ms);
    if (outcome == platform::WaitOutcome::Ready) (void)(*capture)->read_packet();
    return outcome == platform::WaitOutcome::Ended;
  }));
  EXPECT_EQ((*capture)->ended(), std::optional<std::string>("The output device is no longer available."));
}

// The loop takes the server's packets for the reader, up to two seconds of
// them; a reader that stalls longer finds the rest still kept by the
// server, and loses none of what the output played.
TEST_F(PulseAudioHostTest, ALoopbackReaderThatStallsLosesNothingOfWhatTheOutputPlayed) {
  auto capture = host->open_loopback("ql_null", 48000);
  ASSERT_TRUE(capture) << capture.error().message;
  ASSERT_TRUE((*capture)->start());
  // From the first packet on (a stream's first start takes the server a
  // second or two).
  std::size_t frames = 0;
  auto read_all = [&] {
    for (;;) {
      auto packet = (*capture)->read_packet();
      if (!packet) return ::testing::AssertionFailure() << packet.error().message;
      if (!*packet) return ::testing::AssertionSuccess();
      frames += (*packet)->frames;
    }
  };
  ASSERT_TRUE(eventually([&] { return (*capture)->wait(50ms) == platform::WaitOutcome::Ready; }, 5000ms));
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(3s);
  ASSERT_TRUE(read_all());
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // What the monitor posted over the stall, less the fragment on its way.
  EXPECT_GT(static_cast<double>(frames), 48000.0 * (took - 0.3)) << frames << " frames in " << took << " s";
  EXPECT_LE(static_cast<double>(frames), 48000.0 * (took + 0.3));
}

TEST(PulseAudioHostUnreachableTest, ConnectingToNoServerFailsWithAReason) {
  test::TempDir dir;
  auto made = make_pulse_audio_host("unix:" + (dir.path() / "nothing").string());
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().message.starts_with("Failed to connect to the sound server: ")) << made.error().message;
}

TEST(PulseAudioHostUnreachableTest, AServerThatNeverAnswersIsGivenUpAfterTheConnectTimeOut) {
  // A socket that takes connections into its backlog and never says a word.
  test::TempDir dir;
  const auto path = dir.path() / "silent";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  const auto asked = std::chrono::steady_clock::now();
  auto made = make_pulse_audio_host("unix:" + path.string());
  const auto took = std::chrono::steady_clock::now() - asked;
  ::close(fd);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message, "Failed to connect to the sound server: it did not answer within 5 s");
  EXPECT_GE(took, kPulseConnectTimeout - 100ms);
  EXPECT_LT(took, kPulseConnectTimeout + 5s);
}

}  // namespace
}  // namespace ql::platform
