#define QL_LOG_TARGET "quillory_recorder_lib::audio::fsm"
#include "audio/audio_save.hpp"

#include <deque>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include "core/nlohmann.hpp"

#include "audio/sample_math.hpp"
#include "audio/wav_file.hpp"
#include "core/fs_util.hpp"
#include "core/logger.hpp"

namespace ql::audio {

std::string capture_audio_status_json(const CaptureAudioStatus& status) {
  nlohmann::ordered_json j;
  j["complete"] = status.complete;
  j["samples"] = status.samples;
  j["nonzero_samples"] = status.nonzero_samples;
  return j.dump();
}

namespace {

Result<void> write_capture_status(const std::filesystem::path& dir, const CaptureAudioStatus& status) {
  return write_file_atomically(dir / kCaptureAudioStatusFile, capture_audio_status_json(status));
}

Result<void> save_leading_silence(WavWriter& f32, WavWriter& i16, std::uint64_t samples) {
  if (samples == 0) return {};
  if (auto r = f32.skip_zero_bytes_for_test(samples * 4); !r) return r;
  return i16.skip_zero_bytes_for_test(samples * 2);
}

double seconds_of(std::uint64_t samples) { return static_cast<double>(samples) / kSaveSampleRate; }

// One run of the save task: the two files and the audio not written yet.
//
// Blocks wait in a backlog until both files took them; each file has its
// own place in the backlog, since a write may fail in one file after the
// other took the same samples. A stretch of lost audio waits there as a
// count of silent samples.
class SaveRun {
 public:
  SaveRun(WavWriter f32, WavWriter i16, const SaveAudioOptions& options)
      : f32_(std::move(f32)), i16_(std::move(i16)), options_(options) {}

  void start_at(std::uint64_t samples) {
    saved_.samples = samples;
    offered_ = samples;
  }

  // Takes one block from the mixer. While writes work, it is written at
  // once; while the disk refuses them, it waits (or, past the bound, is
  // lost) and writing is tried again every kSaveRetryEveryBlocks blocks.
  Result<void> accept(AudioBlock block) {
    const std::uint64_t n = block.size();
    offered_ += n;
    if (waiting_samples_ + n <= kSaveBacklogLimitSamples) {
      backlog_.push_back({std::move(block), 0});
      waiting_samples_ += n;
    } else {
      lose(n);
    }
    if (stalled_ && ++blocks_since_try_ < kSaveRetryEveryBlocks) return {};
    blocks_since_try_ = 0;
    return drain();
  }

  // Every sender is gone: one last try, then both files are finished. A
  // backlog the disk still refuses is lost; the headers then announce what
  // the files hold.
  Result<SavedAudio> finish(const std::filesystem::path& dir) {
    QL_TRY(drain());
    if (!stalled_) {
      auto finished = f32_->finalize();
      if (finished) finished = i16_->finalize();
      if (finished) return saved_;
      note_stall(finished.error().message);
    }
    // What the disk never took is lost: the files end where their bytes
    // end. Stretches already lost (silence in the backlog) are counted.
    const std::uint64_t unwritten_silence = silence_after(i16_cursor_);
    f32_.reset();  // closed without finishing: the headers are completed from the files
    i16_.reset();
    QL_TRY(WavWriter::complete_header(dir / kMixedAudioF32File));
    const auto on_disk = QL_TRY(WavWriter::complete_header(dir / kMixedAudioFile)).samples;
    const std::uint64_t missing = offered_ - std::min(offered_, on_disk);
    lose_for_good(missing - std::min(missing, unwritten_silence));
    saved_.samples = on_disk;
    QL_WARN("[SAVE]", "The disk still refuses the recording's audio ({}); {:.1f} s of it were lost", *stalled_,
            seconds_of(saved_.lost_samples));
    return saved_;
  }

 private:
  struct Waiting {
    AudioBlock samples;
    std::uint64_t silence = 0;  // lost samples, written as silence
    std::uint64_t size() const { return samples.empty() ? silence : samples.size(); }
  };
  struct Cursor {
    std::size_t item = 0;     // the first backlog item this file has not fully taken
    std::size_t offset = 0;   // samples of it already taken
  };

  // The lost samples waiting in the backlog from `cursor` on.
  std::uint64_t silence_after(const Cursor& cursor) const {
    std::uint64_t n = 0;
    for (std::size_t i = cursor.item; i < backlog_.size(); ++i)
      if (backlog_[i].samples.empty()) n += backlog_[i].silence - (i == cursor.item ? cursor.offset : 0);
    return n;
  }

