/*
 * Runs a short trial capture and turns each failure into one user-facing text. The probe looks up
 * the default input and its format, builds and starts a stream, sleeps on the runtime's clock,
 * closes the stream and then checks what the error callback stored. The callback and the probe
 * share that stored text through a mutex-guarded heap record.
 */
#include "audio/microphone_probe.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

namespace ql::audio {

std::string microphone_probe_message(std::string_view action, std::string_view device, std::string_view details) {
  // Carries its own leading space and quotes, so an empty device leaves no gap: "USB Mic" ends the
  // sentence as: default microphone "USB Mic".
  const std::string name_part = device.empty() ? std::string() : fmt::format(" \"{}\"", device);
  return fmt::format(
      "The system could not {} the default microphone{}. Check that the sound server (PulseAudio or PipeWire) is "
      "running and that the microphone is not muted or disabled in the sound settings. Also make sure the microphone "
      "is connected and enabled. Details: {}",
      action, name_part, details);
}

void sleep_blocking_on_clock(Runtime& runtime, Duration d) {
  // On the real clock a plain sleep does the same without taking a timer,
  // a wake-up and a hand-over on the runtime each time.
  if (!runtime.manual_clock()) {
    std::this_thread::sleep_for(d);
    return;
  }
  struct Wake {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  // Shared with the timer callback, because the waiter can see done and return before the callback
  // has reached notify_all; the condition variable must still exist then.
  auto wake = std::make_shared<Wake>();
  runtime.clock().schedule(runtime.clock().now() + d, runtime.executor(), [wake](bool) {
    {
      std::lock_guard lock(wake->mutex);
      wake->done = true;
    }
    wake->cv.notify_all();
  });
  std::unique_lock lock(wake->mutex);
  // The predicate covers a timer that fires before the wait begins, and spurious wake-ups.
  wake->cv.wait(lock, [&] { return wake->done; });
}

Result<void> probe_default_microphone(Runtime& runtime, platform::AudioHost& host) {
  auto device = host.default_input();
  if (!device) return fail(microphone_probe_message("find", "", "no default input device is configured"));
  const std::string name = device->name.value_or("Default microphone");
  auto config = host.default_input_config(device->id);
  if (!config)
    return fail(microphone_probe_message("read the format of", name,
                                         fmt::format("failed to read its default input format: {}", config.error().message)));

  // The error callback runs on the stream's thread; the first error wins.
  struct ProbeErrors {
    std::mutex mutex;
    std::optional<std::string> first;
  };
  auto errors = std::make_shared<ProbeErrors>();
  platform::CaptureCallbacks callbacks;
  // Samples are discarded, so a stream that runs but delivers only silence passes the probe.
  callbacks.on_data = [](const platform::SampleBuffer&) {};
  callbacks.on_error = [errors](const std::string& text) {
    std::lock_guard lock(errors->mutex);
    if (!errors->first) errors->first = text;
  };
  auto stream = host.build_input_stream(device->id, *config, std::move(callbacks));
  if (!stream)
    return fail(microphone_probe_message("open", name,
                                         fmt::format("failed to build an input stream: {}", stream.error().message)));
  if (auto played = (*stream)->play(); !played) {
    stream->reset();
    return fail(microphone_probe_message("start", name,
                                         fmt::format("failed to play the input stream: {}", played.error().message)));
  }
  sleep_blocking_on_clock(runtime, kMicrophoneProbeDuration);
  // Closed before the lock is taken: the error callback takes the same mutex, so closing the
  // stream while holding it could block against a callback still running.
  stream->reset();
  std::lock_guard lock(errors->mutex);
  if (errors->first)
    return fail(microphone_probe_message("read from", name,
                                         fmt::format("the input stream reported an error: {}", *errors->first)));
  return {};
}

}  // namespace ql::audio
