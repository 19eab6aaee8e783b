// Writes a clip's WAV files on the blocking pool, then brings the database row and the front end
// into line with the result. save_deferred_clip_audio drives it: write_clip_files makes the files,
// set_audio_path links them to the row, and a failure in either becomes a warning outcome on that
// row. The order is files, path, warning, event, so a listener that reloads on the event finds the
// row settled.
#define QL_LOG_TARGET "quillory_recorder_lib::dictation::dictation_capture"
#include "dictation/deferred_clip_audio.hpp"

#include <chrono>
#include <optional>
#include <system_error>

#include "audio/resample.hpp"
#include "core/logger.hpp"
#include "core/nlohmann.hpp"
#include "db/snippet_outcome.hpp"
#include "dictation/snippet_files.hpp"

namespace ql::dictation {

namespace {

Result<void> write_clip_files(const std::filesystem::path& folder, const std::vector<float>& samples,
                              std::uint32_t rate) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  if (rate == kClipFileRate) return write_dictation_clip_wavs(folder, samples);
  // One second captured at 16000 Hz grows from 16000 to about 48000 samples here.
  return write_dictation_clip_wavs(folder, audio::resample_audio(samples, rate, kClipFileRate));
}

Task<Result<void>> set_audio_path(const db::Database& database, std::string id, std::string audio_path) {
  auto work = [id = std::move(id), path = std::move(audio_path)](db::Connection& c) -> Result<void> {
    // The placeholders are numbered, so the id is bound to 1 although it stands last in the
    // statement.
    auto st = QL_TRY(c.prepare("UPDATE recordings SET audio_path = ?2 WHERE id = ?1"));
    st.bind(1, id).bind(2, path);
    QL_TRY(st.execute());
    return {};
  };
  co_return co_await database.run(std::move(work));
}

}  // namespace

Task<void> save_deferred_clip_audio(RecorderApp app, DeferredClipAudio clip) {
  const Instant started = app.runtime.clock().now();
  const std::string id = clip.snippet_id;
  std::optional<const char*> warning;
  std::optional<const char*> warning_code;

  // Starts as a failure, so a path that never assigns a result counts as a failed write.
  Result<void> written = fail("the write did not run");
  try {
    // The samples are moved into the closure to avoid copying a long clip, so clip.samples must
    // not be read after this.
    written = co_await run_blocking(app.runtime,
                                    [folder = clip.folder, samples = std::move(clip.samples), rate = clip.sample_rate] {
                                      return write_clip_files(folder, samples, rate);
                                    });
    if (!written) QL_ERROR("[WarmDictation]", "deferred wav write failed for {}: {}", id, written.error().message);
  } catch (const std::exception& e) {
    QL_ERROR("[WarmDictation]", "deferred wav task failed for {}: {}", id, e.what());
    written = fail(e.what());
  }
  if (!written) {
    warning = kAudioSaveFailedWarning;
    warning_code = "audio_save_failed";
  } else if (clip.row_created && clip.database) {
    if (auto set = co_await set_audio_path(*clip.database, id, clip.audio_path.string()); !set) {
      QL_ERROR("[WarmDictation]", "set audio_path failed for {}: {}", id, set.error().message);
      warning = kAudioPathSaveFailedWarning;
      warning_code = "audio_path_save_failed";
    }
  }

  if (clip.row_created) {
    if (warning && clip.database) {
      db::SnippetOutcome outcome{
          "succeeded_with_warning", "audio", std::string(*warning_code), *warning, clip.backend, false};
      // A warning that cannot be stored is only logged; the event below still goes out.
      if (auto saved = co_await db::save_snippet_outcome(*clip.database, id, std::move(outcome)); !saved)
        QL_WARN("[WarmDictation]", "failed to persist deferred audio warning for {}: {}", id, saved.error().message);
    }
    nlohmann::ordered_json payload;
    payload["recordingId"] = id;
    (void)app.events.emit(kSnippetsUpdatedEvent, payload);
  }
  QL_INFO("[WarmDictation]", "deferred audio persistence finished for {} in {}ms", id,
          std::chrono::duration_cast<std::chrono::milliseconds>(app.runtime.clock().now() - started).count());
}

}  // namespace ql::dictation