  // The stretch lost past the backlog's bound: silence at its place.
  void lose(std::uint64_t samples) {
    if (backlog_.empty() || backlog_.back().silence == 0) backlog_.push_back({{}, 0});
    backlog_.back().silence += samples;
    waiting_samples_ += samples;
    lost_since_stall_ += samples;
    lose_for_good(samples);
  }
  void lose_for_good(std::uint64_t samples) {
    if (samples == 0) return;
    saved_.lost_samples += samples;
    if (options_.report) options_.report->add_lost_samples(samples);
  }

  // Writes what one file has not taken yet; stops at the first failure.
  template <class Put>
  Result<void> write_through(Cursor& cursor, Put put) {
    for (; cursor.item < backlog_.size(); ++cursor.item, cursor.offset = 0) {
      const Waiting& w = backlog_[cursor.item];
      for (; cursor.offset < w.size(); ++cursor.offset)
        QL_TRY(put(w.samples.empty() ? 0.0f : clamp_unit(w.samples[cursor.offset])));
    }
    return {};
  }

  Result<void> write_backlog() {
    QL_TRY(write_through(f32_cursor_, [this](float c) { return f32_->write_f32(c); }));
    return write_through(i16_cursor_, [this](float c) -> Result<void> {
      const std::int16_t v = save_sample_to_i16(c);
      QL_TRY(i16_->write_i16(v));
      ++saved_.samples;
      if (v != 0) ++saved_.nonzero_samples;
      return {};
    });
  }

  // Items both files took leave the backlog; every 32nd block flushes.
  Result<void> retire_taken() {
    while (!backlog_.empty() && f32_cursor_.item > 0 && i16_cursor_.item > 0) {
      const std::uint64_t n = backlog_.front().size();
      if (!backlog_.front().samples.empty()) {
        ++saved_.blocks;
        if (saved_.blocks % kSaveFlushEveryBlocks == 0) flush_due_ = true;
      }
      backlog_.pop_front();
      waiting_samples_ -= n;
      --f32_cursor_.item;
      --i16_cursor_.item;
    }
    if (flush_due_) {
      QL_TRY(f32_->flush());
      QL_TRY(i16_->flush());
      flush_due_ = false;
    }
    return {};
  }

  // The first failed write after writes worked is told at once.
  void note_stall(std::string error) {
    if (stalled_) return;
    stalled_ = std::move(error);
    lost_since_stall_ = 0;
    QL_ERROR("[SAVE]", "Cannot write the recording's audio: {}; keeping up to {} s in memory and trying again",
             *stalled_, kSaveBacklogLimitSamples / kSaveSampleRate);
    if (options_.report) options_.report->note_failed_write(*stalled_);
    if (options_.on_write_failed) options_.on_write_failed(*stalled_, seconds_of(saved_.samples));
  }

  Result<void> drain() {
    auto written = write_backlog();
    if (written) written = retire_taken();
    if (!written) {
      note_stall(written.error().message);
      return {};
    }
    if (stalled_) {
      QL_INFO("[SAVE]", "Writing the recording's audio works again; {:.1f} s were lost", seconds_of(lost_since_stall_));
      stalled_.reset();
      if (options_.on_write_resumed) options_.on_write_resumed(seconds_of(lost_since_stall_));
    }
    return {};
  }

  std::optional<WavWriter> f32_;
  std::optional<WavWriter> i16_;
  const SaveAudioOptions& options_;
  std::uint64_t offered_ = 0;  // samples of the time line so far, lost ones included
  std::deque<Waiting> backlog_;
  std::uint64_t waiting_samples_ = 0;
  Cursor f32_cursor_;
  Cursor i16_cursor_;
  bool flush_due_ = false;
  std::optional<std::string> stalled_;  // the failed write's error while the disk refuses
  std::uint64_t blocks_since_try_ = 0;
  std::uint64_t lost_since_stall_ = 0;
  SavedAudio saved_;
};

}  // namespace

std::optional<std::string> audio_loss_cause(const AudioSaveReport* report, const AudioPipelineDrops* drops) {
  if (report && report->lost_samples() > 0) {
    return fmt::format("{:.1f} s of the recording's audio could not be saved ({})", seconds_of(report->lost_samples()),
                       report->first_error().value_or("the disk refused it"));
  }
  if (drops && drops->saved_audio_lost()) {
    return fmt::format("Part of the recording's audio was lost while recording ({} microphone, {} system audio and {} "
                       "mixed blocks dropped)",
                       drops->mic_samples, drops->speaker_samples, drops->mixed_output);
  }
  return std::nullopt;
}

Result<SavedAudio> save_audio_to_wav(const std::filesystem::path& dir, Receiver<AudioBlock> save_mixed,
                                     const SaveAudioOptions& options) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(fmt::format("cannot create {}: {}", dir.string(), ec.message()));
  QL_TRY(write_capture_status(dir, {}));

