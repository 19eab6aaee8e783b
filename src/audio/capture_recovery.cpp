// Runs capture attempts one at a time on the capture thread and decides after each whether to end,
// fail or try again. The rebuild count and the deadline carry over between runs and start anew
// after healthy delivery or a changed microphone selection. run_capture_thread wraps the loop and
// passes a final error to one receiver: the start if it still waits, otherwise the failed-capture
// callback.
#define QL_LOG_TARGET "quillory_recorder_lib::audio::fsm"
#include "audio/capture_recovery.hpp"

#include "core/clock.hpp"
#include "core/logger.hpp"

namespace ql::audio {

Duration capture_rebuild_delay(std::uint32_t n) { return kCaptureRebuildBaseDelay * (1u << std::min(n, 3u)); }

Result<void> rebuild_capture_in_session(CaptureRecoveryInputs in) {
  Clock& clock = in.app->runtime.clock();
  MicrophoneCaptureState& mic_state = in.devices->microphone();
  const MicrophoneSession session =
      mic_state.begin_microphone_session(in.app->settings, in.app->events, in.mic_fallback);
  auto stopping = [&] {
    return in.stop->load(std::memory_order_acquire) || !in.run->load(std::memory_order_acquire);
  };

  std::uint32_t attempt = 0;
  std::optional<Instant> deadline;
  std::uint64_t generation = 0;
  // Opens a fresh window: the user picked another microphone.
  auto fresh_window = [&] {
    deadline = clock.now() + kCaptureRecoveryWindow;
    attempt = 0;
  };
  // Also false when the session has no request any more; the loop then goes round and ends at its
  // top.
  auto same_selection = [&] {
    auto current = mic_state.take_requested_microphone(session);
    return current && current->first == generation;
  };

  // What the machine plays is captured for the whole recording; the runs
  // below start it once the microphone is ready.
  std::optional<RecordingSystemAudio> system_audio;
  if (in.capture_system_audio) {
    system_audio.emplace(RecordingSystemAudio::Options{&in.app->events, in.speaker_selection, in.speaker_sender,
                                                       in.run, in.sleep});
  } else {
    QL_INFO("[AUDIO]", "capture_system_audio=false; skipping system audio capture");
  }

  Result<void> result;
  for (;;) {
    if (stopping()) break;
    auto requested = mic_state.take_requested_microphone(session);
    if (!requested) break;
    generation = requested->first;

    CaptureSessionParams params;
    params.app.emplace(*in.app);
    params.devices = in.devices;
    params.mic_sender = in.mic_sender;
    params.speaker_sender = in.speaker_sender;
    params.is_recording = in.run;
    params.shutting_down = in.stop;
    params.mic_device = requested->second;
    params.system_audio = system_audio ? &*system_audio : nullptr;
    params.readiness = in.readiness;
    params.mic_session = session;
    params.selection_generation = generation;
    // Empty on the first run, which therefore has no time limit; a rebuilt one has to deliver
    // healthy audio before this instant.
    params.recovery_deadline = deadline;
    params.sleep = in.sleep;
    params.mic_reinit = in.mic_reinit;
    auto outcome = in.run_session(std::move(params));

    if (!outcome) {
      // A failure on a microphone the user has since left does not count: the new choice is tried
      // at once with a full window.
      if (!same_selection()) {
        fresh_window();
        continue;
      }
      mic_state.mark_microphone_unavailable(session, generation, outcome.error().message);
      if (in.readiness && in.readiness->waiting()) {
        result = std::unexpected(outcome.error());
        break;
      }
      QL_WARN("[AUDIO]", "Capture rebuild failed; retaining session: {}", outcome.error().message);
    } else {
      // A run that ends without asking for a rebuild is an orderly end, and the untouched result
      // reports success.
      if (!outcome->reinit_requested) break;
      // Healthy delivery closes the incident, so the next break gets a full count and window of
      // its own.
      if (outcome->healthy_delivery) {
        attempt = 0;
        deadline.reset();
      }
    }

    // Back-off.
    if (stopping()) break;
    if (!same_selection()) {
      fresh_window();
      continue;
    }
    if (!deadline) deadline = clock.now() + kCaptureRecoveryWindow;
    const std::uint32_t before = attempt++;
    // The eighth rebuild is refused. The seven delays before it add up to 0.5 + 1 + 2 + 4 * 4 =
    // 19.5 s, so time spent inside the runs can use up the 20 s window first.
    if (attempt > kCaptureMaxRebuilds || clock.now() >= *deadline) {
      result = fail(std::string(kCaptureBudgetSpent));
      break;
    }
    // The wait is cut to what the window has left: with 1.5 s remaining, a 4 s delay becomes 1.5
    // s.
    const Duration delay = std::min(capture_rebuild_delay(before), Duration(*deadline - clock.now()));
    QL_INFO("[AUDIO]", "Rebuilding capture in {} within the existing session", format_log_duration(delay));
    const Instant until = clock.now() + delay;
    // Sleeps in short slices so that a stop or a new selection ends the back-off early.
    while (clock.now() < until) {
      in.sleep(std::min(kCaptureWaitSlice, Duration(until - clock.now())));
      if (stopping() || !same_selection()) break;
    }
    if (!same_selection()) fresh_window();
  }

  if (system_audio) system_audio->stop();
  mic_state.end_microphone_session(session);
  return result;
}

void run_capture_thread(CaptureRecoveryInputs inputs, SharedBool capture_active,
                        std::function<void(std::string)> on_failed_capture) {
  // Copied here because the move below empties inputs.
  auto readiness = inputs.readiness;
  auto stop = inputs.stop;
  // The channels into the mixer close only once the outcome is settled: a
  // capture that failed for good clears the run flag first, so that the
  // mixer ends as for the stop that follows (one stop), not as for sources
  // that went away (a second one).
  auto mic_sender = inputs.mic_sender;
  auto speaker_sender = inputs.speaker_sender;
  auto result = rebuild_capture_in_session(std::move(inputs));
  if (result) return;
  const std::string text = result.error().message;
  QL_ERROR("", "Audio capture thread error: {}", text);
  // A start that still waits receives the error itself, so the callback is not run as well.
  const bool taken = readiness && signal_capture_readiness(*readiness, fail(text));
  if (taken || stop->load(std::memory_order_acquire)) return;
  // If the flag was cleared elsewhere first, exchange returns false and the callback is skipped.
  if (capture_active && capture_active->exchange(false) && on_failed_capture) on_failed_capture(text);
}

}  // namespace ql::audio
