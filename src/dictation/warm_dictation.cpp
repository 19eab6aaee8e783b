// Carries a dictation on the warm microphone from key press to release. Prewarm and arm take the
// recording-state lock through the same check and hold it across their microphone step. Arm gets a
// generation number from the microphone and gives it to the stream start; disarm reads the number
// and sends it with the clip to the finalize pipeline, so that clip and stream can be matched. The
// stream start and the pipeline are spawned detached, so neither reply waits for them. Cancel
// drops the stream, its stored start failure and the capture.
#define QL_LOG_TARGET "quillory_recorder_lib::dictation::dictation_capture"
#include "dictation/warm_dictation.hpp"

#include "audio/microphone_state.hpp"
#include "recording_core/recording_state_machine.hpp"
#include "audio/warm_mic.hpp"
#include "core/logger.hpp"
#include "dictation/arming_hold.hpp"
#include "dictation/clip_transcription.hpp"
#include "dictation/dictation_begin.hpp"
#include "dictation/dictation_stream.hpp"
#include "dictation/engine_choice.hpp"
#include "dictation/finalize_pipeline.hpp"
#include "dictation/snippet_cleaner_prewarm.hpp"
#include "dictation/snippet_files.hpp"
#include "dictation/stt_backend.hpp"
#include "recordings/storage_preferences.hpp"