  auto f32 = QL_TRY(WavWriter::create(dir / kMixedAudioF32File, {kSaveSampleRate, 1, WavSampleFormat::Float32}));
  auto i16 = QL_TRY(WavWriter::create(dir / kMixedAudioFile, {kSaveSampleRate, 1, WavSampleFormat::Pcm16}));
  if (options.write_fault_for_test) {
    f32.fail_writes_for_test(options.write_fault_for_test);
    i16.fail_writes_for_test(options.write_fault_for_test);
  }
  QL_INFO("[SAVE]", "Opened WAV outputs for writing");
  QL_TRY(save_leading_silence(f32, i16, options.leading_silence_samples));

  SaveRun run(std::move(f32), std::move(i16), options);
  run.start_at(options.leading_silence_samples);
  for (;;) {
    auto block = save_mixed.recv_blocking();
    if (!block) break;  // every sender is gone: the mixer has ended
    for (; block; block = save_mixed.try_recv()) {
      if (!block->empty()) QL_TRY(run.accept(std::move(*block)));
    }
    if (block.error() == RecvError::Disconnected) break;
    std::this_thread::sleep_for(kSaveWakePeriod);
  }
  const SavedAudio saved = QL_TRY(run.finish(dir));

  // The mixer has ended (its senders are gone), so its account of lost
  // blocks is final.
  const bool channels_whole = !options.lost || !options.lost->saved_audio_lost();
  if (!channels_whole)
    QL_WARN("[SAVE]", "Audio was lost during capture (mic={} spk={} save={}); the capture stays marked incomplete",
            options.lost->mic_samples, options.lost->speaker_samples, options.lost->mixed_output);
  const bool whole = channels_whole && saved.lost_samples == 0;
  if (auto written = write_capture_status(dir, {whole, saved.samples, saved.nonzero_samples}); !written) {
    // The files are finished; only the status could not follow (the disk
    // that refused the audio may refuse it too).
    if (whole) return std::unexpected(written.error());
    QL_WARN("[SAVE]", "Cannot update {}: {}", kCaptureAudioStatusFile, written.error().message);
  }
  return saved;
}

Task<void> run_audio_save_task(RecorderApp app, std::filesystem::path dir, Receiver<AudioBlock> save_mixed,
                               std::string recording_id, std::shared_ptr<std::atomic<bool>> save_failed,
                               SaveAudioOptions options) {
  const auto report = options.report;
  auto job = [dir = std::move(dir), rx = std::move(save_mixed), options = std::move(options)]() mutable
      -> Result<SavedAudio> { return save_audio_to_wav(dir, std::move(rx), options); };
  Result<SavedAudio> result = fail("");
  try {
    result = co_await run_blocking(app.runtime, std::move(job));
  } catch (const std::exception& e) {
    result = fail(fmt::format("save_audio_to_wav blocking task panicked: {}", e.what()));
  }
  if (!result) {
    QL_ERROR("", "Failed to save audio: {}", result.error().message);
    if (save_failed) save_failed->store(true, std::memory_order_release);
    co_return;
  }
  QL_INFO("", "Saved recording audio (samples: {}, frames: {})", result->samples, result->blocks);
  if (report) report->note_saved_samples(result->samples);
  if (result->lost_samples > 0) {
    QL_WARN("", "The recording's audio misses {:.1f} s that could not be saved", seconds_of(result->lost_samples));
    // A dictation snippet is one short clip: one that misses audio is not
    // transcribed as if whole (a recording's finaliser reads the report).
    if (save_failed && recording_id.starts_with("snippet_")) save_failed->store(true, std::memory_order_release);
  }
  (void)app.events.emit(kRecordingAudioReadyEvent, nlohmann::ordered_json(recording_id));
}

}  // namespace ql::audio
