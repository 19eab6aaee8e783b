// Transcribes a saved recording again and replaces its stored transcript. run_retranscription
// drives the work: it finds the row and the audio, measures the audio, lets run_leg pick the
// engine, checks the result, and only then writes the backup, the transcript files and the
// database row. The local Whisper path decodes on the blocking pool and reports pieces through
// PieceProgress, which the waiting task and the engine's callback share. Failures travel back as
// message texts, and classify_retranscribe_error sorts such texts into codes and user-facing
// sentences, so the wording of those messages matters.
#define QL_LOG_TARGET "quillory_recorder_lib::transcription::transcript"
#include "transcription/retranscription.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "core/text.hpp"
#include "recording_core/session_setup.hpp"
#include "audio_encoder/encoder.hpp"
#include "providers/provider_transcription.hpp"
#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "core/memory_release.hpp"
#include "db/recording_queries.hpp"
#include "db/transcript_column.hpp"
#include "transcription/cloud_file_transcription.hpp"
#include "transcription/local_whisper.hpp"
#include "transcription/retranscription_support.hpp"
#include "platform/media_codec.hpp"
#include "recordings/media_playback.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_folders.hpp"
#include "recordings/storage_preferences.hpp"
#include "recordings/wav_tools.hpp"
#include "transcription/audio_loading.hpp"
#include "transcription/deepgram_file.hpp"
#include "transcription/remote_transcriber.hpp"
#include "transcription/transcript_files.hpp"
#include "transcription/transcript_folder.hpp"
#include "transcription/whisper_model_cache.hpp"