namespace ql::dictation {

Task<Result<app::SharedAppState::Locked>> check_dictation_available(Clock& clock,
                                                                    std::shared_ptr<app::SharedAppState> state) {
  auto locked = co_await state->try_lock_for(clock, kDictationStateWait);
  if (!locked) co_return fail(std::string(kDictationBusy));
  app::AppState& s = **locked;
  const std::optional<std::string> session = co_await s.current_recording_id->get();
  const bool active = s.recording_fsm && s.recording_fsm->is_running();
  const bool paused = co_await s.is_paused->get();
  // Once no recording runs, a current id outranks the paused flag: "snippet_12" is refused, while
  // another id passes even when paused is set. The flag decides when there is no id.
  const bool refused = active || (session ? session->starts_with("snippet_") : paused);
  if (refused) co_return fail(std::string(kDictationUnavailable));
  // Moving the lock out hands it to the caller. Released here, it would let a recording start
  // before the microphone step.
  co_return std::move(*locked);
}

namespace {

// From a prime or an arm's start until the arm's answer, the clean-up's
// runner takes no processor from the arm's road.
void hold_runner_for_arming(const DictationServices& services) {
  if (services.arming_hold && services.llm && services.llm->warm_runner)
    services.arming_hold->begin(services.runtime, *services.llm->warm_runner);
}

}  // namespace

void apply_dictation_microphone(const DictationServices& services, const std::optional<std::string>& mic_device_id) {
  const auto& mic = services.warm_mic;
  if (!mic) return;
  mic->warm_mic_set_preferred_device(services.events,
                                     audio::load_preferred_microphone(services.settings, mic_device_id));
}

Task<Result<void>> warm_dictation_prewarm(DictationServices services, std::shared_ptr<app::SharedAppState> state,
                                          std::optional<std::string> mic_device_id, bool prime) {
  auto locked = co_await check_dictation_available(services.clock(), state);
  if (!locked) co_return std::unexpected(locked.error());
  apply_dictation_microphone(services, mic_device_id);
  auto mic = services.warm_mic;
  if (!mic) co_return fail(std::string(kWarmMicMissing));
  // The owner is spawned before the prime message goes out, and both happen under the lock in
  // `locked`, which lasts until the return. Without `prime` the owner is started and no message is
  // sent.
  QL_CO_TRY(mic->spawn_warm_mic_owner());
  if (prime) {
    hold_runner_for_arming(services);
    mic->send_warm_mic_message(audio::WarmMicPrime{});
  }
  co_return Result<void>{};
}

Task<Result<void>> warm_dictation_arm(DictationServices services, std::shared_ptr<app::SharedAppState> state,
                                      std::optional<std::string> mic_device_id, ArmedClipStart clip_start) {
  // The press is now, before the guard's wait and the owner's answer.
  std::optional<Instant> clip_from;
  if (clip_start == ArmedClipStart::AtThePress) clip_from = services.clock().now();
  std::uint64_t generation = 0;
  {
    hold_runner_for_arming(services);
    // Ends the hold on every way out of this block, early returns included. It is declared before
    // `locked` and so destroyed after it: the recording state is freed first, then the hold ends.
    struct Armed {
      const DictationServices& services;
      ~Armed() {
        if (services.arming_hold) services.arming_hold->end();
      }
    } armed{services};
    auto locked = co_await check_dictation_available(services.clock(), state);
    if (!locked) co_return std::unexpected(locked.error());
    apply_dictation_microphone(services, mic_device_id);
    auto mic = services.warm_mic;
    if (!mic) co_return fail(std::string(kWarmMicMissing));
    generation = QL_CO_TRY(co_await mic->wait_warm_mic_ready(clip_from));
  }  // the recording state is free again from here
  if (auto provider = resolve_dictation_stt_backend(services.settings)) {
    // Stored before the start is spawned, so the placeholder cannot overwrite what the start
    // itself reports. If the key is released while the stream is still connecting, settlement
    // finds no active stream and looks up the stored failure by this generation.
    preset_stream_start_failure(*services.streams, generation, *provider);
    spawn_detached(services.runtime.executor(), start_warm_dictation_streaming(services, *provider, generation),
                   "warm-dictation-stream");
  } else {
    // No stream belongs to this press, so a failure left by an earlier one must not be taken for
    // its own.
    clear_stream_start_failure(*services.streams);
    // The clip is transcribed once the key is released: a local model
    // loads (and warms up) while the user speaks, not after.
    if (parse_dictation_stt_backend(resolve_local_dictation_backend(services)).engine == DictationSttEngine::Whisper)
      start_whisper_model_preload(services);
  }
  // The clean-up follows the release of the key: its backend gets ready
  // while the user speaks.
  (void)start_snippet_cleaner_prewarm(services);
  co_return Result<void>{};
}

Task<Result<std::optional<std::string>>> warm_dictation_disarm(DictationServices services,
                                                               std::shared_ptr<db::Database> database,
                                                               std::optional<std::string> source_app,
                                                               std::optional<std::string> dictation_tone) {
  auto mic = services.warm_mic;
  if (!mic) co_return fail(std::string(kWarmMicMissing));
  // Read before the wait, because the number could change while this coroutine is suspended.
  // Settlement uses it to find a stored start failure.
  const std::uint64_t generation = mic->stream_generation();
  std::optional<audio::WarmMicClip> clip = co_await mic->disarm_warm_mic();
  if (!clip) {
    QL_INFO("[WarmDictation]", "disarm: nothing captured");
    co_return std::optional<std::string>{};
  }
  std::string id = next_snippet_id(services.clock().system_now());
  auto root = recordings::default_recordings_root();
  if (!root) co_return std::unexpected(root.error());
  // The id is copied into the folder path and the input, and moved into the reply last. The
  // samples are moved, which spares a copy of the whole clip.
  FinalizeDictationInput input{.database = std::move(database),
                               .samples = std::move(clip->samples),
                               .sample_rate = clip->sample_rate,
                               .generation = generation,
                               .folder = *root / id,
                               .snippet_id = id,
                               .source_app = std::move(source_app),
                               .dictation_tone = std::move(dictation_tone)};
  spawn_detached(services.runtime.executor(), finalize_dictation_stream(services, std::move(input)),
                 "dictation-finalize");
  co_return std::optional<std::string>(std::move(id));
}

Task<void> warm_dictation_cancel(DictationServices services) {
  cancel_dictation_stream(services);
  // The stored failure goes too, or a later settlement could still report the start of a dictation
  // that was thrown away.
  clear_stream_start_failure(*services.streams);
  if (services.warm_mic) co_await services.warm_mic->cancel_warm_mic();
}

Task<void> follow_dictation_hotkey_enabled(DictationServices services, std::shared_ptr<app::SharedAppState> state,
                                           bool enabled) {
  if (!services.warm_mic) co_return;
  if (!enabled) {
    services.warm_mic->release_warm_mic();
    co_return;
  }
  // No device id is at hand here, so the choice is left to the "preferred_microphone" setting.
  if (auto primed = co_await warm_dictation_prewarm(services, std::move(state), std::nullopt, true); !primed)
    QL_INFO("[WarmDictation]", "microphone not primed for the hot-key: {}", primed.error().message);
}

}  // namespace ql::dictation
