// Transcribes a recording through the cloud while keeping each upload under a size limit. A file
// that fits is sent whole; a larger WAV is planned into time slices, and each slice is written to
// a temporary file, uploaded, checked and removed before the next one starts. The answers become
// transcript segments, with the times of each slice moved by its start so that they refer to the
// whole recording. Progress events go out along the way. Any failing slice ends the run with an
// error, and the segments gathered so far are dropped.
#define QL_LOG_TARGET "quillory_recorder_lib::transcription::transcript"
#include "transcription/cloud_file_transcription.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "cloud/cloud_services.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "platform/app_settings.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/wav_tools.hpp"
#include "transcription/transcript_folder.hpp"

namespace ql::transcription {

namespace fs = std::filesystem;

namespace {

// Gives the extension without its dot, or an empty string when there is none. Only ASCII bytes are
// lowered, so the bytes of multi-byte characters stay intact; the unsigned parameter matters
// because tolower is undefined for negative values.
std::string lower_extension(const fs::path& file) {
  auto ext = file.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) {
    return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
  });
  return ext;
}

std::int64_t now_millis(Clock& clock) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.system_now().time_since_epoch()).count();
}

// A settings file that cannot be opened, a missing or non-text value and a blank one all count as
// no choice, so the setting cannot make an upload fail. The value "auto" is returned like any
// other.
std::optional<std::string> upload_language(SettingsStores& settings) {
  auto store = platform::open_app_settings_file(settings, "settings.json");
  if (!store) return std::nullopt;
  auto value = (*store)->get("transcription_language");
  if (!value || !value->is_string()) return std::nullopt;
  auto trimmed = std::string(text::trim_white_space(value->get<std::string>()));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::uint32_t share_percent(double value) {
  const double rounded = std::round(value);  // halves away from zero
  // Written as a negated comparison so that NaN gives 0 as well as zero and negative values. Both
  // ends are handled before the cast, which is undefined for a double outside the target's range.
  if (!(rounded > 0)) return 0;
  if (rounded >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(rounded);
}

const char* format_kind(const recordings::WavFormat& f) { return f.is_float ? "Float" : "Int"; }

bool supported_sample_format(const recordings::WavFormat& f) {
  return f.is_float ? f.bits_per_sample == 32 : (f.bits_per_sample >= 1 && f.bits_per_sample <= 32);
}

// 44 + 2 x ceil(frames x 16000 / rate); none on overflow.
std::optional<std::uint64_t> chunk_file_bytes(std::uint64_t frames, std::uint32_t rate) {
  // The product is formed in 128 bits because frames x 16000 can exceed 64. For 1323000 frames at
  // 44100 Hz (30 s) it gives 480000 samples and 960044 bytes. The rate must not be 0; the planner
  // checks that before calling.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(frames) * recordings::kWavChunkSampleRate;
  const unsigned __int128 samples = (scaled + rate - 1) / rate;
  const unsigned __int128 bytes = 44 + 2 * samples;
  if (samples > std::numeric_limits<std::uint64_t>::max() || bytes > std::numeric_limits<std::uint64_t>::max())
    return std::nullopt;
  return static_cast<std::uint64_t>(bytes);
}

// Last step for a file sent whole; the sliced path does the same work in its own loop. It
// announces the saving stage, converts the answer and refuses a transcript without segments.
Task<Result<TranscriptData>> finish_cloud_transcription(const TranscriptionServices& services,
                                                        const std::string& recording_id,
                                                        cloud::CloudResult<cloud::QuilloryTranscribeFileResponse> result) {
  if (!result) co_return fail(fmt::format("Quillory transcription failed: {}", result.error().message()));
  transcription::emit_retranscribe_progress(services.events, recording_id, transcription::kRetranscribeSaving,
                                            std::nullopt, std::nullopt, 100);
  auto transcript = transcript_from_cloud_response(recording_id, *result, now_millis(services.clock()));
  transcript.created_at = services.runtime.clock().system_now();
  if (transcript.segments.empty()) co_return fail("Quillory returned no transcript segments");
  co_return transcript;
}

}  // namespace

// Decides by the extension alone, without opening the file. Any other extension, or none, is
// declared as WAV.
std::string cloud_upload_content_type(const fs::path& file) {
  const auto ext = lower_extension(file);
  if (ext == "flac") return "audio/flac";
  if (ext == "m4a" || ext == "mp4") return "audio/mp4";
  if (ext == "mp3") return "audio/mpeg";
  if (ext == "ogg") return "audio/ogg";
  return "audio/wav";
}

// Reads the header and works out the slices without writing anything, so an unsupported format or
// an oversized slice is reported before the first upload.
Result<ChunkPlan> plan_bounded_wav_chunks(const fs::path& wav, CloudUploadLimits limits) {
  auto reader = recordings::WavReader::open(wav);
  if (!reader) return fail(fmt::format("Failed to open WAV for bounded upload: {}", reader.error().message));
  const auto& f = reader->format();
  if (f.channels == 0) return fail("WAV has zero channels");
  if (f.sample_rate == 0) return fail("WAV sample rate is zero");
  if (!supported_sample_format(f))
    return fail(fmt::format("Unsupported WAV format for bounded upload: {}, {} bits", format_kind(f), f.bits_per_sample));
  // The reader counts single samples over all channels, so fewer samples than channels is less
  // than one frame. The division below also drops an incomplete last frame.
  if (reader->samples() < f.channels) return fail("WAV contains no audio frames");
  const std::uint64_t frames = reader->samples() / f.channels;
  // At least one second per slice, so that a setting of 0 cannot make this zero and the next line
  // divide by it.
  const std::uint64_t per_chunk = static_cast<std::uint64_t>(f.sample_rate) * std::max<std::uint32_t>(1, limits.chunk_seconds);
  // Rounds up to include a shorter last slice. With 150 s at 44100 Hz and 60 s slices, 6615000
  // frames over 2646000 give 3 slices starting at 0, 60 and 120 s, the last holding 1323000
  // frames.
  const std::uint64_t count = (frames + per_chunk - 1) / per_chunk;
  ChunkPlan plan;
  plan.sample_rate = f.sample_rate;
  plan.total_seconds = static_cast<double>(frames) / f.sample_rate;
  for (std::uint64_t i = 0; i < count; ++i) {
    WavChunk chunk;
    chunk.start_frame = i * per_chunk;
    chunk.length_frames = std::min(per_chunk, frames - chunk.start_frame);
    chunk.start_seconds = static_cast<double>(chunk.start_frame) / f.sample_rate;
    chunk.duration_seconds = static_cast<double>(chunk.length_frames) / f.sample_rate;
    auto bytes = chunk_file_bytes(chunk.length_frames, f.sample_rate);
    if (!bytes) return fail(recordings::resampled_wav_size_error());
    // Compares the predicted size of the 16 kHz output, not the size of that stretch in the
    // source.
    if (*bytes > limits.max_upload_bytes)
      return fail(fmt::format("Internal chunk plan exceeds the safe upload limit: {} bytes", *bytes));
    plan.chunks.push_back(chunk);
  }
  return plan;
}

// Blocking. Opens the source anew for each slice and checks its header and range again instead of
// relying on the plan. On success the returned TempFile owns the slice's file.
Result<TempFile> write_wav_chunk(const fs::path& wav, const WavChunk& chunk) {
  auto file = TempFile::create(kCloudChunkFilePrefix, ".wav");
  if (!file) return fail(fmt::format("Failed to create temporary WAV chunk: {}", file.error().message));
  // From here on a failure drops `file`, which deletes it.
  auto reader = recordings::WavReader::open(wav);
  if (!reader) return fail(fmt::format("Failed to open WAV chunk source: {}", reader.error().message));
  const auto f = reader->format();
  if (f.channels == 0 || f.sample_rate == 0)
    return fail("Invalid WAV header: channels and sample rate must be non-zero");
  const std::uint64_t source_frames = reader->samples() / f.channels;
  // Checked by subtraction first, because the addition below would wrap around and could make a
  // bad range look valid.
  if (chunk.length_frames > std::numeric_limits<std::uint64_t>::max() - chunk.start_frame)
    return fail(recordings::wav_chunk_range_overflow_error());
  const std::uint64_t end = chunk.start_frame + chunk.length_frames;
  if (chunk.length_frames == 0 || end > source_frames)
    return fail(fmt::format("WAV chunk range {}..{} is outside {} frames", chunk.start_frame, end, source_frames));
  // Start frames must stay below 2^32, which is a little under 25 hours of audio at 48000 Hz.
  if (chunk.start_frame >= 4'294'967'296ull) return fail("WAV chunk offset exceeds the decoder limit");
  // The writers below are given a length but no start, so the reader must already stand on the
  // slice's first frame.
  if (auto seek = reader->seek_frame(chunk.start_frame); !seek)
    return fail(fmt::format("Failed to seek WAV chunk source: {}", seek.error().message));
  // A placeholder: each branch below either replaces it or returns.
  Result<std::uint64_t> written = fail("");
  if (f.is_float && f.bits_per_sample == 32)
    written = recordings::write_wav_chunk_f32(*reader, f.channels, f.sample_rate, chunk.length_frames, file->path());
  else if (!f.is_float && f.bits_per_sample >= 1 && f.bits_per_sample <= 32)
    written = recordings::write_wav_chunk_int(*reader, f.channels, f.sample_rate, chunk.length_frames, file->path(),
                                              recordings::wav_chunk_int_scale(f.bits_per_sample));
  else
    return fail(fmt::format("Unsupported WAV format for bounded upload: {}, {} bits", format_kind(f), f.bits_per_sample));
  if (!written) return std::unexpected(written.error());
  return std::move(*file);
}

// Builds one segment for each unbroken run of words with the same speaker, so speakers 0, 0, 1, 0
// give three segments, not two. Words without a speaker compare equal and form runs of their own.
// An answer with neither words nor text gives a transcript without segments, which the callers
// turn into an error.
TranscriptData transcript_from_cloud_response(const std::string& recording_id,
                                              const cloud::QuilloryTranscribeFileResponse& response, std::int64_t now_ms) {
  auto transcript = transcription::new_transcript_data(recording_id, std::chrono::system_clock::time_point(
                                                                          std::chrono::milliseconds(now_ms)));
  transcript.duration = response.duration_seconds;
  if (!response.words.empty()) {
    std::int64_t stamp = now_ms;
    std::size_t i = 0;
    while (i < response.words.size()) {
      std::size_t j = i;
      const auto speaker = response.words[i].speaker;
      while (j < response.words.size() && response.words[j].speaker == speaker) ++j;
      std::string text;
      double confidence = 0;
      for (std::size_t k = i; k < j; ++k) {
        if (!text.empty()) text += ' ';
        text += response.words[k].word;
        confidence += response.words[k].confidence;
      }
      // A run of blank words adds no segment, but the stamp below still moves on.
      if (!text::trim_white_space(text).empty()) {
        std::optional<std::string> label;
        // Speakers count from 0 and labels from 1. Widening before the addition keeps the largest
        // 32-bit number from wrapping to "Speaker 0".
        if (speaker) label = fmt::format("Speaker {}", static_cast<std::uint64_t>(*speaker) + 1);
        // The segment spans from its first word's start to its last word's end, and its confidence
        // is the plain mean: words of 0.9 and 0.7 give 0.8.
        transcription::add_transcript_segment(
            transcript, std::move(text), std::string(transcription::kMixedSource), stamp,
            std::make_pair(response.words[i].start, response.words[j - 1].end), speaker, std::move(label),
            confidence / static_cast<double>(j - i));
      }
      // One millisecond per run gives the segments of one answer distinct, rising timestamps.
      ++stamp;
      i = j;
    }
  } else if (!text::trim_white_space(response.transcript).empty()) {
    // No words means no timing: the whole text becomes one segment without times, speaker, label
    // or confidence.
    transcription::add_transcript_segment(transcript, response.transcript, std::string(transcription::kMixedSource),
                                          now_ms, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  }
  return transcript;
}

// Converts the answer as if it stood alone, then copies its segments over with both times moved: a
// word at 1.5 s in a slice that starts at 60 s lands at 61.5 s. The answer's own duration is not
// carried over; the caller sets the total.
void append_offset_segments(TranscriptData& transcript, const cloud::QuilloryTranscribeFileResponse& response, double offset,
                            std::int64_t now_ms) {
  const auto part = transcript_from_cloud_response(transcript.recording_id, response, now_ms);
  for (const auto& s : part.segments)
    transcription::add_transcript_segment(transcript, s.text, s.source, s.timestamp,
                                          std::make_pair(s.start_time + offset, s.end_time + offset), s.speaker,
                                          s.speaker_label, s.confidence);
}

Task<Result<TranscriptData>> cloud_transcribe_file_bounded(const TranscriptionServices& services,
                                                           std::string recording_id, fs::path file,
                                                           CloudUploadLimits limits) {
  using transcription::emit_retranscribe_progress;
  QL_INFO("[Retranscribe]", "[Retranscribe] Sending audio to Quillory transcribe-file: {}",
          recordings::path_text(file));
  // Language and environment are read once, before the first upload, so all slices of a recording
  // use the same ones even if the settings change meanwhile.
  const auto language = upload_language(services.settings);
  const auto content_type = cloud_upload_content_type(file);
  const bool staging = cloud::use_staging_environment(services.cloud->environment);

  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) co_return fail(fmt::format("Failed to inspect audio before upload: {}", ec.message()));

  // The limit is inclusive, and a file within it may be of any type, since it is not opened as WAV
  // here.
  if (size <= limits.max_upload_bytes) {
    emit_retranscribe_progress(services.events, recording_id, transcription::kRetranscribeUploading, std::nullopt,
                               std::nullopt, std::nullopt);
    auto result =
        co_await cloud::transcribe_file(*services.cloud, file, content_type, language, std::nullopt, staging);
    co_return co_await finish_cloud_transcription(services, recording_id, std::move(result));
  }
  // Slicing needs the WAV reader, so a large file in another format stops here with its size in
  // the message.
  if (lower_extension(file) != "wav")
    co_return fail(fmt::format("Audio file is {:.1f} MB, above the safe Quillory upload limit. Large-file "
                               "retranscription currently requires a WAV recording.",
                               static_cast<double>(size) / 1'048'576.0));

  Result<ChunkPlan> planned = fail("");
  try {
    // The path and limits are captured by copy, as the work runs on the pool. Errors found by the
    // planner come back in the result; the catch is for the work itself breaking off.
    planned = co_await run_blocking(services.runtime, [file, limits] { return plan_bounded_wav_chunks(file, limits); });
  } catch (const std::exception& e) {
    co_return fail(fmt::format("Quillory WAV planning task failed: {}", e.what()));
  }
  if (!planned) co_return std::unexpected(planned.error());
  const auto& plan = *planned;
  QL_INFO("[Retranscribe]", "[Retranscribe] Bounded Quillory upload: {:.1f}s @ {} Hz in {} chunk(s), max {} bytes",
          plan.total_seconds, plan.sample_rate, plan.chunks.size(), limits.max_upload_bytes);
  // Progress events number the slices in 32 bits, so the count is checked before it is narrowed.
  if (plan.chunks.size() > 4'294'967'295ull) co_return fail("Too many audio chunks");
  const auto total = static_cast<std::uint32_t>(plan.chunks.size());

  auto transcript = transcription::new_transcript_data(recording_id, services.runtime.clock().system_now());
  for (std::uint32_t i = 0; i < total; ++i) {
    const auto& chunk = plan.chunks[i];
    const std::uint32_t n = i + 1;
    // Share of slices already finished. With three slices the rounds begin at 0, 33 and 67 and end
    // at 33, 67 and 100.
    const auto before = share_percent(static_cast<double>(i) / total * 100.0);
    emit_retranscribe_progress(services.events, recording_id, transcription::kRetranscribeLoadingAudio, n, total,
                               before);

    Result<TempFile> written = fail("");
    try {
      written = co_await run_blocking(services.runtime, [file, chunk] { return write_wav_chunk(file, chunk); });
    } catch (const std::exception& e) {
      co_return fail(fmt::format("Quillory WAV chunk task failed: {}", e.what()));
    }
    if (!written) co_return std::unexpected(written.error());
    // Kept in an optional so the file can be let go in the middle of a round. Until then, leaving
    // early destroys the TempFile.
    std::optional<TempFile> chunk_file(std::move(*written));
    const auto chunk_path = chunk_file->path();

    // Measures the file actually written, since the plan only predicted its size.
    const auto chunk_size = fs::file_size(chunk_path, ec);
    if (ec) co_return fail(fmt::format("Failed to inspect temporary WAV chunk: {}", ec.message()));
    if (chunk_size > limits.max_upload_bytes)
      co_return fail(fmt::format("Temporary WAV chunk {} is {} bytes, above the safe upload limit",
                                 recordings::path_text(chunk_path), chunk_size));
    QL_INFO("[Retranscribe]", "[Retranscribe] Uploading Quillory chunk {}/{} ({:.1f}s..{:.1f}s, {} bytes)", n, total,
            chunk.start_seconds, chunk.start_seconds + chunk.duration_seconds, chunk_size);
    emit_retranscribe_progress(services.events, recording_id, transcription::kRetranscribeTranscribing, n, total,
                               before);

    auto result =
        co_await cloud::transcribe_file(*services.cloud, chunk_path, "audio/wav", language, std::nullopt, staging);
    // The chunk file goes as soon as its upload has returned.
    chunk_file->keep();
    // Done before the result is looked at, so a failed upload leaves no file behind either.
    // Removing by path allows a failure to be logged; it does not end the run. A file that is
    // already gone makes remove return false with no error set, so it is not logged.
    chunk_file.reset();
    if (!fs::remove(chunk_path, ec) && ec)
      QL_WARN("[Retranscribe]", "[Retranscribe] Failed to remove temporary WAV chunk {}: {}",
              recordings::path_text(chunk_path), ec.message());
    if (!result)
      co_return fail(fmt::format("Quillory transcription failed on chunk {}/{}: {}", n, total, result.error().message()));
    // Compares the length the cloud says it processed with the length of the slice, before any of
    // its segments are added.
    QL_CO_TRY(transcription::check_transcript_coverage(recording_id, "ql_transcription", chunk.duration_seconds,
                                                       result->duration_seconds));
    append_offset_segments(transcript, *result, chunk.start_seconds, now_millis(services.clock()));
    emit_retranscribe_progress(services.events, recording_id, transcription::kRetranscribeTranscribing, n, total,
                               share_percent(static_cast<double>(n) / total * 100.0));
  }
  // Taken from the source's frame count, not from adding up the durations the cloud reported.
  transcript.duration = plan.total_seconds;
  emit_retranscribe_progress(services.events, recording_id, transcription::kRetranscribeSaving, std::nullopt,
                             std::nullopt, 100);
  // Tested once for the whole recording: a slice without speech adds nothing and is accepted as
  // long as another one has segments.
  if (transcript.segments.empty()) co_return fail("Quillory returned no transcript segments");
  co_return transcript;
}

}  // namespace ql::transcription
