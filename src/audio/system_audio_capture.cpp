// Captures what the machine plays on one thread and watches the default output's mute state on a
// second. ensure_running starts them and can be called again to replace a speaker worker that gave
// up; stop ends both for good. The worker resolves an output, runs the loopback capture until it
// ends, and decides from the way it ended whether to reopen, retry or leave. Both threads watch
// the shared flags alive and is_recording and finish once either is cleared.
#define QL_LOG_TARGET "quillory_recorder_lib::audio::fsm"
#include "audio/system_audio_capture.hpp"

#include "audio/loopback_capture.hpp"
#include "audio/microphone_state.hpp"
#include "core/logger.hpp"
#include "core/thread_name.hpp"

namespace ql::audio {

namespace {
using namespace std::chrono_literals;
}  // namespace

void run_system_audio_capture(SystemAudioParams p) {
  auto both = [&] {
    return p.alive->load(std::memory_order_acquire) && p.is_recording->load(std::memory_order_acquire);
  };
  (void)p.events->emit("system-audio-capture-started", nlohmann::ordered_json{{"backend", "wasapi-loopback"}});
  auto run_once = [&](const SpeakerCaptureConfig& config) {
    p.stats->runs.fetch_add(1, std::memory_order_relaxed);
    return run_wasapi_loopback_capture(*p.host, config, p.speaker_sender, *p.alive, p.is_recording.get());
  };
  // A capture that ended under the loop (its output removed, the server
  // gone) is a lost source: said, then handled like an output change.
  auto report_lost = [&] {
    QL_WARN("[Loopback]", "System audio lost its output; reopening on the current output");
    (void)p.events->emit("audio-source-ended", nlohmann::ordered_json{{"reason", kSystemAudioStreamEnded}});
  };
  while (both()) {
    // Resolved afresh on each pass, because the output used last time may be gone or no longer the
    // default.
    auto input = resolve_speaker_endpoint(*p.host, std::nullopt, p.speaker_device);
    if (!input) {
      QL_WARN("", "Failed to create speaker input: {}. Recording will continue with microphone only.",
              input.error().message);
      return;
    }
    auto ended = run_once(*input);
    if (ended && *ended != LoopbackEnd::RunFlagCleared) {
      if (*ended == LoopbackEnd::StreamEnded) report_lost();
      if (!both()) return;
      QL_INFO("[Loopback]", "Restarting speaker capture after device change");
      p.sleep(500ms);
      continue;
    }
    if (ended) {
      QL_INFO("[Loopback]", "Speaker capture stopped normally");
      return;
    }
    QL_WARN("", "System audio capture error: {}. Retrying once...", ended.error().message);
    p.sleep(1s);
    auto retry_input = resolve_speaker_endpoint(*p.host, std::nullopt, p.speaker_device);
    if (!retry_input) {
      QL_WARN("", "Failed to create speaker input on retry: {}. Recording will continue with microphone only.",
              retry_input.error().message);
      return;
    }
    // The retry belongs to this pass only: a second error ends the worker, while a retry that ran
    // and then lost its output goes back to the loop, where a later error gets a retry of its own.
    auto retried = run_once(*retry_input);
    if (retried && *retried != LoopbackEnd::RunFlagCleared) {
      // A device change or a lost output: reopen through the flag check.
      if (*retried == LoopbackEnd::StreamEnded) report_lost();
      continue;
    }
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
    // A nap of 3 s is 30 slices with the flags read before each, so a cleared flag is noticed
    // after about 100 ms. A total of 250 ms would be slept as 100, 100 and 50.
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
      // One event per change: going from muted to zero volume while reported is true sends nothing
      // new.
      if (reported) continue;
      QL_WARN("[Loopback]", "Default output is {} — system audio will record as silence until it is audible",
              state->muted ? "muted" : "at zero volume");
      (void)events.emit("system-audio-muted", nlohmann::ordered_json{{"muted", state->muted}, {"volume", state->level}});
      reported = true;
    } else if (reported) {
      QL_INFO("[Loopback]", "Default output is audible again");
      (void)events.emit("system-audio-unmuted", nlohmann::ordered_json{{"volume", state->level}});
      reported = false;
    }
  }
}

void RecordingSystemAudio::ensure_running(std::shared_ptr<platform::AudioHost> host) {
  // stop clears alive_ and nothing sets it again, so a worker started now would quit at once.
  if (stopped_) return;
  // A finished thread stays joinable, and assigning a new one over it would call std::terminate.
  // The done flag keeps this join from blocking on a running capture.
  if (worker_.joinable() && worker_done_->load(std::memory_order_acquire)) worker_.join();
  if (!worker_.joinable()) {
    worker_done_ = std::make_shared<std::atomic<bool>>(false);
    SystemAudioParams params{options_.events, host,         options_.speaker_device, stats_,
                             alive_,          options_.is_recording, options_.speaker_sender, options_.sleep};
    worker_ = std::thread([params = std::move(params), done = worker_done_]() mutable {
      set_current_thread_name("ql-sys-audio");
      run_system_audio_capture(std::move(params));
      done->store(true, std::memory_order_release);
    });
  }
  // Only stop joins the watcher, so it keeps the host of the call that started it, even if a later
  // call brings another.
  if (!mute_watcher_.joinable() && !normalize_device_selection(options_.speaker_device)) {
    mute_watcher_ = std::thread([events = options_.events, host, is_recording = options_.is_recording,
                                 alive = alive_, sleep = options_.sleep] {
      set_current_thread_name("ql-mute-watch");
      watch_system_output_mute(*events, host, is_recording, alive, sleep);
    });
  }
}

void RecordingSystemAudio::stop() {
  stopped_ = true;
  // Must precede the joins, which would otherwise wait for is_recording to be cleared. The
  // worker's 1 s retry sleep is not sliced, so joining can take that long.
  alive_->store(false, std::memory_order_release);
  if (worker_.joinable()) worker_.join();
  if (mute_watcher_.joinable()) mute_watcher_.join();
  options_.speaker_sender = {};
}

}  // namespace ql::audio
