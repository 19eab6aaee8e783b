// A process that records from the simulated audio backend into a folder
// until it is killed: the capture thread with its recovery loop, the mixer
// and the save task on the real clock, as a recording runs in the program.
// Prints "recording" once the capture is ready. Used by the crash test.
//
//   audio_record_until_killed <folder>

#include <cmath>
#include <cstdio>
#include <future>
#include <thread>

#include "audio/audio_devices.hpp"
#include "audio/audio_mixer.hpp"
#include "audio/audio_save.hpp"
#include "audio/capture_recovery.hpp"
#include "core/event_bus.hpp"
#include "core/recorder_app.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "platform/sim/sim_audio_host.hpp"

int main(int argc, char** argv) {
  using namespace ql;
  using namespace ql::audio;
  if (argc != 2) return 2;
  Runtime runtime(RuntimeOptions{2, 2});
  EventBus events;
  SettingsStores settings;
  RecorderApp app{runtime, events, settings};
  auto host = std::make_shared<platform::SimAudioHost>(runtime.clock(), runtime.executor());
  platform::SimDevice mic{"mic-1", "Desk Mic", true, false};
  mic.signal = [](std::uint64_t index, std::size_t n) {
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i)
      out[i] = 0.2 * std::sin(2.0 * 3.14159265 * 440.0 * static_cast<double>(index * n + i) / 48000.0);
    return out;
  };
  host->plug(mic);
  host->set_default_input("mic-1");
  auto devices = make_audio_devices(host);

  auto ch = create_audio_pipeline_channels();
  auto recording = std::make_shared<std::atomic<bool>>(true);
  auto stopping = std::make_shared<std::atomic<bool>>(false);
  std::promise<Result<void>> ready;
  CaptureRecoveryInputs in;
  in.app.emplace(app);
  in.devices = devices;
  in.mic_sender = ch.mic_samples.tx;
  in.speaker_sender = ch.speaker_samples.tx;
  in.run = recording;
  in.stop = stopping;
  in.capture_system_audio = false;
  in.readiness = std::make_shared<CaptureReadinessSlot>([&](Result<void> r) { ready.set_value(std::move(r)); });
  in.sleep = clock_thread_sleep(runtime);
  std::thread capture(run_capture_thread, std::move(in), recording, [](std::string) {});
  if (!ready.get_future().get()) return 3;

  RecorderApp recorder{runtime, events, settings};
  AudioMixerInputs mix{recorder, runtime.clock().now(), ch.mic_samples.rx, ch.speaker_samples.rx, ch.mixed_output.tx,
                       recording};
  auto mixer = spawn(runtime.executor(), run_audio_mixer(std::move(mix)));
  auto saver = spawn(runtime.executor(), run_audio_save_task(recorder, argv[1], ch.mixed_output.rx, "recording_1",
                                                             std::make_shared<std::atomic<bool>>(false)));
  ch = {};
  std::printf("recording\n");
  std::fflush(stdout);
  capture.join();  // never: the test kills the process
  return 0;
}
