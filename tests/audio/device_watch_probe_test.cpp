/*
 * Drives default-microphone change detection, simulated capture streams and the microphone probe
 * against a simulated host whose time moves when a test advances the manual clock. The watcher
 * tests feed a sequence of device ids and compare the reported changes. The stream tests count
 * callbacks per simulated interval. The probe waits on that same clock, so it runs on a second
 * thread while the test thread advances time until its future is ready.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "audio/default_mic_watcher.hpp"
#include "audio/microphone_probe.hpp"
#include "device_test_support.hpp"

namespace ql::audio {
namespace {

using namespace std::chrono_literals;
using platform::SampleFormat;
using platform::SimDevice;

// The remembered id is handed to the diff by reference and carried from step to step, so a step's
// expected report depends on the steps before it. An empty report means no change. In "A, none, B"
// the gap keeps A as the remembered id, which is why B is reported as A to B; an empty string
// counts as a gap just like a missing id.
TEST(DefaultMicWatcherTest, DiffTable) {
  using Opt = std::optional<std::string>;
  struct Step {
    Opt current;
    std::optional<DefaultMicChange> report;
  };
  const std::vector<std::pair<const char*, std::vector<Step>>> scripts = {
      {"steady", {{"A", {}}, {"A", {}}}},
      {"first id is the baseline", {{std::nullopt, {}}, {"B", {}}, {"B", {}}}},
      {"A to B once", {{"A", {}}, {"B", DefaultMicChange{"A", "B"}}, {"B", {}}}},
      {"A, none, A", {{"A", {}}, {std::nullopt, {}}, {"", {}}, {"A", {}}}},
      {"A, none, B", {{"A", {}}, {std::nullopt, {}}, {"B", DefaultMicChange{"A", "B"}}}},
  };
  for (const auto& [name, steps] : scripts) {
    // Starts empty for each script, so the first real id becomes the baseline without a report.
    Opt last;
    for (const auto& step : steps) EXPECT_EQ(diff_default_mic_id(last, step.current), step.report) << name;
  }
}

TEST(DefaultMicWatcherTest, FollowsTheHostsDefaultInput) {
  test::DeviceFixture f;
  f.plug_usual_devices();
  f.host->plug(SimDevice{"mic-2", "USB Mic"});
  auto watcher = start_default_mic_watcher(std::shared_ptr<platform::AudioHost>(f.host));
  ASSERT_TRUE(watcher);
  // By the end of this poll mic-1 is the baseline, which lets the next report name it as the old
  // device.
  EXPECT_FALSE(watcher->poll());
  f.host->set_default_input("mic-2");
  EXPECT_EQ(watcher->poll(), (DefaultMicChange{"mic-1", "mic-2"}));
  // The reported id has become the new baseline, so the same switch is not reported twice.
  EXPECT_FALSE(watcher->poll());

  // A host that could not be created is passed in as a failed Result; its message must survive
  // behind the watcher's own prefix.
  Result<std::shared_ptr<platform::AudioHost>> unreachable = fail("Connection refused");
  auto none = start_default_mic_watcher(unreachable);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "Failed to create default microphone enumerator: Connection refused");
}

TEST(SimAudioHostTest, UnplugFiresTheErrorCallbackExactlyOnce) {
  test::DeviceFixture f;
  f.plug_usual_devices();
  int data = 0;
  std::vector<std::string> errors;
  platform::CaptureCallbacks cb{[&](const platform::SampleBuffer& b) {
                                  ++data;
                                  // One 10 ms block at 48000 Hz mono is 48000 * 0.01 = 480
                                  // samples, so advancing 30 ms below gives three blocks.
                                  EXPECT_EQ(b.samples, 480u);
                                },
                                [&](const std::string& e) { errors.push_back(e); }};
  auto stream = f.host->build_input_stream("mic-1", {48000, 1, SampleFormat::F32}, cb);
  ASSERT_TRUE(stream);
  ASSERT_TRUE((*stream)->play());
  f.runtime->advance(30ms);
  EXPECT_EQ(data, 3);
  f.host->unplug("mic-1");
  // The device is already gone, so this second unplug must not add another error.
  f.host->unplug("mic-1");
  // Time moves on before the checks, so a late block or a second error that was still scheduled
  // would show up.
  f.runtime->advance(30ms);
  EXPECT_EQ(errors, std::vector<std::string>{"The requested device is no longer available."});
  EXPECT_EQ(data, 3);
  // Unplugging the default input leaves no default; the host does not move on to another device.
  EXPECT_FALSE(f.host->default_input().has_value());
}

TEST(SimAudioHostTest, BlocksFollowTheDevicesFormat) {
  test::DeviceFixture f;
  for (auto format : {SampleFormat::F32, SampleFormat::I16, SampleFormat::U16, SampleFormat::I32}) {
    // Plugging the same id again replaces the device's format on each pass. The source yields a
    // constant 0.5, so the first sample alone shows the conversion. A 10 ms block at 8000 Hz in
    // stereo is 80 frames, or 160 interleaved samples.
    f.host->plug(SimDevice{"fmt", "Fmt", true, false, {8000, 2, format}, 10ms,
                           [](std::uint64_t, std::size_t n) { return std::vector<double>(n, 0.5); }});
    std::vector<double> firsts;
    platform::CaptureCallbacks cb{[&](const platform::SampleBuffer& b) {
                                    EXPECT_EQ(b.format, format);
                                    EXPECT_EQ(b.samples, 160u);
                                    switch (b.format) {
                                      case SampleFormat::F32: firsts.push_back(b.as<float>()[0]); break;
                                      case SampleFormat::I16: firsts.push_back(b.as<std::int16_t>()[0]); break;
                                      case SampleFormat::U16: firsts.push_back(b.as<std::uint16_t>()[0]); break;
                                      case SampleFormat::I32: firsts.push_back(b.as<std::int32_t>()[0]); break;
                                      // An unexpected format pushes nothing, so the size check
                                      // after the advance fails.
                                      default: break;
                                    }
                                  },
                                  {}};
    auto stream = f.host->build_input_stream("fmt", {8000, 2, format}, cb).value();
    ASSERT_TRUE(stream->play());
    f.runtime->advance(10ms);
    ASSERT_EQ(firsts.size(), 1u) << platform::sample_format_name(format);
    // The value 0.5 scales to 0.5 * 32768 = 16384 for I16 and 0.5 * 2^31 = 1073741824 for I32. U16
    // has its zero in the middle, so 0.5 lies three quarters of the way up 0 to 65535, at 49151. A
    // double holds all four exactly, so no tolerance is needed.
    const double expected = format == SampleFormat::F32   ? 0.5
                            : format == SampleFormat::I16 ? 16384
                            : format == SampleFormat::U16 ? 49151
                                                          : 1073741824;
    EXPECT_EQ(firsts[0], expected) << platform::sample_format_name(format);
  }
}

// Runs the probe on a thread while the test thread moves the manual clock.
Result<void> probe_on_thread(test::DeviceFixture& f) {
  // The probe sleeps on the manual clock, so calling it directly here would leave nobody to
  // advance time. The references stay valid because the function returns after the future is done.
  auto future = std::async(std::launch::async, [&] { return probe_default_microphone(*f.runtime, *f.host); });
  // The 1 ms wait is real time and gives the probe a chance to run. Simulated time advances only
  // while something waits on the clock, so it does not run ahead of a probe that is still setting
  // up.
  while (future.wait_for(1ms) != std::future_status::ready)
    if (f.runtime->manual_clock()->pending() > 0) f.runtime->advance(10ms);
  return future.get();
}

// A message is built from a sentence for the failed step, the shared guidance and the low-level
// cause. Each case breaks one step of an otherwise working setup.
TEST(MicrophoneProbeTest, FailureMessagesNameTheStep) {
  const std::string guidance =
      ". Check that the sound server (PulseAudio or PipeWire) is running and that the microphone is not muted or "
      "disabled in the sound settings. Also make sure the microphone is connected and enabled. Details: ";
  struct Case {
    const char* what;
    std::function<void(test::DeviceFixture&)> arrange;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no device", [](auto& f) { f.host->set_default_input(std::nullopt); },
       "The system could not find the default microphone" + guidance + "no default input device is configured"},
      {"config", [](auto& f) { f.host->fail_config("mic-1", "bad format"); },
       "The system could not read the format of the default microphone \"Desk Mic\"" + guidance +
           "failed to read its default input format: bad format"},
      {"build", [](auto& f) { f.host->fail_build("mic-1", "access denied"); },
       "The system could not open the default microphone \"Desk Mic\"" + guidance +
           "failed to build an input stream: access denied"},
      {"play", [](auto& f) { f.host->fail_play("mic-1", "busy"); },
       "The system could not start the default microphone \"Desk Mic\"" + guidance +
           "failed to play the input stream: busy"},
      {"unnamed", [](auto& f) {
         // Replaces the default microphone with one that has no name. The build failure is then
         // needed to produce a message that shows the fallback label.
         f.host->plug(SimDevice{"mic-1", std::nullopt});
         f.host->fail_build("mic-1", "x");
       },
       "The system could not open the default microphone \"Default microphone\"" + guidance +
           "failed to build an input stream: x"},
  };
  for (const auto& c : cases) {
    test::DeviceFixture f;
    f.plug_usual_devices();
    c.arrange(f);
    auto r = probe_on_thread(f);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message, c.message) << c.what;
    // Holds for the play case too, where a stream had already been built and must be released on
    // the way out.
    EXPECT_EQ(f.host->live_streams(), 0u) << c.what;
  }
}

TEST(MicrophoneProbeTest, StreamErrorDuringTheRunFailsAndAWorkingMicrophonePasses) {
  test::DeviceFixture f;
  f.plug_usual_devices();
  // The working run comes first on the same fixture; the zero stream count after it shows that the
  // second run starts without leftovers.
  EXPECT_TRUE(probe_on_thread(f));
  EXPECT_EQ(f.host->live_streams(), 0u);

  // Launched here instead of through the helper, because the unplug has to happen in the middle of
  // the run.
  auto future = std::async(std::launch::async, [&] { return probe_default_microphone(*f.runtime, *f.host); });
  while (f.runtime->manual_clock()->pending() < 2) std::this_thread::sleep_for(1ms);  // playing and sleeping
  // The clock has not moved since the launch, so the probe cannot have finished its run before the
  // device disappears.
  f.host->unplug("mic-1");
  while (future.wait_for(1ms) != std::future_status::ready)
    if (f.runtime->manual_clock()->pending() > 0) f.runtime->advance(10ms);
  auto r = future.get();
  ASSERT_FALSE(r);
  // Only the two ends are compared; the guidance text between them is covered by the table test.
  EXPECT_TRUE(r.error().message.starts_with("The system could not read from the default microphone \"Desk Mic\""));
  EXPECT_TRUE(r.error().message.ends_with("the input stream reported an error: The requested device is no longer available."));
}

}  // namespace
}  // namespace ql::audio
