#define QL_LOG_TARGET "quillory_recorder_lib::audio::fsm"
#include "audio/audio_save.hpp"

#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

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

}  // namespace

Result<SavedAudio> save_audio_to_wav(const std::filesystem::path& dir, Receiver<AudioBlock> save_mixed,
                                     const SaveAudioOptions& options) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(fmt::format("cannot create {}: {}", dir.string(), ec.message()));
  QL_TRY(write_capture_status(dir, {}));

  auto f32 = QL_TRY(WavWriter::create(dir / kMixedAudioF32File, {kSaveSampleRate, 1, WavSampleFormat::Float32}));
  auto i16 = QL_TRY(WavWriter::create(dir / kMixedAudioFile, {kSaveSampleRate, 1, WavSampleFormat::Pcm16}));
  QL_INFO("[SAVE]", "Opened WAV outputs for writing");

  SavedAudio saved;
  QL_TRY(save_leading_silence(f32, i16, options.leading_silence_samples));
  saved.samples = options.leading_silence_samples;

  for (;;) {
    auto block = save_mixed.recv_blocking();
    if (!block) break;  // every sender is gone: the mixer has ended
    if (block->empty()) continue;
    for (float x : *block) {
      const float c = clamp_unit(x);
      QL_TRY(f32.write_f32(c));
      const std::int16_t v = save_sample_to_i16(c);
      QL_TRY(i16.write_i16(v));
      ++saved.samples;
      if (v != 0) ++saved.nonzero_samples;
    }
    ++saved.blocks;
    if (saved.blocks % kSaveFlushEveryBlocks == 0) {
      QL_TRY(f32.flush());
      QL_TRY(i16.flush());
    }
  }

  QL_TRY(f32.finalize());
  QL_TRY(i16.finalize());
  // The mixer has ended (its senders are gone), so its account of lost
  // blocks is final.
  const bool whole = !options.lost || !options.lost->saved_audio_lost();
  if (!whole)
    QL_WARN("[SAVE]", "Audio was lost during capture (mic={} spk={} save={}); the capture stays marked incomplete",
            options.lost->mic_samples, options.lost->speaker_samples, options.lost->mixed_output);
  QL_TRY(write_capture_status(dir, {whole, saved.samples, saved.nonzero_samples}));
  return saved;
}

Task<void> run_audio_save_task(RecorderApp app, std::filesystem::path dir, Receiver<AudioBlock> save_mixed,
                               std::string recording_id, std::shared_ptr<std::atomic<bool>> save_failed,
                               SaveAudioOptions options) {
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
  (void)app.events.emit(kRecordingAudioReadyEvent, nlohmann::ordered_json(recording_id));
}

}  // namespace ql::audio
