// Settles one dictation: it decides the final transcript, stores it with an outcome, and emits the
// finalized event. A streamed text that is not blank wins; otherwise the saved clip is loaded,
// checked for speech and transcribed. One record gathers transcript, backend, speech flag and
// failure through all the steps, and a later failure replaces an earlier one. Storing comes after
// the primary backend's failure has been merged in, and the event goes out last, even when there
// is no database or a step failed.
#define QL_LOG_TARGET "quillory_recorder_lib::dictation::fsm"
#include "dictation/dictation_transcription.hpp"

#include <fmt/format.h>

#include <chrono>
#include <variant>

#include "audio_encoder/encoder.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "db/recording_queries.hpp"
#include "db/snippet_outcome.hpp"
#include "dictation/clip_dispatch.hpp"
#include "dictation/engine_choice.hpp"
#include "dictation/finalized_event.hpp"
#include "dictation/stream_failures.hpp"
#include "platform/media_codec.hpp"
#include "recordings/recording_folders.hpp"
#include "transcription/audio_loading.hpp"
#include "transcription/dictation_filter.hpp"

namespace ql::dictation {

// Uses the converter from the services when there is one; otherwise each call builds a new one on
// the ffmpeg codecs.
std::shared_ptr<const audio_encoder::AudioConverter> clip_audio_converter(const DictationServices& services) {
  if (services.converter) return services.converter;
  return std::make_shared<audio_encoder::AudioConverter>(platform::make_ffmpeg_media_codecs());
}

// The result has three forms: a plain string is an error message, SavedClipSilent means there was
// nothing to transcribe, and SavedClipText carries the filtered text with the label of the engine
// that produced it.
Task<SavedClipPass> transcribe_saved_clip(DictationServices services, std::filesystem::path folder) {
  const std::string requested = resolve_local_dictation_backend(services);
  auto file = recordings::find_recording_audio_file(folder);
  if (!file) co_return std::string("no audio file found for dictation clip");
  auto loaded =
      co_await transcription::load_audio_samples_blocking(services.runtime, clip_audio_converter(services), *file);
  if (!loaded) co_return loaded.error().message;
  std::vector<float> samples = std::move(*loaded);
  // A file that loads but holds no samples counts as silence, not as an error.
  if (samples.empty()) co_return SavedClipSilent{};
  // Judged on the samples as loaded, before the gain step below changes them; a silent clip never
  // reaches an engine.
  if (!transcription::clip_has_speech(samples, transcription::kSpeechSampleRate)) {
    QL_INFO("[dictation]", "clip has no speech ({} samples); skipping STT (silent tap)", samples.size());
    co_return SavedClipSilent{};
  }
  transcription::auto_gain_quiet_clip(samples);
  // Started after loading and gain, so the logged time covers the engine call alone.
  const Instant started = services.clock().now();
  // The engine that answers may differ from the requested one, which is why the result's own label
  // is logged and returned.
  auto result = co_await transcribe_dictation_clip(services, samples, *file, parse_dictation_stt_backend(requested));
  if (!result) co_return result.error().message;
  QL_INFO("[dictation]", "[Timing] STT requested={} actual={} samples={} took={}ms", requested, result->label,
          samples.size(),
          std::chrono::duration_cast<std::chrono::milliseconds>(services.clock().now() - started).count());
  co_return SavedClipText{
      transcription::filter_dictation_transcript(result->text, samples, transcription::kSpeechSampleRate),
      result->label};
}

Task<void> run_dictation_transcription(DictationServices services, std::shared_ptr<db::Database> database,
                                       std::string id, std::string backend, std::optional<std::string> streamed,
                                       std::optional<recording_core::PrimaryDictationFailure> primary) {
  recording_core::DictationSessionFinalizedPayload record;
  record.id = id;
  record.backend = backend;
  // Derived from the backend passed in; the timing stays as it is when record.backend is later
  // changed to the label of the engine that ran.
  const auto timing = recording_core::dictation_settle_timing(backend);
  record.settle_min_wait_ms = timing.min_wait_ms;
  record.settle_quiet_window_ms = timing.quiet_window_ms;
  record.settle_max_wait_ms = timing.max_wait_ms;
  record.emitted_at_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(services.clock().system_now().time_since_epoch()).count();
  // Stays false only where nothing points to speech. The failure paths below set it to true, so
  // that an error is not reported as a silent clip.
  record.had_speech = false;
  // Each call overwrites all three fields, so the last stage to report wins: first loading or
  // transcription, then fallback, then storage.
  auto set_failure = [&](std::string stage, std::string code, std::string message) {
    record.failure_stage = std::move(stage);
    record.failure_code = std::move(code);
    record.failure_message = std::move(message);
  };

  std::optional<db::Recording> row;
  bool loaded_ok = false;
  // There are three results: an error sets a failure, a found row enables the transcript steps,
  // and a missing row sets no failure but skips them.
  if (database) {
    auto got = co_await db::get_recording(*database, id);
    if (!got) {
      record.had_speech = true;
      set_failure("finalization", "database_unavailable", kDatabaseUnavailableMessage);
      QL_WARN("[FSM]", "Failed to load snippet transcript for finalized event {}: {}", id, got.error().message);
    } else if (*got) {
      row = std::move(**got);
      loaded_ok = true;
      // The row's saved transcript is the starting value, and it survives if the clip pass fails,
      // finds silence or returns blank text.
      record.transcript = recording_core::normalize_whitespace(row->transcript.value_or(""));
      record.source_app = row->source_app;
      record.dictation_tone = row->dictation_tone;
    }
  }

  if (loaded_ok) {
    // A view into the `streamed` parameter, which lives as long as this coroutine; the record gets
    // its own copy below.
    const std::string_view streamed_text = streamed ? text::trim_white_space(*streamed) : std::string_view();
    if (!streamed_text.empty()) {
      QL_INFO("[FSM]", "using streamed dictation transcript ({} chars); skipping whole-clip pass",
              streamed_text.size());
      record.had_speech = true;
      record.transcript = std::string(streamed_text);
    } else if (auto folder = recordings::resolve_recording_dir({row->id, row->storage_dir, row->audio_path}); !folder) {
      record.had_speech = true;
      set_failure("audio", "audio_unavailable", kAudioUnavailableMessage);
      QL_WARN("[FSM]", "could not resolve recording dir for dictation pass: {}", folder.error().message);
    } else {
      SavedClipPass pass = co_await transcribe_saved_clip(services, *folder);
      if (std::holds_alternative<SavedClipSilent>(pass)) {
        QL_WARN("[DICT-DBG]", "on-disk whole-clip pass -> NO SPEECH (energy gate)");
        // had_speech is left false here, which together with this code marks a truly silent clip
        // for the primary check further down.
        set_failure("transcription", "no_speech_detected", kNoSpeechInSavedAudioMessage);
      } else if (auto* error = std::get_if<std::string>(&pass)) {
        record.had_speech = true;
        std::optional<DictationFailure> cloud;
        // Only backends with this prefix have their error classified; an error that matches no
        // class gets the general message below, and the raw text goes to the log.
        if (backend.starts_with("ql_transcription")) cloud = classify_cloud_transcription_error(*error);
        if (cloud) {
          set_failure("transcription", cloud->code, cloud->message);
        } else {
          set_failure("transcription", "transcription_failed",
                      fmt::format("The {} transcription engine could not process the saved audio.", backend));
        }
        QL_WARN("[FSM]", "dictation whole-clip pass failed: {}", *error);
      } else {
        auto& text = std::get<SavedClipText>(pass);
        record.had_speech = true;
        // From here on the record names the engine that really ran, and the fallback messages
        // below and the stored outcome use that name.
        record.backend = text.label;
        // A blank result must not wipe a transcript the row already had.
        if (text::is_blank(text.text) && !text::is_blank(record.transcript)) {
          QL_WARN("[FSM]", "dictation whole-clip pass empty; keeping streamed transcript");
        } else {
          record.transcript = std::move(text.text);
        }
      }
    }
  }

  // An earlier failure of the primary backend changes how the result is reported. With a
  // transcript it is a recovery, although the failure fields are filled. Without one it is a
  // double failure, unless the clip was silent: then no_speech_detected stays, since there was
  // nothing to recover.
  if (primary) {
    if (!text::is_blank(record.transcript)) {
      set_failure("fallback", "primary_failed_fallback_succeeded",
                  fmt::format("{} Saved-audio retry ({}) recovered the dictation.", primary->message, record.backend));
    } else if (!(record.failure_code == "no_speech_detected" && !record.had_speech)) {
      record.had_speech = true;
      // The failure found so far becomes the tail of the combined message. The default serves the
      // case where no step set one, such as a clip pass that returned blank text.
      const std::string so_far = record.failure_message.value_or("No usable text was produced.");
      set_failure("fallback", "primary_and_fallback_failed",
                  fmt::format("{} Saved-audio retry ({}): {}", primary->message, record.backend, so_far));
    }
    QL_WARN("[FSM]", "primary dictation backend {} failed ({}); final backend={}", primary->backend, primary->code,
            record.backend);
  }

  if (database) {
    // A blank transcript is never written, so the row's stored value is not overwritten with
    // nothing; the outcome below is saved either way.
    const bool has_transcript = !text::is_blank(record.transcript);
    bool stored = true;
    if (has_transcript) {
      if (auto saved = co_await db::set_snippet_transcript(*database, id, record.transcript); !saved) {
        stored = false;
        // Replaces an earlier fallback code: a recovered dictation whose text cannot be saved is
        // reported as transcript_save_failed. The text itself stays in the record and still goes
        // out with the event.
        set_failure("storage", "transcript_save_failed", kTranscriptSaveFailedMessage);
        QL_WARN("[FSM]", "Failed to persist raw dictation transcript for {}: {}", id, saved.error().message);
      }
    }
    // The failure fields gathered above are passed as overrides. The classified outcome goes only
    // to the database; the event below is built from the record.
    const recording_core::DictationOutcome outcome =
        recording_core::classify_dictation_outcome({.has_transcript = has_transcript,
                                           .transcript_saved = stored,
                                           .used_fallback = primary.has_value(),
                                           .had_speech = record.had_speech,
                                           .stage_override = record.failure_stage,
                                           .code_override = record.failure_code,
                                           .message_override = record.failure_message});
    db::SnippetOutcome write{outcome.outcome_class, outcome.stage,  outcome.code,
                             outcome.message,       record.backend, false};
    // A failure to save the outcome is only logged, as the event still has to go out.
    if (auto saved = co_await db::save_snippet_outcome(*database, id, std::move(write)); !saved)
      QL_WARN("[FSM]", "Failed to persist dictation outcome for {}: {}", id, saved.error().message);
  }
  (void)services.events.emit(kDictationFinalizedEvent, recording_core::to_ordered_json(record));
}

}  // namespace ql::dictation
