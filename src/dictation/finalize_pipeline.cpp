// Settles the stream, then takes the first route that yields text: the streamed transcript, an
// in-memory pass with a local engine, or a pass over the clip written to disk. The first two
// routes share one delivery step, which emits the event before anything is stored and hands the
// samples on for a deferred write. The last route writes the files and inserts the row first,
// because the pass that follows works from both. The input lives in the top coroutine's frame; the
// helpers that borrow it are awaited there, and the samples are given away only in the last step
// of a delivery.
#define QL_LOG_TARGET "quillory_recorder_lib::dictation::dictation_capture"
#include "dictation/finalize_pipeline.hpp"

#include <chrono>
#include <cmath>
#include <system_error>

#include "core/text.hpp"
#include "recording_core/dictation_outcome.hpp"
#include "audio/resample.hpp"
#include "core/logger.hpp"
#include "db/recording_queries.hpp"
#include "db/snippet_outcome.hpp"
#include "dictation/clip_dispatch.hpp"
#include "dictation/deferred_clip_audio.hpp"
#include "dictation/dictation_transcription.hpp"
#include "dictation/engine_choice.hpp"
#include "dictation/finalized_event.hpp"
#include "dictation/snippet_files.hpp"
#include "dictation/snippet_save_failure.hpp"
#include "dictation/stream_settlement.hpp"
#include "dictation/stt_backend.hpp"
#include "transcription/dictation_filter.hpp"

