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
#include "json/text.hpp"

namespace ql::audio {

namespace {
using namespace std::chrono_literals;

constexpr Duration kCapturePollPeriod = 100ms;
constexpr Duration kHealthyStreak = 5000ms;
constexpr std::uint64_t kHealthyFreshMs = 1000;

bool capture_is_default_selection(const std::optional<std::string>& selection) {
  return !normalize_device_selection(selection).has_value();
}

std::uint64_t capture_since_ms(const Clock& clock, Instant start) {
  const auto d = clock.now() - start;
  return d < Duration::zero() ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}
}  // namespace

ThreadSleep clock_thread_sleep(Runtime& runtime) {
  return [&runtime](Duration d) { sleep_blocking_on_clock(runtime, d); };
}

bool CaptureReadinessSlot::signal(Result<void> result) {
  std::optional<Responder> responder;
  {
    std::lock_guard lock(mutex_);
    responder.swap(responder_);
  }
  if (!responder) return false;
  (*responder)(std::move(result));
  return true;
}

bool CaptureReadinessSlot::waiting() const {
  std::lock_guard lock(mutex_);
  return responder_.has_value();
}

bool is_virtual_meeting_microphone(std::string_view name) {
  const std::string lower = json::unicode_lower(name);
  for (std::string_view pattern : {"microsoft teams audio", "teams audio device", "msteamsaudiodevice", "zoomaudiodevice"})
    if (lower.find(pattern) != std::string::npos) return true;
  return lower == "zoom audio device";
}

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
  platform::AppHandle& app = *p.app;
  Clock& clock = app.runtime.clock();
  const bool explicit_selection = normalize_device_selection(p.mic_device).has_value();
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
  const Instant run_start = clock.now();
  auto frames = std::make_shared<std::atomic<std::uint64_t>>(0);
  resampler = std::jthread(run_mic_resampler, MicResamplerParams{config.sample_rate, std::move(raw_rx), p.mic_sender,
                                                               frames, p.shutting_down, p.is_recording, &clock});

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
  ctx->request_mic_reinit = [reinit, &clock](std::string_view reason) { reinit->request(reason, clock.now()); };
  auto callbacks = mic_stream_callbacks(ctx, config.format);
  if (!callbacks) return fail("Unsupported mic sample format");
  auto stream = QL_TRY(host->build_input_stream(device.id, config, std::move(*callbacks)));
  QL_TRY(stream->play());

  // The selection may have changed while the stream opened.
  MicrophoneCaptureState& mic_state = p.devices->microphone();
  if (!mic_state.mark_microphone_capturing(p.mic_session, p.selection_generation, name)) {
    (void)stream->pause();
    return CaptureRunSuccess{true, false};
  }

  // Ready.
  QL_INFO("[AUDIO]", "Mic stream started successfully, waiting for audio data...");
  if (p.readiness) signal_capture_readiness(*p.readiness, {});

  // Default-microphone watcher.
  std::optional<DefaultMicWatcher> watcher;
  if (explicit_selection) {
    QL_INFO("[AUDIO]", "Windows default-microphone watcher disabled for explicit device selection");
  } else if (auto started = start_default_mic_watcher(p.devices->host()); !started) {
    QL_WARN("[AUDIO]", "Windows default-microphone watcher is unavailable: {}", started.error().message);
  } else {
    watcher.emplace(std::move(*started));
    QL_INFO("[AUDIO]", "Windows default-microphone watcher started");
  }
  Instant last_watch_poll = clock.now();

  // System audio.
  auto alive = std::make_shared<std::atomic<bool>>(true);
  std::vector<std::thread> system_threads;
  std::jthread mute_watcher;
  if (!p.capture_system_audio) {
    QL_INFO("[AUDIO]", "capture_system_audio=false; skipping system audio capture");
  } else {
    if (capture_is_default_selection(p.speaker_device)) {
      mute_watcher = std::jthread(watch_system_output_mute, std::ref(app.events), host, p.is_recording, alive, p.sleep);
    }
    system_threads.emplace_back(run_system_audio_capture,
                                SystemAudioParams{&app.events, host, p.speaker_device,
                                                  std::make_shared<SystemAudioStats>(), alive, p.is_recording,
                                                  p.speaker_sender, p.sleep});
  }

  // Supervision.
  bool healthy = false, reinit_requested = false, deadline_expired = false;
  std::optional<Instant> deadline = p.recovery_deadline;
  for (;;) {
    p.sleep(kCapturePollPeriod);
    if (p.shutting_down->load(std::memory_order_acquire) || !p.is_recording->load(std::memory_order_acquire)) {
      QL_INFO("[AUDIO]", "Capture thread detected shutdown or stop, exiting");
      break;
    }
    const std::uint64_t now_ms = capture_since_ms(clock, run_start) + 1;
    const std::uint64_t streak = ctx->delivery->run_start_ms.load(std::memory_order_acquire);
    const std::uint64_t last = ctx->delivery->last_ms.load(std::memory_order_acquire);
    auto minus = [](std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; };
    if (streak != 0 && minus(now_ms, streak) >= static_cast<std::uint64_t>(kHealthyStreak / 1ms) &&
        minus(now_ms, last) <= kHealthyFreshMs) {
      healthy = true;
      deadline.reset();
    } else if (deadline && clock.now() >= *deadline) {
      deadline_expired = true;
      break;
    }
    const auto requested = mic_state.take_requested_microphone(p.mic_session);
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
    if (p.mic_sender.is_closed() && p.speaker_sender.is_closed()) break;
  }