namespace ql::transcription {

namespace fs = std::filesystem;

// "apple_speech" counts as local because run_leg hears it with Whisper.
bool heard_by_local_engine(std::string_view backend) { return backend == "whisper" || backend == "apple_speech"; }

namespace {

constexpr const char* kRetranscribeTag = "[Retranscribe]";

// Uses the converter the services carry, else builds one on the FFmpeg codecs for this call.
std::shared_ptr<const audio_encoder::AudioConverter> converter_for(const TranscriptionServices& services) {
  if (services.converter) return services.converter;
  return std::make_shared<audio_encoder::AudioConverter>(platform::make_ffmpeg_media_codecs());
}

WhisperModelSource cached_models() {
  return [](const fs::path& file) { return transcription::get_or_load_whisper_model(file); };
}

std::string show_optional(const std::optional<std::string>& value) {
  return value ? fmt::format("Some(\"{}\")", *value) : std::string("None");
}

// Rejects a missing value, NaN, infinity and negatives; 0 passes. It guards the comparisons below,
// where a NaN would give misleading results.
bool usable(std::optional<double> v) { return v && std::isfinite(*v) && *v >= 0; }

// The saved audio's own length in seconds; non-WAV audio is decoded to a
// temporary WAV first.
Task<Result<double>> saved_audio_seconds(const TranscriptionServices& services, fs::path audio) {
  if (text::equals_ignore_ascii_case(audio.extension().string(), ".wav")) {
    try {
      co_return co_await run_blocking(services.runtime, [audio] { return recordings::wav_duration_seconds(audio); });
    } catch (const std::exception& e) {
      co_return fail(fmt::format("Task error: {}", e.what()));
    }
  }
  auto temp = co_await transcription::decode_to_temp_wav(services.runtime, converter_for(services), audio);
  if (!temp) co_return std::unexpected(temp.error());
  // Shared ownership lets the blocking job hold the temporary file by its own reference, so the
  // file is still there while its length is read, even if this task has gone.
  auto owned = std::make_shared<TempFile>(std::move(*temp));
  Result<double> seconds = fail("");
  try {
    seconds =
        co_await run_blocking(services.runtime, [owned] { return recordings::wav_duration_seconds(owned->path()); });
  } catch (const std::exception& e) {
    seconds = fail(fmt::format("Task error: {}", e.what()));
  }
  // The temporary file goes on the blocking pool; a failure is ignored.
  try {
    co_await run_blocking(services.runtime, [owned = std::move(owned)]() mutable {
      owned.reset();
      return 0;
    });
  } catch (const std::exception&) {
  }
  co_return seconds;
}

struct LegResult {
  TranscriptData transcript;
  std::string label;
};

// Takes the model out of a backend such as "openai: abc", giving "abc". Both "openai", which lacks
// the prefix, and "openai:", which has nothing after it, give the fallback.
std::string provider_model(std::string_view backend, std::string_view prefix, std::string_view fallback) {
  if (!backend.starts_with(prefix)) return std::string(fallback);
  auto rest = std::string(text::trim_white_space(backend.substr(prefix.size())));
  return rest.empty() ? std::string(fallback) : rest;
}

// Runs the one engine that `backend` names and returns its transcript with the label to store. The
// label is usually the backend itself, model suffix included, but "apple_speech" comes back as
// "whisper", since that is the engine that heard the audio. Nothing is saved here: the "saving"
// progress only tells listeners that the engine is done.
Task<Result<LegResult>> run_leg(const TranscriptionServices& services, const std::string& id,
                                const std::string& backend, const fs::path& audio,
                                WhisperModelFile whisper_model_file) {
  // Taken before the engine starts, so Deepgram, OpenAI and Groq transcripts carry the time the
  // leg began, not the time the answer came.
  const auto now = services.runtime.clock().system_now();
  if (heard_by_local_engine(backend)) {
    if (backend == "apple_speech")
      QL_WARN(kRetranscribeTag, "[Retranscribe] Apple Speech file transcription not available, falling back to Whisper");
    auto t = co_await retranscribe_with_whisper(services, id, audio, std::move(whisper_model_file));
    if (!t) co_return std::unexpected(t.error());
    co_return LegResult{std::move(*t), "whisper"};
  }
  if (backend == "parakeet") {
    emit_retranscribe_progress(services.events, id, transcription::kRetranscribeLoadingAudio, std::nullopt,
                               std::nullopt, std::nullopt);
    QL_INFO(kRetranscribeTag, "[Retranscribe] Loading audio file for Parakeet: {}", recordings::path_text(audio));
    auto samples =
        co_await transcription::load_audio_samples_blocking(services.runtime, converter_for(services), audio);
    if (!samples) co_return std::unexpected(samples.error());
    co_return fail("Parakeet setup failed: Parakeet feature not enabled. Build with --features parakeet");
  }
  if (backend == "deepgram") {
    QL_INFO(kRetranscribeTag, "[Retranscribe] Sending audio to Deepgram: {}", recordings::path_text(audio));
    auto options = transcription::deepgram_file_options(services.settings);
    emit_retranscribe_progress(services.events, id, transcription::kRetranscribeUploading, std::nullopt, std::nullopt,
                               std::nullopt);
    auto results = co_await transcription::deepgram_transcribe_file(services, audio, std::move(options));
    if (!results) co_return fail(fmt::format("Deepgram transcription failed: {}", results.error().message()));
    emit_retranscribe_progress(services.events, id, transcription::kRetranscribeSaving, std::nullopt, std::nullopt,
                               100);
    auto t = build_transcript_from_words(id, *results, now);
    // An answer without words is a failure here, before the caller compares the transcript with
    // the audio's length.
    if (t.segments.empty()) co_return fail("Deepgram returned no transcript segments");
    co_return LegResult{std::move(t), backend};
  }
  // Matches the bare name or the name with a colon, so a name that merely begins the same way,
  // such as "openai2", falls through to the unknown-backend error.
  const bool openai = backend == "openai" || backend.starts_with("openai:");
  const bool groq = backend == "groq" || backend.starts_with("groq:");
  if (openai || groq) {
    const auto model = openai ? provider_model(backend, "openai:", providers::kOpenAiDefaultTranscriptionModel)
                              : provider_model(backend, "groq:", providers::kGroqDefaultTranscriptionModel);
    const auto language = read_transcription_language(services.settings);
    QL_INFO(kRetranscribeTag, "[Retranscribe] Sending audio to {} (model={}, language={}): {}", openai ? "OpenAI" : "Groq",
            show_optional(model), show_optional(language), recordings::path_text(audio));
    emit_retranscribe_progress(services.events, id, transcription::kRetranscribeUploading, std::nullopt, std::nullopt,
                               std::nullopt);
    auto text = co_await services.remote->transcribe_file(
        openai ? RemoteSpeechProvider::OpenAI : RemoteSpeechProvider::Groq, audio, model, language);
    if (!text)
      co_return fail(fmt::format("{} transcription failed: {}", openai ? "OpenAI" : "Groq", text.error().message));
    emit_retranscribe_progress(services.events, id, transcription::kRetranscribeSaving, std::nullopt, std::nullopt,
                               100);
    // These providers answer with plain text only, so the transcript is one segment. The backend
    // is kept whole as the label, so that transcript_provider_metadata can read the model from it
    // again.
    co_return LegResult{single_segment_transcript(id, std::move(*text), "mixed", now), backend};
  }
  if (backend == "ql_transcription") {
    auto t = co_await cloud_transcribe_file_bounded(services, id, audio);
    if (!t) co_return std::unexpected(t.error());
    co_return LegResult{std::move(*t), backend};
  }
  // classify_retranscribe_error looks for this wording, so a change here must be made there too.
  co_return fail(fmt::format("Unknown transcription backend: {}", backend));
}

}  // namespace

// Splits a leg's label into provider and model and derives the diarization mode. "groq:abc" gives
// provider "groq" and model "abc", while "groq" and "groq: " give the default Groq model. The
// defaults must match those in run_leg, or the row would name a model other than the one that was
// used.
TranscriptProviderMetadata transcript_provider_metadata(std::string_view label, const TranscriptData& transcript) {
  const auto trimmed = text::trim_white_space(label);
  TranscriptProviderMetadata m;
  auto with_default = [](std::string_view rest, const char* fallback) {
    auto model = std::string(text::trim_white_space(rest));
    return model.empty() ? std::string(fallback) : model;
  };
  if (trimmed.starts_with("openai:")) {
    m.provider = "openai";
    m.model = with_default(trimmed.substr(7), providers::kOpenAiDefaultTranscriptionModel);
  } else if (trimmed == "openai") {
    m.provider = "openai";
    m.model = providers::kOpenAiDefaultTranscriptionModel;
  } else if (trimmed.starts_with("groq:")) {
    m.provider = "groq";
    m.model = with_default(trimmed.substr(5), providers::kGroqDefaultTranscriptionModel);
  } else if (trimmed == "groq") {
    m.provider = "groq";
    m.model = providers::kGroqDefaultTranscriptionModel;
  } else {
    // Other labels become the provider as they stand, and the model is left as it was constructed.
    m.provider = std::string(trimmed);
  }
  // One segment with a speaker is enough to count the transcript as diarized. This matters only
  // for the local engines; the modes of the others follow from the provider alone.
  bool speakers = false;
  for (const auto& s : transcript.segments) speakers = speakers || s.speaker.has_value();
  if (m.provider == "whisper" || m.provider == "parakeet")
    m.diarization_mode = speakers ? "local" : "off";
  else if (m.provider == "deepgram")
    m.diarization_mode = "deepgram";
  else if (m.provider == "ql_transcription")
    m.diarization_mode = "quillory";
  else
    m.diarization_mode = "off";
  return m;
}

namespace {

// "transcribing" for piece k of T: percent k / T x 100 in single precision,
// truncated and clamped.
void piece_progress(EventBus& events, const std::string& recording_id, std::size_t k, std::size_t total) {
  // Piece 1 of 3 gives 33.33 and is sent as 33; piece 3 of 3 gives 100. `total` must not be 0,
  // which PieceProgress ensures by counting at least one piece. The bounds keep the cast to 32
  // bits within range, since converting a float outside it is undefined.
  const float share = static_cast<float>(k) / static_cast<float>(total) * 100.0f;
  const auto percent = share >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<std::uint32_t>(std::max(0.0f, share));
  emit_retranscribe_progress(events, recording_id, transcription::kRetranscribeTranscribing,
                             static_cast<std::uint32_t>(std::min<std::size_t>(k, 0xFFFFFFFFu)),
                             static_cast<std::uint32_t>(std::min<std::size_t>(total, 0xFFFFFFFFu)), percent);
}

// The pieces of a recording the engine has reached, each announced once and
// in order as the engine's progress (percent of the samples) comes to it.
// Called from the engine's thread while the leg's task waits.
class PieceProgress {
 public:
  // The piece count is rounded up so that a short tail gets its own piece: with 160000 samples to
  // a piece, 400000 samples make 3. No samples still count as 1 piece, which keeps the share in
  // piece_progress from dividing by zero.
  PieceProgress(EventBus& events, std::string recording_id, std::size_t samples)
      : events_(events),
        recording_id_(std::move(recording_id)),
        samples_(samples),
        total_(samples == 0 ? 1 : (samples + kWhisperChunkSamples - 1) / kWhisperChunkSamples) {}

