// Opens one microphone stream, feeds it through a resampler thread towards the mixer and
// supervises it until something ends the run. The stream callback shares the raw channel and a
// sample counter with the resampler, and its delivery times with the supervising loop. Readiness
// is reported only after the stream plays and the microphone state has accepted it. Errors and
// rebuild requests go back to the caller as the outcome; nothing is retried here.
#define QL_LOG_TARGET "quillory_recorder_lib::audio::fsm"
#include "audio/capture_session.hpp"

#include <thread>

#include <fmt/format.h>

#include "audio/capture_callbacks.hpp"
#include "audio/default_mic_watcher.hpp"
#include "audio/loopback_capture.hpp"
#include "audio/mic_resampler.hpp"
#include "audio/microphone_probe.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "core/thread_name.hpp"

namespace ql::audio {

namespace {
using namespace std::chrono_literals;

constexpr Duration kCapturePollPeriod = 100ms;
// Delivery counts as healthy after a streak of 5 s whose latest block is at most 1 s old.
constexpr Duration kHealthyStreak = 5000ms;
constexpr std::uint64_t kHealthyFreshMs = 1000;

std::uint64_t capture_since_ms(const Clock& clock, Instant start) {
  const auto d = clock.now() - start;
  // A start later than now gives 0 instead of wrapping to a huge unsigned value.
  return d < Duration::zero() ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}
}  // namespace

// The returned function keeps a reference, so the runtime must outlive it.
ThreadSleep clock_thread_sleep(Runtime& runtime) {
  return [&runtime](Duration d) { sleep_blocking_on_clock(runtime, d); };
}

bool CaptureReadinessSlot::signal(Result<void> result) {
  std::optional<Responder> responder;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock but called outside it: the responder may query the slot without
    // deadlock, and of two racing callers just one delivers.
    responder.swap(responder_);
  }
  if (!responder) return false;
  (*responder)(std::move(result));
  return true;
}

// Turns false as soon as the responder is taken, which can be shortly before it has run.
bool CaptureReadinessSlot::waiting() const {
  std::lock_guard lock(mutex_);
  return responder_.has_value();
}

bool is_virtual_meeting_microphone(std::string_view name) {
  const std::string lower = text::unicode_lower(name);
  for (std::string_view pattern : {"microsoft teams audio", "teams audio device", "msteamsaudiodevice", "zoomaudiodevice"})
    if (lower.find(pattern) != std::string::npos) return true;
  // This name has to match whole, while the patterns above match anywhere: "ZoomAudioDevice 2" is
  // caught, "My Zoom Audio Device" is not.
  return lower == "zoom audio device";
}

// An explicit choice does not fall back to the default device. A failed enumeration gives the same
// text as a missing device, and among duplicate names the first input device wins.
Result<platform::AudioDeviceInfo> mic_unavailable_message(platform::AudioHost& host,
                                                          const std::optional<std::string>& selection) {
  const auto wanted = normalize_device_selection(selection);
  if (!wanted) {
    if (auto device = host.default_input()) return *device;
    return fail("The system default microphone is unavailable. Choose a microphone in Dozovoza settings.");
  }
  if (auto devices = host.devices()) {
    for (const auto& d : *devices)
      if (d.supports_input && d.name && *d.name == *wanted) return d;
  }
  return fail(fmt::format(
      "Microphone '{}' is unavailable. Reconnect it or choose another microphone in Dozovoza settings.", *wanted));
}

