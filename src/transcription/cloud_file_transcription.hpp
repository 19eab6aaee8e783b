#pragma once
// Transcription of a saved audio file by the Quillory cloud in requests of
// bounded size. A file of at most 20 MiB goes up unchanged in one request; a
// larger WAV is cut into chunks of at most 600 s, each written as a
// temporary 16 kHz mono 16-bit WAV (under the same limit), uploaded one
// after another and merged with each chunk's offset; a larger file of any
// other format is refused. The source is never held in memory.
//
// Progress goes out as "retranscribe-progress" for the caller's recording
// id. The leg never retries: the first failure ends it, and the partly
// merged transcript is dropped.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "core/temp_file.hpp"
#include "cloud/file_transcription.hpp"
#include "transcription/transcript_data.hpp"
#include "transcription/transcription_services.hpp"

namespace ql::transcription {

inline constexpr std::uint64_t kCloudSafeUploadBytes = 20'971'520;
inline constexpr std::uint32_t kCloudChunkSeconds = 600;
inline constexpr const char* kCloudChunkFilePrefix = "ql-transcribe-chunk-";

// The bounds of the cloud's requests; the program always uses the defaults
// (tests shrink them to run the chunked path on small files).
struct CloudUploadLimits {
  std::uint64_t max_upload_bytes = kCloudSafeUploadBytes;
  std::uint32_t chunk_seconds = kCloudChunkSeconds;
};

struct WavChunk {
  std::uint64_t start_frame = 0;
  std::uint64_t length_frames = 0;
  double start_seconds = 0;
  double duration_seconds = 0;
  bool operator==(const WavChunk&) const = default;
};

struct ChunkPlan {
  std::vector<WavChunk> chunks;
  double total_seconds = 0;
  std::uint32_t sample_rate = 0;
};

// The single-upload content type by extension (ASCII case ignored): flac,
// m4a/mp4, mp3, ogg; "audio/wav" for anything else.
std::string cloud_upload_content_type(const std::filesystem::path& file);

// Chunks of 600 s of source frames; each chunk's 16 kHz file must fit in
// 20 MiB. Blocking.
Result<ChunkPlan> plan_bounded_wav_chunks(const std::filesystem::path& wav, CloudUploadLimits limits = {});
// The chunk as a temporary 16 kHz mono 16-bit WAV in the system's temporary
// folder ("ql-transcribe-chunk-XXXXXX.wav"), removed when the TempFile goes
// and on every failure. Blocking.
Result<TempFile> write_wav_chunk(const std::filesystem::path& wav, const WavChunk& chunk);

// The cloud's answer as a transcript: duration from the answer; words cut
// into runs of one speaker (one "mixed" segment per run with text, timed by
// its first and last word, the mean confidence, "Speaker {n+1}"), or,
// without words, the whole text as one untimed segment.
transcription::TranscriptData transcript_from_cloud_response(
    const std::string& recording_id, const cloud::QuilloryTranscribeFileResponse& response,
    std::int64_t now_ms);
// Appends the answer's segments with `offset` seconds added.
void append_offset_segments(transcription::TranscriptData& transcript,
                            const cloud::QuilloryTranscribeFileResponse& response, double offset,
                            std::int64_t now_ms);

// cloud_transcribe_file_bounded: the language from `transcription_language`
// (trimmed; none when blank), the staging switch from the services' cloud
// access. Errors are the texts the user reads ("Quillory transcription
// failed: ...", "Quillory transcription failed on chunk 2/3: ...",
// "Quillory returned no transcript segments", "Audio file is 25.0 MB, above
// the safe Quillory upload limit. ...", the planner's and chunk writer's
// texts, the coverage check's text).
Task<Result<transcription::TranscriptData>> cloud_transcribe_file_bounded(const TranscriptionServices& services,
                                                                          std::string recording_id,
                                                                          std::filesystem::path file,
                                                                          CloudUploadLimits limits = {});

}  // namespace ql::transcription
