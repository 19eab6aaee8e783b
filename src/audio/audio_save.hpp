#pragma once
// The audio save task of a recording: writes the mixer's output stream into
// the recording's folder as "mixed_audio_f32.wav" (32-bit float) and
// "mixed_audio.wav" (16-bit PCM), both mono 48000 Hz, and keeps the capture
// status file "capture_audio.json" ({"complete","samples","nonzero_samples"})
// that tells whether the files were finished.
//
// Crash safety: every 32 blocks (640 ms) both files are flushed and their
// headers rewritten with the true sizes, so a killed process leaves files
// that play up to the last flush. Past 4 GiB a file turns into RF64.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "audio/pipeline_channels.hpp"
#include "core/recorder_app.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"

namespace ql::audio {

inline constexpr std::string_view kMixedAudioF32File = "mixed_audio_f32.wav";
inline constexpr std::string_view kMixedAudioFile = "mixed_audio.wav";
inline constexpr std::string_view kCaptureAudioStatusFile = "capture_audio.json";
inline constexpr std::string_view kRecordingAudioReadyEvent = "recording-audio-ready";
inline constexpr std::uint32_t kSaveSampleRate = 48000;
// Blocks between two flushes (and header rewrites) of the files.
inline constexpr std::uint64_t kSaveFlushEveryBlocks = 32;

struct CaptureAudioStatus {
  bool complete = false;
  std::uint64_t samples = 0;
  std::uint64_t nonzero_samples = 0;
  bool operator==(const CaptureAudioStatus&) const = default;
};

// {"complete":..,"samples":..,"nonzero_samples":..}, compact, in that order.
std::string capture_audio_status_json(const CaptureAudioStatus& status);

// What one save run did.
struct SavedAudio {
  std::uint64_t samples = 0;
  std::uint64_t nonzero_samples = 0;
  std::uint64_t blocks = 0;
};

struct SaveAudioOptions {
  // The blocks the recording's channels lost, filled in by the mixer before
  // it ends (and so before the save run sees the end of its input). When
  // they lost saved audio, the capture status stays incomplete after the
  // files are finished: the recording misses audio.
  std::shared_ptr<const AudioPipelineDrops> lost;
  // Test seam: the files start with this many samples of silence, written
  // as holes (no disk blocks), as if the recording had been silent so long.
  std::uint64_t leading_silence_samples = 0;
};

// The float sample as the 16-bit file stores it: clamped to [-1, 1], times
// 32767, truncated toward zero.
inline std::int16_t save_sample_to_i16(float clamped) { return static_cast<std::int16_t>(clamped * 32767.0f); }

// Blocking: creates `dir`, writes the status file (incomplete), creates both
// WAV files, writes every block received until every sender is gone
// (empty blocks are skipped), finalises both files and writes the status
// file again (complete, unless `options.lost` says audio was lost). Any file
// error ends the run with that error; what was written stays.
Result<SavedAudio> save_audio_to_wav(const std::filesystem::path& dir, Receiver<AudioBlock> save_mixed,
                                     const SaveAudioOptions& options = {});

// The session task: runs save_audio_to_wav on the blocking pool; on
// success logs the totals and emits "recording-audio-ready" with the
// recording id; on an error (or an exception) logs "Failed to save audio:
// {}" and sets `save_failed`.
Task<void> run_audio_save_task(RecorderApp app, std::filesystem::path dir, Receiver<AudioBlock> save_mixed,
                               std::string recording_id, std::shared_ptr<std::atomic<bool>> save_failed,
                               SaveAudioOptions options = {});

}  // namespace ql::audio
