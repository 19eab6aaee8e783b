// Takes a stopped recording from its database row to its final audio files. The finalising
// coroutine waits for the row's end time and resolves the folder, then either deletes the audio,
// announces it as it is, or encodes the WAV and announces the result. Encoding and file removal
// run on the blocking pool, so the coroutine is suspended meanwhile. When it encodes, the order is
// fixed: write the M4A, point the row at it, remove the WAVs, emit the event. A failure before the
// row is updated therefore leaves the WAVs in place.
#define QL_LOG_TARGET "quillory_recorder_lib::post_processing"
#include "post_processing/audio_finalisation.hpp"

#include <exception>
#include <system_error>
#include <vector>

#include "audio_encoder/encoder.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "db/recording_queries.hpp"
#include "platform/media_codec.hpp"
#include "post_processing/post_processing.hpp"
#include "recording_core/recording_events.hpp"
#include "recordings/media_purge.hpp"
#include "recordings/recording_folders.hpp"
#include "recordings/storage_preferences.hpp"

namespace ql::post_processing {

namespace fs = std::filesystem;

namespace {

// Without a converter in the services, each call builds a new one on FFmpeg. Shared ownership lets
// a blocking job hold the converter by itself.
std::shared_ptr<const audio_encoder::AudioConverter> converter_of(const PostProcessingServices& services) {
  if (services.converter) return services.converter;
  return std::make_shared<audio_encoder::AudioConverter>(platform::make_ffmpeg_media_codecs());
}

bool is_compressed_audio_path(std::string_view path) {
  // The size check comes first because size() - 4 would wrap around for a shorter path. "talk.M4A"
  // ends in ".M4A" and matches; "m4a" has three characters and does not.
  return path.size() >= 4 && text::equals_ignore_ascii_case(path.substr(path.size() - 4), ".m4a");
}

void emit_audio_ready(EventBus& events, const std::string& recording_id) {
  (void)events.emit(kAudioReadyEvent, EventBus::Payload(recording_id));
}

// The row's stop metadata, waited for; none (after its warning) when the
// row cannot be loaded, is gone, or never got it in time.
Task<std::optional<db::Recording>> load_stopped_row(Clock& clock, const db::Database& database,
                                                    const std::string& recording_id) {
  // Fixed once, so slow database reads count towards the wait too.
  const Instant deadline = clock.now() + kStopMetadataWait;
  for (;;) {
    auto loaded = co_await db::get_recording(database, recording_id);
    if (!loaded) {
      QL_WARN(kPostProcessingTag, "cannot finalize audio for {}; failed to load recording: {}", recording_id,
              loaded.error().message);
      co_return std::nullopt;
    }
    if (!*loaded) {
      QL_WARN(kPostProcessingTag, "cannot finalize audio for {}; recording not found", recording_id);
      co_return std::nullopt;
    }
    // Tested before the deadline, so the row is read at least once and an end time found by the
    // last read still counts.
    if ((*loaded)->record_end) co_return std::move(**loaded);
    if (clock.now() >= deadline) {
      QL_WARN(kPostProcessingTag, "stop metadata for {} not recorded after {}s; keeping audio files", recording_id,
              std::chrono::duration_cast<std::chrono::seconds>(kStopMetadataWait).count());
      co_return std::nullopt;
    }
    co_await sleep_for(clock, kStopMetadataPoll);
  }
}

}  // namespace

// The coroutine keeps references to services and database across its suspensions, so both must
// outlive the task; the id is its own copy.
Task<void> finalize_recording_audio(const PostProcessingServices& services, const db::Database& database,
                                    std::string recording_id) {
  Runtime& runtime = services.app.runtime;
  EventBus& events = services.app.events;
  auto row = co_await load_stopped_row(runtime.clock(), database, recording_id);
  if (!row) co_return;

  auto dir = recordings::resolve_recording_dir({row->id, row->storage_dir, row->audio_path});
  if (!dir) {
    QL_WARN(kPostProcessingTag, "cannot finalize audio for {}; failed to resolve recording dir: {}", recording_id,
            dir.error().message);
    co_return;
  }
  const fs::path directory = *dir;

  if (!row->audio_path) {
    // The user keeps no audio.
    co_await run_blocking(runtime, [&settings = services.app.settings, recording_id, directory] {
      delete_recording_audio_files(settings, recording_id, directory);
    });
    // No ready event here, since no audio is left to announce.
    co_return;
  }

  const bool compressed = is_compressed_audio_path(*row->audio_path);
  // A row that already names an M4A may still have WAVs beside it, for instance when an earlier
  // clean-up failed. Doing this before the preferences are read clears them even if compression
  // has since been switched off.
  if (compressed) co_await cleanup_float_wav(services, directory);

  auto preferences = recordings::load_storage_preferences(services.app.settings);
  // Preferences that cannot be loaded count as compression off, which leaves the WAV untouched.
  if (!preferences || !preferences->compress_local_audio) {
    QL_INFO(kPostProcessingTag, "audio ready for {} without compression", recording_id);
    emit_audio_ready(events, recording_id);
    co_return;
  }
  if (compressed) {
    QL_INFO(kPostProcessingTag, "audio already compressed for {}", recording_id);
    emit_audio_ready(events, recording_id);
    co_return;
  }

  // Always the folder's own mixed WAV, whatever file the row names.
  const fs::path source = directory / kMixedWavName;
  const fs::path destination = directory / kCompressedAudioName;
  auto converter = converter_of(services);
  // Only a starting value: both the try and the catch below assign the real outcome.
  Result<fs::path> encoded = fail("");
  try {
    encoded = co_await run_blocking(
        runtime, [converter, source, destination] { return converter->encode_wav_to_m4a(source, destination); });
  } catch (...) {
    // Turned into an ordinary error, so an exception from the pool or the encoder takes the same
    // path as a failed encode and the ready event still goes out.
    encoded = fail(fmt::format("Audio compression was interrupted: {}",
                               exception_text(std::current_exception(), "unknown error")));
  }
  if (!encoded) {
    QL_WARN(kPostProcessingTag, "failed to compress audio for {}: {}", recording_id, encoded.error().message);
    emit_audio_ready(events, recording_id);  // the WAV stays the recording's audio
    co_return;
  }

  // Read again because encoding takes time and the whole record is written back: saving the copy
  // from before would undo changes made meanwhile, such as a new title.
  auto reloaded = co_await db::get_recording(database, recording_id);
  if (!reloaded || !*reloaded) co_return;
  db::Recording updated = std::move(**reloaded);
  updated.audio_path = text::utf8_lossy(encoded->string());
  // Copied now because updated is moved away in the next statement and the log line still needs
  // the path.
  const std::string m4a_text = *updated.audio_path;
  if (auto written = co_await db::update_recording(database, std::move(updated)); !written) {
    QL_WARN(kPostProcessingTag, "failed to update compressed audio path for {}: {}", recording_id,
            written.error().message);
    co_return;
  }

  // Only after the row names the M4A. Removing the WAV earlier would, if the update failed, leave
  // the row naming a deleted file.
  co_await cleanup_float_wav(services, directory);
  QL_INFO(kPostProcessingTag, "compressed audio for {}: {}", recording_id, m4a_text);
  emit_audio_ready(events, recording_id);
}

Task<void> cleanup_float_wav(const PostProcessingServices& services, fs::path directory) {
  Runtime& runtime = services.app.runtime;
  auto converter = converter_of(services);
  const fs::path wav = directory / kMixedWavName;
  Result<void> removed = {};
  try {
    removed = co_await run_blocking(runtime, [converter, wav] { return converter->remove_wav_after_m4a(wav); });
  } catch (...) {
    removed = fail(exception_text(std::current_exception(), "unknown error"));
  }
  if (!removed) {
    QL_WARN(kPostProcessingTag, "kept original WAV after compression: {}", removed.error().message);
    // The float WAV stays as long as the mixed WAV could not be removed.
    co_return;
  }
  const fs::path float_wav = directory / kFloatWavName;
  std::error_code ec;
  try {
    ec = co_await run_blocking(runtime, [float_wav] {
      std::error_code e;
      fs::remove(float_wav, e);
      return e;
    });
  } catch (...) {
    QL_WARN(kPostProcessingTag, "float WAV cleanup will retry: {}",
            exception_text(std::current_exception(), "unknown error"));
    co_return;
  }
  // A float WAV that is already gone is the wanted state, so it gives no warning.
  if (ec && ec != std::errc::no_such_file_or_directory)
    QL_WARN(kPostProcessingTag, "float WAV cleanup will retry: {}", ec.message());
}

void delete_recording_audio_files(SettingsStores& settings, std::string_view recording_id, const fs::path& directory) {
  // Only the recording's own folder below a root the program keeps
  // recordings under: a row pointing elsewhere (a folder the user chose to
  // share, a stale path) must not lose that folder's audio.
  const auto roots = recordings::deletable_storage_roots(settings);
  // The plan serves only as a permission check: Kind::folder lets the function go on, but the
  // folder itself is not removed.
  const auto plan = recordings::plan_recording_files_deletion(roots, directory, recording_id);
  if (plan.kind == recordings::RecordingFilesDeletion::Kind::nothing) {
    QL_WARN(kPostProcessingTag, "cannot clean audio for {}; failed to read {}: {}", recording_id, directory.string(),
            "the folder cannot be read");
    return;
  }
  if (plan.kind != recordings::RecordingFilesDeletion::Kind::folder) {
    QL_WARN(kPostProcessingTag, "cannot clean audio for {}; {} is not the recording's own folder", recording_id,
            directory.string());
    return;
  }

  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  if (ec) {
    QL_WARN(kPostProcessingTag, "cannot clean audio for {}; failed to read {}: {}", recording_id, directory.string(),
            ec.message());
    return;
  }
  // Collected first and deleted afterwards, because whether a directory iterator notices files
  // removed during the walk is unspecified.
  std::vector<fs::path> audio;
  // A read error midway ends the listing; the files found up to then are still deleted.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code status_ec;
    // Does not follow links, so a link is judged as itself, and fs::remove below takes the link
    // and not its target. A real folder is skipped even when it is named "old.wav".
    const auto status = it->symlink_status(status_ec);
    if (status_ec || fs::is_directory(status)) continue;
    if (recordings::is_audio_media_path(it->path())) audio.push_back(it->path());
  }
  for (const auto& file : audio) {
    std::error_code remove_ec;
    // fs::remove returns false without an error when the file has vanished since the listing; that
    // case is passed over without a log line.
    if (fs::remove(file, remove_ec) && !remove_ec)
      QL_INFO(kPostProcessingTag, "deleted audio file: {}", file.string());
    else if (remove_ec)
      QL_WARN(kPostProcessingTag, "failed to delete audio file {}: {}", file.string(), remove_ec.message());
  }
}

void emit_post_processing_toast(const RecorderApp& app, std::string_view level, std::string_view title,
                                std::optional<std::string_view> description) {
  auto emitted = recording_core::emit_recorder_toast(app, level, title, description);
  if (!emitted) QL_WARN(kPostProcessingTag, "failed to emit recorder-toast: {}", emitted.error().message);
}

}  // namespace ql::post_processing