  // Teardown, in order.
  if (auto paused = stream->pause(); !paused) QL_WARN("[AUDIO]", "Failed to pause mic stream: {}", paused.error().message);
  QL_INFO("[AUDIO]", "Mic stream paused");
  stream.reset();
  ctx.reset();
  QL_INFO("[AUDIO]", "Mic stream dropped");
  mic_state.mark_microphone_switching(p.mic_session);
  alive->store(false, std::memory_order_release);
  for (auto& t : system_threads) t.join();
  if (mute_watcher.joinable()) mute_watcher.join();
  p.sleep(200ms);
  // The raw channel's last sender goes with the callback context and
  // this one; the resampler then leaves its loop.
  raw_tx = {};
  if (resampler.joinable()) resampler.join();
  if (deadline_expired) return fail("Capture reopened without healthy audio delivery before the recovery deadline");
  return CaptureRunSuccess{reinit_requested, healthy};
}

void run_system_audio_capture(SystemAudioParams p) {
  auto both = [&] {
    return p.alive->load(std::memory_order_acquire) && p.is_recording->load(std::memory_order_acquire);
  };
  (void)p.events->emit("system-audio-capture-started", nlohmann::ordered_json{{"backend", "wasapi-loopback"}});
  auto run_once = [&](const SpeakerCaptureConfig& config) {
    p.stats->runs.fetch_add(1, std::memory_order_relaxed);
    return run_wasapi_loopback_capture(*p.host, config, p.speaker_sender, *p.alive, p.is_recording.get());
  };
  while (both()) {
    auto input = resolve_speaker_endpoint(*p.host, std::nullopt, p.speaker_device);
    if (!input) {
      QL_WARN("", "Failed to create Windows speaker input: {}. Recording will continue with microphone only.",
              input.error().message);
      return;
    }
    auto ended = run_once(*input);
    if (ended && *ended) {  // the output changed
      if (!both()) return;
      QL_INFO("[WASAPI]", "Restarting speaker capture after device change");
      p.sleep(500ms);
      continue;
    }
    if (ended) {
      QL_INFO("[WASAPI]", "Speaker capture stopped normally");
      return;
    }
    QL_WARN("", "System audio capture error: {}. Retrying once...", ended.error().message);
    p.sleep(1s);
    auto retry_input = resolve_speaker_endpoint(*p.host, std::nullopt, p.speaker_device);
    if (!retry_input) {
      QL_WARN("", "Failed to create Windows speaker input on retry: {}. Recording will continue with microphone only.",
              retry_input.error().message);
      return;
    }
    auto retried = run_once(*retry_input);
    if (retried && *retried) continue;  // a device change: reopen through the flag check
    if (!retried) {
      QL_WARN("", "System audio capture not available: {}. Recording will continue with microphone only.",
              retried.error().message);
    }
    return;
  }
}

void watch_system_output_mute(EventBus& events, std::shared_ptr<platform::AudioHost> host, SharedBool is_recording,
                              SharedBool alive, ThreadSleep sleep) {
  constexpr float kAudible = 0.01f;
  bool reported = false;
  // Sleeps in short slices so that the run's teardown never waits long.
  auto nap = [&](Duration total) {
    for (Duration slept{0}; slept < total; slept += 100ms) {
      if (!is_recording->load(std::memory_order_acquire) || !alive->load(std::memory_order_acquire)) return;
      sleep(std::min<Duration>(100ms, total - slept));
    }
  };
  nap(1500ms);
  for (;; nap(3s)) {
    if (!is_recording->load(std::memory_order_acquire) || !alive->load(std::memory_order_acquire)) return;
    const auto state = default_output_mute_volume(*host);
    if (!state) continue;
    if (state->muted || state->level < kAudible) {
      if (reported) continue;
      QL_WARN("[WASAPI]", "Default output is {} — system audio will record as silence until it is audible",
              state->muted ? "muted" : "at zero volume");
      (void)events.emit("system-audio-muted", nlohmann::ordered_json{{"muted", state->muted}, {"volume", state->level}});
      reported = true;
    } else if (reported) {
      QL_INFO("[WASAPI]", "Default output is audible again");
      (void)events.emit("system-audio-unmuted", nlohmann::ordered_json{{"volume", state->level}});
      reported = false;
    }
  }
}

}  // namespace ql::audio