namespace ql::dictation {

namespace {

constexpr std::uint32_t kFastRate = 16000;

// What the in-memory attempt gave.
struct FastText {
  std::string text;
  std::string label;
};

// None covers silence, an engine error and text that the filter emptied alike; the caller answers
// each by going on to the WAV-first route. The input is only read, since resampling fills a
// separate buffer, so the captured samples are still whole for that route.
Task<std::optional<FastText>> in_memory_attempt(DictationServices services, const FinalizeDictationInput& in,
                                                const std::string& requested) {
  std::vector<float> samples = audio::resample_audio(in.samples, in.sample_rate, kFastRate);
  Clock& clock = services.clock();
  const Instant started = clock.now();
  if (samples.empty() || !transcription::clip_has_speech(samples, kFastRate)) {
    if (!samples.empty())
      QL_INFO("[dictation]", "clip has no speech ({} samples); skipping STT (silent tap)", samples.size());
    QL_WARN("[DICT-DBG]", "fast STT backend={} -> NO SPEECH (energy gate) in {}ms", requested,
            millis_since(clock, started));
    co_return std::nullopt;
  }
  // Gain comes after the speech check, so the check judges the level as captured. The engine and
  // the transcript filter below both get the adjusted samples.
  transcription::auto_gain_quiet_clip(samples);
  // Every name other than "parakeet" becomes Whisper here, so the caller must first make sure that
  // the requested name parses to one of these two engines.
  const DictationSttBackend engine{requested == "parakeet" ? DictationSttEngine::Parakeet : DictationSttEngine::Whisper,
                                   std::nullopt};
  auto result = co_await transcribe_dictation_clip(services, samples, std::nullopt, engine);
  if (!result) {
    QL_WARN("[DICT-DBG]", "fast STT backend={} -> ERROR in {}ms: {}", requested, millis_since(clock, started),
            result.error().message);
    co_return std::nullopt;
  }
  QL_INFO("[dictation]", "[Timing] STT(in-mem) requested={} actual={} samples={} took={}ms", requested, result->label,
          samples.size(), millis_since(clock, started));
  std::string filtered = transcription::filter_dictation_transcript(result->text, samples, kFastRate);
  if (filtered.empty()) {
    QL_WARN("[DICT-DBG]", "fast STT backend={} -> NO SPEECH (energy gate) in {}ms", requested,
            millis_since(clock, started));
    co_return std::nullopt;
  }
  QL_WARN("[DICT-DBG]", "fast STT requested={} actual={} -> {} chars in {}ms", requested, result->label,
          text::trim_white_space(filtered).size(), millis_since(clock, started));
  // The label is the one the engine call returned, which can differ from the requested name; it
  // becomes the backend stored and reported for the snippet.
  co_return FastText{std::move(filtered), std::move(result->label)};
}

std::optional<recording_core::PrimaryDictationFailure> primary_of(const std::optional<DictationStreamFailure>& failure) {
  if (!failure) return std::nullopt;
  return recording_core::PrimaryDictationFailure{failure->provider_id, failure->code, failure->message};
}

// The event has gone out: store the row and the outcome, then the audio.
Task<void> persist_delivered(RecorderApp app, FinalizeDictationInput& in, db::Recording row,
                             const recording_core::DictationOutcome& outcome, const std::string& label,
                             const std::filesystem::path& audio_path) {
  // Tells the audio step whether there is a row to go with the files. The outcome is written only
  // after a successful insert, but the audio is handed on in both cases, so a database error does
  // not by itself drop the recording.
  bool row_created = true;
  if (auto inserted = co_await db::insert_recording(*in.database, std::move(row)); !inserted) {
    QL_ERROR("[WarmDictation]", "create_recording failed: {}", inserted.error().message);
    row_created = false;
  } else {
    db::SnippetOutcome write{outcome.outcome_class, outcome.stage, outcome.code, outcome.message, label, false};
    if (auto saved = co_await db::save_snippet_outcome(*in.database, in.snippet_id, std::move(write)); !saved)
      QL_WARN("[WarmDictation]", "failed to persist dictation outcome for {}: {}", in.snippet_id,
              saved.error().message);
  }
  // The samples are moved out here, leaving the input without its audio, so this has to stay the
  // last use of them.
  co_await save_deferred_clip_audio(app, DeferredClipAudio{in.database, in.snippet_id, in.folder, audio_path,
                                                           std::move(in.samples), in.sample_rate, label, row_created});
}

// The row could not be stored, so no pass over the row can run: the saved
// clip is still transcribed and its text delivered, marked as not saved.
Task<void> deliver_unsaved(DictationServices services, std::string id, std::string requested,
                           std::optional<std::filesystem::path> folder, std::optional<std::string> source_app,
                           std::optional<std::string> tone) {
  recording_core::DictationSessionFinalizedPayload payload;
  payload.id = std::move(id);
  payload.backend = requested;
  // Without a folder there is no clip to read, and the event still goes out with the requested
  // backend name. A silent pass likewise leaves the transcript untouched.
  if (folder) {
    SavedClipPass pass = co_await transcribe_saved_clip(services, *folder);
    if (auto* text = std::get_if<SavedClipText>(&pass)) {
      payload.transcript = std::move(text->text);
      payload.backend = std::move(text->label);
    } else if (auto* error = std::get_if<std::string>(&pass)) {
      QL_WARN("[WarmDictation]", "unsaved dictation whole-clip pass failed: {}", *error);
    }
  }
  // Looked up only now because the pass may have replaced the backend with the label of the engine
  // that produced the text; the settle times must belong to that engine.
  const auto timing = recording_core::dictation_settle_timing(payload.backend);
  payload.settle_min_wait_ms = timing.min_wait_ms;
  payload.settle_quiet_window_ms = timing.quiet_window_ms;
  payload.settle_max_wait_ms = timing.max_wait_ms;
  payload.emitted_at_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(services.clock().system_now().time_since_epoch()).count();
  payload.source_app = std::move(source_app);
  payload.dictation_tone = std::move(tone);
  payload.had_speech = true;
  payload.save_failed = true;
  payload.failure_stage = "storage";
  payload.failure_code = kSnippetSaveFailedCode;
  payload.failure_message = kSnippetSaveFailedMessage;
  (void)services.events.emit(kDictationFinalizedEvent, recording_core::to_ordered_json(payload));
}

}  // namespace

Task<void> finalize_dictation_stream(DictationServices services, FinalizeDictationInput in) {
  Clock& clock = services.clock();
  const Instant started = clock.now();
  // A rate of zero is divided as 1 to avoid a division by zero. As an example, 48000 samples at
  // 16000 Hz give 3.0 seconds.
  const double duration =
      static_cast<double>(in.samples.size()) / static_cast<double>(in.sample_rate == 0 ? 1 : in.sample_rate);
  const std::filesystem::path audio_path = in.folder / kClipFileName;

  const auto outcome = co_await settle_dictation_stream(services, in.generation);
  std::optional<std::string> streamed;
  std::optional<DictationStreamFailure> stream_failure;
  if (outcome) {
    // A transcript of nothing but white space counts as no text and leads to the whole-clip
    // routes. The failure is taken separately, so a stream can give both text and a failure, and
    // the stored outcome then knows of both.
    if (auto trimmed = text::trim_white_space(outcome->transcript); !trimmed.empty()) streamed = std::string(trimmed);
    stream_failure = dictation_stream_failure(*outcome);
  }

  // Text delivered first (streamed or in memory): event, row, audio.
  auto deliver = [&](std::string label, std::string text, const char* path_name) -> Task<void> {
    // This lambda is a coroutine that captures by reference, so each call must be awaited before
    // the enclosing frame ends, as both calls below are.
    db::Recording row = build_snippet_recording(in.snippet_id, in.folder, audio_path, in.source_app, in.dictation_tone,
                                                duration, clock.system_now());
    row.transcript = text;
    // The clip files are not written yet at this point, so the row goes in without an audio path;
    // the path travels separately to the deferred audio step.
    row.audio_path.reset();
    const RecorderApp recorder = services.recorder();
    // Emits the event and returns the outcome to store. It copies the source app and tone from the
    // row, so it must run before the row is moved into the insert below.
    const recording_core::DictationOutcome stored = recording_core::finalize_dictation_session(
        recorder, recording_core::DictationSessionInput{in.snippet_id, label, text, row.source_app, row.dictation_tone,
                                               primary_of(stream_failure)});
    QL_INFO("[WarmDictation]", "{} finalize {} (total={}ms) \u2014 DB + WAV deferred", path_name, in.snippet_id,
            millis_since(clock, started));
    co_await persist_delivered(recorder, in, std::move(row), stored, label, audio_path);
  };

  if (streamed) {
    // The outcome is certain to hold a value here, since streamed text is set only from one.
    co_await deliver(std::string(outcome->provider.id()), *streamed, "streamed");
    co_return;
  }

  // Whole-clip preparation.
  float peak = 0.0f;
  std::size_t non_zero = 0;
  // These figures feed only the log line and decide nothing. NaN samples are left out of both: 0,
  // NaN and -0.5 give a peak of 0.5 and one non-zero sample.
  for (const float x : in.samples) {
    if (std::isnan(x)) continue;
    peak = std::max(peak, std::fabs(x));
    if (std::fabs(x) > 0.000001f) ++non_zero;
  }
  QL_WARN("[DICT-DBG]", "disarm capture: {} samples @ {}Hz ({:.1f}s), peak={:.4f}, non_zero={}", in.samples.size(),
          in.sample_rate, duration, peak, non_zero);
  const std::string requested = resolve_local_dictation_backend(services);
  const DictationSttEngine parsed = parse_dictation_stt_backend(requested).engine;
  const bool fast_allowed = parsed == DictationSttEngine::Parakeet || parsed == DictationSttEngine::Whisper;
  {
    // The error_code form reports a file system failure without throwing; it is logged and the
    // dictation goes on, since the in-memory attempt can still give text.
    std::error_code ec;
    std::filesystem::create_directories(in.folder, ec);
    if (ec) QL_ERROR("[WarmDictation]", "create dir failed: {}", ec.message());
  }

  if (fast_allowed) {
    if (auto fast = co_await in_memory_attempt(services, in, requested)) {
      co_await deliver(std::move(fast->label), std::move(fast->text), "fast");
      co_return;
    }
  }

  // WAV-first: files, row, then the transcription pass and its event.
  QL_WARN("[DICT-DBG]", "WAV-first path (fast_path_tried={}, backend={})", fast_allowed, requested);
  // The files are written at kClipFileRate, so a capture already at that rate skips the
  // resampling.
  Result<void> written =
      in.sample_rate == kClipFileRate
          ? write_dictation_clip_wavs(in.folder, in.samples)
          : write_dictation_clip_wavs(in.folder, audio::resample_audio(in.samples, in.sample_rate, kClipFileRate));
  if (!written) QL_ERROR("[WarmDictation]", "wav write failed: {}", written.error().message);
  db::Recording row = build_snippet_recording(in.snippet_id, in.folder, audio_path, in.source_app, in.dictation_tone,
                                              duration, clock.system_now());
  // A row must not point at a clip that was not written.
  if (!written) row.audio_path.reset();
  // Copied before the row is moved into the insert, because the failure branch still needs both
  // for its event.
  auto source_app = row.source_app;
  auto tone = row.dictation_tone;
  if (auto inserted = co_await db::insert_recording(*in.database, std::move(row)); !inserted) {
    QL_ERROR("[WarmDictation]", "create_recording failed: {}", inserted.error().message);
    co_await deliver_unsaved(services, in.snippet_id, requested, written ? std::optional(in.folder) : std::nullopt,
                             std::move(source_app), std::move(tone));
  } else if (written) {
    // No streamed text is passed, so the pass transcribes the saved audio; the stream's failure
    // goes along as the one it may recover.
    co_await run_dictation_transcription(services, in.database, in.snippet_id, requested, std::nullopt,
                                         primary_of(stream_failure));
  } else {
    // With a row but no clip there is nothing to transcribe, so only an outcome without a
    // transcription result is recorded.
    co_await persist_dictation_outcome(services.recorder(), in.database, std::nullopt, in.snippet_id, requested);
  }
  QL_INFO("[WarmDictation]", "finalize done for {} (total={}ms)", in.snippet_id, millis_since(clock, started));
}

}  // namespace ql::dictation