CaptureRunOutcome run_capture_session(CaptureSessionParams p) {
  const RecorderApp& app = *p.app;
  Clock& clock = app.runtime.clock();
  const bool explicit_selection = normalize_device_selection(p.mic_device).has_value();
  // Drops a request left over from the previous run, which would end this one at its first poll.
  p.mic_reinit->clear();

  const std::string banner(44, '=');
  QL_INFO("[AUDIO]", "{}", banner);
  QL_INFO("[AUDIO]", "Starting new capture session");
  QL_INFO("[AUDIO]", "{}", banner);
  QL_INFO("[AUDIO]", "Requested microphone selection present: {}", p.mic_device.has_value());

  auto host = QL_TRY(p.devices->host());
  auto device = QL_TRY(mic_unavailable_message(*host, p.mic_device));
  auto config = QL_TRY(host->default_input_config(device.id));
  const std::string name = device.name.value_or("<unknown>");
  if (is_virtual_meeting_microphone(name)) {
    QL_WARN("[AUDIO]",
            "Selected mic device '{}' looks like a virtual meeting audio device (Teams/Zoom). Consider selecting a "
            "physical mic in Settings to avoid mis-attribution.",
            name);
    (void)app.events.emit("mic-virtual-device-warning", nlohmann::ordered_json{{"device", name}});
  }
  QL_INFO("[AUDIO]", "mic device=\"{}\" rate={} ch={}", name, config.sample_rate, config.channels);

  // Raw channel and resampler. The thread is declared first so that it is
  // joined last, after every sender of the raw channel is gone (it then
  // leaves its loop at once), on every path out of this function.
  std::jthread resampler;
  auto [raw_tx, raw_rx] = make_channel<AudioBlock>(kMicChunkChannelCapacity);
  // Time zero for both the callback's session clock and the supervision below, so that their
  // milliseconds can be compared.
  const Instant run_start = clock.now();
  auto frames = std::make_shared<std::atomic<std::uint64_t>>(0);
  resampler = std::jthread([params = MicResamplerParams{config.sample_rate, std::move(raw_rx), p.mic_sender, frames,
                                                        p.shutting_down, p.is_recording, &clock}]() mutable {
    set_current_thread_name("ql-mic-resample");
    run_mic_resampler(std::move(params));
  });

  // The stream.
  auto ctx = std::make_shared<MicCallbackContext>(MicCallbackContext{
      .events = &app.events,
      .device_name = name,
      .signal = std::make_shared<MicSignalWatch>(),
      .session_clock = MonotonicMillis(clock, run_start),
  });
  ctx->running = p.is_recording;
  ctx->delivery = std::make_shared<MicDeliveryTimes>();
  ctx->forwarded_samples = frames;
  ctx->chunks = raw_tx;
  ctx->channels = config.channels;
  MicReinitRequest* reinit = p.mic_reinit;
  // The callback only leaves a request; the supervising loop picks it up on its next pass and does
  // the teardown on the capture thread.
  ctx->request_mic_reinit = [reinit, &clock](std::string_view reason) { reinit->request(reason, clock.now()); };
  auto callbacks = mic_stream_callbacks(ctx, config.format);
  if (!callbacks) return fail("Unsupported mic sample format");
  // A recording holds nothing back for a listener: blocks twice the
  // default length halve the capture's wake-ups, and the mixer's 250 ms
  // staleness rule still leaves room for a late one.
  config.block_ms = 80;
  auto stream = QL_TRY(host->build_input_stream(device.id, config, std::move(*callbacks)));
  QL_TRY(stream->play());

  // The selection may have changed while the stream opened.
  MicrophoneCaptureState& mic_state = p.devices->microphone();
  // The newer choice wins: the run gives up without reporting readiness, so a waiting start keeps
  // waiting, and the recovery loop opens the new device without a back-off.
  if (!mic_state.mark_microphone_capturing(p.mic_session, p.selection_generation, name)) {
    (void)stream->pause();
    return CaptureRunSuccess{true, false};
  }

  // Ready.
  QL_INFO("[AUDIO]", "Mic stream started successfully, waiting for audio data...");
  // Later runs of the recording get here too; their signal finds the responder gone and does
  // nothing.
  if (p.readiness) signal_capture_readiness(*p.readiness, {});

  // Default-microphone watcher.
  std::optional<DefaultMicWatcher> watcher;
  // A named device is unaffected by a change of the system default. If the watcher cannot start,
  // only that notice is lost and the run goes on.
  if (explicit_selection) {
    QL_INFO("[AUDIO]", "Default-microphone watcher disabled for explicit device selection");
  } else if (auto started = start_default_mic_watcher(p.devices->host()); !started) {
    QL_WARN("[AUDIO]", "Default-microphone watcher is unavailable: {}", started.error().message);
  } else {
    watcher.emplace(std::move(*started));
    QL_INFO("[AUDIO]", "Default-microphone watcher started");
  }
  Instant last_watch_poll = clock.now();

  // System audio: started by the first run that gets here, and kept
  // running while later runs rebuild the microphone. A worker that gave up
  // (its output or the sound server gone) starts again with this run.
  if (p.system_audio) p.system_audio->ensure_running(host);

  // Supervision.
  bool healthy = false, reinit_requested = false, deadline_expired = false;
  std::optional<Instant> deadline = p.recovery_deadline;
  for (;;) {
    p.sleep(kCapturePollPeriod);
    if (p.shutting_down->load(std::memory_order_acquire) || !p.is_recording->load(std::memory_order_acquire)) {
      QL_INFO("[AUDIO]", "Capture thread detected shutdown or stop, exiting");
      break;
    }
    // The added 1 keeps the time above 0, since a streak start of 0 means that no streak is
    // running.
    const std::uint64_t now_ms = capture_since_ms(clock, run_start) + 1;
    const std::uint64_t streak = ctx->delivery->run_start_ms.load(std::memory_order_acquire);
    const std::uint64_t last = ctx->delivery->last_ms.load(std::memory_order_acquire);
    // Clamps at 0, because a callback can store a later time after now_ms was read.
    auto minus = [](std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; };
    // Example: a streak begun at 1200 with its last block at 6100 gives, at now_ms = 6300, 5100 >=
    // 5000 and 200 <= 1000, so the run is healthy. With the last block at 5200 the gap of 1100
    // fails the test.
    if (streak != 0 && minus(now_ms, streak) >= static_cast<std::uint64_t>(kHealthyStreak / 1ms) &&
        minus(now_ms, last) <= kHealthyFreshMs) {
      // Stays set for the rest of the run, and the recovery deadline no longer applies even if
      // delivery stops later.
      healthy = true;
      deadline.reset();
    } else if (deadline && clock.now() >= *deadline) {
      deadline_expired = true;
      break;
    }
    const auto requested = mic_state.take_requested_microphone(p.mic_session);
    // take() is reached only while the selection is unchanged, so a pending request can outlive
    // this run; clear() at the start of the next one drops it. A session without a request also
    // ends the run here.
    if (!requested || requested->first != p.selection_generation || p.mic_reinit->take()) {
      QL_INFO("[AUDIO]", "Microphone reinit requested; rebuilding stream");
      reinit_requested = true;
      break;
    }
    if (clock.now() - last_watch_poll >= 1s) {
      last_watch_poll = clock.now();
      if (watcher) {
        if (auto change = watcher->poll()) {
          (void)app.events.emit("microphone-device-changed",
                                nlohmann::ordered_json{{"from", change->first}, {"to", change->second}});
          p.mic_reinit->request(fmt::format("windows default-input watcher: {} -> {}", change->first, change->second),
                                clock.now());
          reinit_requested = true;
          break;
        }
      }
    }
    // Leaves without a rebuild request, which the recovery loop takes as an orderly end. One
    // channel still open keeps the run going.
    if (p.mic_sender.is_closed() && p.speaker_sender.is_closed()) break;
  }

  // Teardown, in order.
  if (auto paused = stream->pause(); !paused) QL_WARN("[AUDIO]", "Failed to pause mic stream: {}", paused.error().message);
  QL_INFO("[AUDIO]", "Mic stream paused");
  stream.reset();
  ctx.reset();
  QL_INFO("[AUDIO]", "Mic stream dropped");
  mic_state.mark_microphone_switching(p.mic_session);
  p.sleep(200ms);
  // The raw channel's last sender goes with the callback context and
  // this one; the resampler then leaves its loop.
  raw_tx = {};
  // Joined before returning, so that the next run's resampler does not write to mic_sender
  // alongside this one.
  if (resampler.joinable()) resampler.join();
  // The recovery loop holds the same deadline, now passed, so this error ends the capture unless a
  // stop or a new selection came in.
  if (deadline_expired) return fail("Capture reopened without healthy audio delivery before the recovery deadline");
  return CaptureRunSuccess{reinit_requested, healthy};
}

}  // namespace ql::audio