  std::size_t total() const { return total_; }
  // The last piece announced (0 before the first).
  std::size_t reached() const { return reached_.load(); }

  // Announces every piece up to the one holding `percent` of the samples.
  void reach_percent(int percent) {
    // Multiplies before dividing so that whole percents keep their precision. With 400000 samples
    // and pieces of 160000, 50 percent is sample 200000, which lies in piece 2. When the samples
    // fill the pieces exactly, 100 percent would point one piece past the end, hence the min with
    // total_.
    const auto at = static_cast<std::size_t>(std::clamp(percent, 0, 100)) * samples_ / 100;
    reach(std::min(total_, at / kWhisperChunkSamples + 1));
  }
  // Announces pieces reached() + 1 .. k.
  void reach(std::size_t k) {
    // The lock is held while the events go out, so two callers cannot announce the same piece or
    // swap the order. A `k` at or below the count already reached does nothing, so progress that
    // repeats or goes back is harmless.
    std::lock_guard lock(mutex_);
    for (std::size_t next = reached_.load() + 1; next <= std::min(k, total_); ++next) {
      piece_progress(events_, recording_id_, next, total_);
      // The piece's first sample. The last piece ends at samples_, so with 400000 samples and
      // pieces of 160000, piece 3 holds 80000 and is logged as 20..25.0s. The logged times assume
      // ten seconds to a piece at 16000 Hz, so they must change along with kWhisperChunkSamples.
      const std::size_t start = (next - 1) * kWhisperChunkSamples;
      const std::size_t length = std::min(samples_, next * kWhisperChunkSamples) - start;
      QL_INFO(kRetranscribeTag, "[Retranscribe] Chunk {}/{} ({}..{:.1f}s, {} samples)", next, total_, (next - 1) * 10,
              static_cast<double>((next - 1) * 10) + static_cast<double>(length) / 16000.0, length);
      reached_.store(next);
    }
  }

