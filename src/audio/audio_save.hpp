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
//
// A full disk (or any failed write) does not end the task: the blocks go on
// being received into a backlog of up to kSaveBacklogLimitSamples (a
// minute of audio, kept in memory), writing is tried again every
// kSaveRetryEveryBlocks blocks, and the backlog is written once the disk
// takes it. Audio past the backlog's bound is lost; its place in the files
// is kept as silence, so the files keep the recording's time line. The
// first failed write, a resumed write and every lost sample are told
// through the options and the AudioSaveReport.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
// The task takes what the mixer sent at most this often: woken for each
// 20 ms block, its thread cost more in wake-ups than in writing. Well
// inside a flush period, so a killed process loses no more than before.
inline constexpr std::chrono::milliseconds kSaveWakePeriod{100};

// The audio the save task keeps in memory while the disk refuses it: one
// minute.
inline constexpr std::uint64_t kSaveBacklogLimitSamples = 60ull * kSaveSampleRate;
// While the disk refuses writes, blocks received between two tries (one
// second of audio at the mixer's 20 ms blocks).
inline constexpr std::uint64_t kSaveRetryEveryBlocks = 50;

// What a recording's save task could not save: the first write that
// failed and the samples lost (past the backlog's bound, or never written
// because the disk still refused them when the recording ended). Written by
// the save task, read by the session's finaliser once the task has ended.
// Safe for concurrent use by multiple threads.
class AudioSaveReport {
 public:
  void note_failed_write(std::string error) {
    std::lock_guard lock(mutex_);
    if (!first_error_) first_error_ = std::move(error);
  }
  void add_lost_samples(std::uint64_t samples) {
    std::lock_guard lock(mutex_);
    lost_samples_ += samples;
  }
  std::optional<std::string> first_error() const {
    std::lock_guard lock(mutex_);
    return first_error_;
  }
  std::uint64_t lost_samples() const {
    std::lock_guard lock(mutex_);
    return lost_samples_;
  }
  // The samples the finished files hold (kSaveSampleRate a second); none
  // until the save run finished them.
  void note_saved_samples(std::uint64_t samples) {
    std::lock_guard lock(mutex_);
    saved_samples_ = samples;
  }
  std::optional<std::uint64_t> saved_samples() const {
    std::lock_guard lock(mutex_);
    return saved_samples_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> first_error_;
  std::uint64_t lost_samples_ = 0;
  std::optional<std::uint64_t> saved_samples_;
};

// Why a recording's audio is not whole, for the user: the samples the save
// task lost (with the write error), else the blocks its channels dropped;
// none when nothing was lost.
std::optional<std::string> audio_loss_cause(const AudioSaveReport* report, const AudioPipelineDrops* drops);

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
  // Samples lost (kept as silence in the files, or missing at their end).
  std::uint64_t lost_samples = 0;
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
  // Where the task records what it could not save (may be absent).
  std::shared_ptr<AudioSaveReport> report;
  // Called on the task's thread at the first write that fails after writes
  // worked, with the error and the seconds of audio written so far; and
  // when writing works again, with the seconds lost meanwhile.
  std::function<void(const std::string& error, double written_seconds)> on_write_failed;
  std::function<void(double lost_seconds)> on_write_resumed;
  // Test seam: handed to both files (WavWriter::fail_writes_for_test).
  std::shared_ptr<const std::atomic<int>> write_fault_for_test;
};

// The float sample as the 16-bit file stores it: clamped to [-1, 1], times
// 32767, truncated toward zero.
inline std::int16_t save_sample_to_i16(float clamped) { return static_cast<std::int16_t>(clamped * 32767.0f); }

// Blocking: creates `dir`, writes the status file (incomplete), creates both
// WAV files, writes every block received until every sender is gone
// (empty blocks are skipped), finalises both files and writes the status
// file again (complete, unless audio was lost: by the channels, as
// `options.lost` says, or here). A failed write is retried as described
// above; when the disk still refuses the backlog at the end, the backlog is
// lost and the headers are made to announce what the files hold. Failing
// to create the folder or the files, or to finish them, ends the run with
// that error; what was written stays.
Result<SavedAudio> save_audio_to_wav(const std::filesystem::path& dir, Receiver<AudioBlock> save_mixed,
                                     const SaveAudioOptions& options = {});

// The session task: runs save_audio_to_wav on the blocking pool; on
// success logs the totals and emits "recording-audio-ready" with the
// recording id (a dictation snippet, id "snippet_...", that lost audio also
// sets `save_failed`); on an error (or an exception) logs "Failed to save
// audio: {}" and sets `save_failed`.
Task<void> run_audio_save_task(RecorderApp app, std::filesystem::path dir, Receiver<AudioBlock> save_mixed,
                               std::string recording_id, std::shared_ptr<std::atomic<bool>> save_failed,
                               SaveAudioOptions options = {});

}  // namespace ql::audio