 private:
  // Held by reference: the bus must outlive this object, which a blocking job may keep after its
  // task has ended.
  EventBus& events_;
  const std::string recording_id_;
  const std::size_t samples_;
  const std::size_t total_;
  std::mutex mutex_;
  std::atomic<std::size_t> reached_{0};
};

// Set when the leg's task ends, however it ends: a decode still running
// for a task that was dropped or cancelled then stops at its next step
// instead of hearing the rest of the recording for nobody.
struct AbandonOnExit {
  // Shared with the blocking job, so the flag stays valid for a job that outlives the task's
  // frame.
  std::shared_ptr<std::atomic<bool>> abandoned = std::make_shared<std::atomic<bool>>(false);
  ~AbandonOnExit() { abandoned->store(true); }
};

}  // namespace

// Decodes all samples in one blocking job and returns a single-segment transcript labelled
// "mixed". The pieces exist for progress and error texts; the engine receives the recording whole.
// A text that comes out empty is a success here, and run_retranscription is what turns it into a
// failure.
Task<Result<TranscriptData>> whisper_transcribe_file_chunks(const TranscriptionServices& services,
                                                            std::string recording_id, std::vector<float> samples,
                                                            WhisperModelFile model_file) {
  const auto now = [&services] { return services.runtime.clock().system_now(); };
  // Returns before any piece is announced or model opened.
  if (samples.empty()) {
    QL_WARN(kRetranscribeTag, "[Retranscribe] All chunks returned empty text");
    co_return single_segment_transcript(recording_id, "", "mixed", now());
  }
  // The blocking work owns what it reads: it may outlive a task that stops
  // waiting for it, until the abort below reaches it.
  auto audio = std::make_shared<const std::vector<float>>(std::move(samples));
  auto progress = std::make_shared<PieceProgress>(services.events, recording_id, audio->size());
  // Lives in the coroutine's frame, so its destructor runs on a normal return and also when the
  // frame is destroyed while waiting.
  AbandonOnExit exit;
  // Announced before the job starts, so listeners see piece 1 while the model is still being
  // opened.
  progress->reach(1);
  auto heard = co_await run_blocking(
      services.runtime,
      [&settings = services.settings, model_file = std::move(model_file), audio, progress,
       abandoned = exit.abandoned]() -> Result<JoinedTranscript> {
        try {
          // A placeholder until the decode assigns it. It is declared outside the inner block
          // because it must outlive the inference state, which is freed at that block's end.
          Result<JoinedTranscript> joined = fail("");
          {
            // One inference state for the recording, freed (with what the
            // allocator kept of it) before the result goes back.
            auto pass = QL_TRY(open_whisper_pass(settings, model_file, cached_models()));
            SpeechRunHooks hooks;
            // The flag is checked first so that a job left behind sends no more progress for a
            // task that has ended.
            hooks.on_progress = [progress, abandoned](int percent) {
              if (!abandoned->load()) progress->reach_percent(percent);
            };
            // Lets the engine ask whether the task is gone, which is what stops an abandoned
            // decode early.
            hooks.should_cancel = [abandoned] { return abandoned->load(); };
            joined = transcription::whisper_transcribe_samples_with(*pass.decoder, *audio, pass.language, hooks);
            // Logged only when the settings left the language open and the engine found one.
            if (joined && !pass.language && joined->detected_language)
              QL_INFO(kRetranscribeTag, "[Retranscribe] Detected language {} is used for the whole recording",
                      *joined->detected_language);
          }
          release_free_memory();
          return joined;
        } catch (const std::exception& e) {
          // Exceptions become an ordinary failure, so they too get the chunk number below.
          return fail(e.what());
        }
      });
  // Names the last piece announced, so a model that fails to open reads as chunk 1.
  if (!heard)
    co_return fail(fmt::format("Whisper transcription failed on chunk {}: {}", std::max<std::size_t>(1, progress->reached()),
                               heard.error().message));
  // The engine's last report may fall short of the end, so the remaining pieces are announced
  // here. With 3 pieces and 2 reached, only piece 3 goes out.
  progress->reach(progress->total());
  auto text = std::string(text::trim_white_space(heard->text));
  if (text.empty()) QL_WARN(kRetranscribeTag, "[Retranscribe] All chunks returned empty text");
  co_return single_segment_transcript(recording_id, std::move(text), "mixed", now());
}

// Loads the samples, readies the model, decodes, and then reports 100 percent. The audio comes
// first, so a file that cannot be read fails before a model is loaded. `model_file` is needed
// twice, so it is moved only into the second use.
Task<Result<TranscriptData>> retranscribe_with_whisper(const TranscriptionServices& services, std::string recording_id,
                                                       fs::path audio_file, WhisperModelFile model_file) {
  emit_retranscribe_progress(services.events, recording_id, transcription::kRetranscribeLoadingAudio, std::nullopt,
                             std::nullopt, std::nullopt);
  QL_INFO(kRetranscribeTag, "[Retranscribe] Loading audio file for Whisper: {}", recordings::path_text(audio_file));
  auto samples =
      co_await transcription::load_audio_samples_blocking(services.runtime, converter_for(services), audio_file);
  if (!samples) co_return std::unexpected(samples.error());
  // Loads the model into the cache before the first piece; a failure shows
  // on piece 1. Without the cache's warm-up: the recording's first window
  // follows at once, and the warm-up's second of silence would cost two
  // encoder passes more (its language detected, then heard).
  (void)co_await prepare_whisper_engine(
      services.runtime, services.settings, model_file, std::span<const float>(),
      [](const fs::path& file) { return transcription::get_or_load_whisper_model(file, {.warm_up = false}); });
  auto transcript =
      co_await whisper_transcribe_file_chunks(services, recording_id, std::move(*samples), std::move(model_file));
  if (!transcript) co_return std::unexpected(transcript.error());
  emit_retranscribe_progress(services.events, recording_id, transcription::kRetranscribeSaving, std::nullopt,
                             std::nullopt, 100);
  co_return transcript;
}

// Returns the label of the engine that did the work, or an error text. `emit_events` governs only
// the events sent directly from this function; the progress sent inside the leg goes out either
// way. A failure sends no event of its own, so the caller has to act on the returned error.
Task<Result<std::string>> run_retranscription(const TranscriptionServices& services, const db::Database& database,
                                              std::string id, std::optional<std::string> backend_override,
                                              bool emit_events, WhisperModelFile whisper_model_file) {
  QL_INFO(kRetranscribeTag, "Retranscribing recording: {}", id);
  if (emit_events) services.events.emit("retranscribe-started", {{"recordingId", id}});

  auto row = co_await db::get_recording(database, id);
  if (!row) co_return fail(fmt::format("Failed to get recording: {}", row.error().message));
  if (!*row) co_return fail("Recording not found");
  // Refers into `row`, which must therefore stay untouched until the function ends.
  const auto& recording = **row;

  auto data_dir = transcription::transcript_app_data_dir();
  if (!data_dir) co_return std::unexpected(data_dir.error());

  fs::path folder;
  // The folder the row resolves to wins; otherwise it is the id's folder under the app's data.
  // There the id becomes part of a path, so it has to pass the folder name check first.
  if (auto resolved = recordings::resolve_recording_dir({recording.id, recording.storage_dir, recording.audio_path}))
    folder = *resolved;
  else {
    auto checked = recordings::check_folder_name(id, "recording id");
    if (!checked) co_return std::unexpected(checked.error());
    folder = *data_dir / "recordings" / id;
  }

  // Audio found in the folder is preferred to the path in the row, which serves only when the
  // folder has none.
  std::optional<fs::path> audio = recordings::find_recording_audio_file(folder);
  if (!audio && recording.audio_path) audio = fs::path(*recording.audio_path);
  auto chosen = audio_file_or_not_found(audio);
  if (!chosen) co_return std::unexpected(chosen.error());
  // With an error code the check does not throw, and a path that cannot be examined reads as not
  // found.
  std::error_code ec;
  if (!fs::exists(*chosen, ec)) co_return fail("Audio file not found");
  // Only what lies in the recordings storage is transcribed, as the player
  // plays only that: a link in the folder, or a row naming a file
  // elsewhere, would put another file's words into the library. The file
  // is judged as it is opened and every reader below reads that open file,
  // so a name replaced after the check changes nothing.
  auto opened = recordings::open_recording_media_file(recordings::recording_media_roots(services.settings), *chosen);
  if (!opened) co_return std::unexpected(opened.error());
  const recordings::OpenRecordingMedia audio_file = std::move(*opened);
  // From here on the path is the one belonging to the opened file. `audio_file` stays in scope to
  // the end, so the file remains open while the leg reads it.
  chosen = audio_file->path();
  QL_INFO(kRetranscribeTag, "Found audio file: {}", recordings::path_text(audio_file->where()));

  const std::string backend =
      backend_override ? *backend_override : recording_core::read_transcription_backend(services.settings);
  QL_INFO(kRetranscribeTag, "Using transcription backend: {}", backend);

  // The row's duration is only a stand-by: a length measured from the audio replaces it. With 60
  // in the row and 61.5 measured, 61.5 is used. If measuring fails, the run goes on with the row's
  // value, or with none if that is missing or not positive.
  std::optional<double> saved;
  if (recording.duration && *recording.duration > 0) saved = static_cast<double>(*recording.duration);
  if (auto seconds = co_await saved_audio_seconds(services, *chosen)) {
    QL_INFO(kRetranscribeTag, "[Retranscribe] Saved audio duration for {} is {:.1f}s", id, *seconds);
    saved = *seconds;
  } else {
    QL_WARN(kRetranscribeTag, "[Retranscribe] Could not read saved audio duration for {}: {}", id, seconds.error().message);
  }
  if (emit_events)
    emit_retranscribe_progress(services.events, id, transcription::kRetranscribeTranscribing, std::nullopt,
                               std::nullopt, std::nullopt);

  auto leg = co_await run_leg(services, id, backend, *chosen, std::move(whisper_model_file));
  // Up to this point nothing has been written, so a failed engine leaves the old transcript as it
  // was.
  if (!leg) co_return std::unexpected(leg.error());
  auto& transcript = leg->transcript;
  const auto& label = leg->label;

  // How far the transcript reaches: its own duration if usable, else the latest segment end. Ends
  // of 4.0, 9.5 and 7.0 give 9.5, as the segments need not be in order. It stays empty when
  // neither is known.
  std::optional<double> covered;
  if (usable(transcript.duration))
    covered = transcript.duration;
  else
    for (const auto& s : transcript.segments)
      if (usable(s.end_time) && (!covered || s.end_time > *covered)) covered = s.end_time;
  // Must come before the duration is raised below, which would hide a gap between transcript and
  // audio, and before any write, so that a rejected transcript replaces nothing.
  QL_CO_TRY(transcription::check_transcript_coverage(id, label, saved, covered));
  // Takes the longer of the two: 60 saved against 58.2 transcribed gives 60, against 60.4 gives
  // 60.4.
  if (usable(saved)) transcript.duration = std::max(*saved, usable(transcript.duration) ? *transcript.duration : 0.0);

  const auto text = transcription::transcript_to_plain_text(transcript);
  // Stops an empty result from replacing a transcript that has words.
  if (text::trim_white_space(text).empty()) co_return fail("Transcription completed but produced no usable text");

  if (recording.transcript) {
    const auto previous = text::trim_white_space(*recording.transcript);
    const auto backup = folder / kPreRetranscribeBackupFile;
    // The backup is written once. Later runs find the file and leave it, so it keeps the text from
    // before the first retranscription instead of the last machine result. Failing to write it is
    // only a warning, and the run goes on.
    if (!previous.empty() && !fs::exists(backup, ec)) {
      fs::create_directories(folder, ec);
      if (auto wrote = write_file_atomically(backup, previous); !wrote)
        QL_WARN(kRetranscribeTag, "[Retranscribe] could not back up the previous transcript for {}: {}", id,
                wrote.error().message);
    }
  }
  // The files are written before the row, so an error from the database below comes back with the
  // new files already in the folder.
  if (auto saved_files = transcription::save_transcript_files(folder, transcript); !saved_files)
    co_return fail(fmt::format("Failed to save transcript: {}", saved_files.error().message));

  auto metadata = transcript_provider_metadata(label, transcript);
  auto updated = co_await db::replace_retranscribed_transcript(database, id, text, metadata.provider, metadata.model,
                                                               metadata.diarization_mode);
  if (!updated)
    co_return fail(fmt::format("Failed to update retranscribed transcript in database: {}", updated.error().message));
  // The update succeeded but matched no row, which can happen when the recording was deleted while
  // the engine was running.
  if (*updated == 0)
    co_return fail(
        "Failed to update retranscribed transcript in database: Recording row was unavailable while replacing its "
        "transcript");
  QL_INFO(kRetranscribeTag, "Retranscription complete for recording: {}", id);
  // Carries the label, not the requested backend, so a request for "apple_speech" completes as
  // "whisper".
  if (emit_events) services.events.emit("retranscribe-completed", {{"recordingId", id}, {"backend", label}});
  co_return label;
}

// Searches the lowercased text for known phrases, so the phrases listed here must be lowercase
// themselves. The first match wins, which makes the order part of the result: a text with both
// "timed out" and "api key" counts as a timeout. Several phrases repeat messages built in
// run_retranscription and run_leg and must be kept in step with them.
RetranscribeErrorClass classify_retranscribe_error(std::string_view error) {
  const auto text = text::unicode_lower(error);
  auto has = [&](std::initializer_list<std::string_view> words) {
    for (auto w : words)
      if (text.find(w) != std::string::npos) return true;
    return false;
  };
  if (has({"audio file not found", "audio storage is disabled", "is not inside the recordings storage"}))
    return {"audio", "audio_unavailable", "The saved audio is unavailable, so this snippet can no longer be retried."};
  if (has({"timeout", "timed out"}))
    return {"retry", "transcription_timeout", "The transcription retry timed out before the engine returned a result."};
  if (has({"api key", "unauthorized", "authentication"}))
    return {"retry", "provider_authentication_failed",
            "The selected transcription engine could not authenticate. Check its account or API key settings."};
  if (has({"unknown transcription backend"}))
    return {"retry", "unknown_transcription_engine",
            "The selected transcription engine is no longer available. Choose another engine and retry."};
  if (has({"produced no usable text"}))
    return {"retry", "empty_transcript", "The retry completed, but the transcription engine produced no text."};
  if (has({"failed to get app directory"}))
    return {"storage", "app_storage_unavailable",
            "Dozovoza could not access its storage directory to retry this transcript."};
  if (has({"failed to save transcript", "failed to update retranscribed transcript"}))
    return {"storage", "transcript_persistence_failed",
            "The transcription finished, but Dozovoza could not save the new transcript."};
  // Whatever matched nothing above ends here, for example "Deepgram returned no transcript
  // segments".
  return {"retry", "retry_failed", "The selected transcription engine could not process the saved audio."};
}

}  // namespace ql::transcription
