#define QL_LOG_TARGET "quillory_recorder_lib::post_processing"
#include "post_processing/periodic_audio_cleanup.hpp"

#include <filesystem>

#include "core/logger.hpp"
#include "db/sqlite.hpp"
#include "post_processing/audio_finalisation.hpp"
#include "post_processing/post_processing.hpp"
#include "recordings/recording_folders.hpp"

namespace ql::post_processing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAudioCleanupTag = "[audio-cleanup]";

constexpr const char* kRecordingBatchSql =
    "SELECT * FROM recordings WHERE id > ? AND record_end IS NOT NULL AND lower(audio_path) LIKE '%.m4a' ORDER BY id "
    "LIMIT 64";
constexpr const char* kEligibleUploadsSql =
    "SELECT q.workspace_id, q.environment, q.upload_id FROM audio_upload_cleanup q WHERE q.created_at < "
    "datetime('now', '-1 day') AND NOT EXISTS (SELECT 1 FROM cloud_recording_links l WHERE "
    "l.workspace_id=q.workspace_id AND l.environment=q.environment AND l.recording_upload_id=q.upload_id AND "
    "(l.sync_status != 'synced' OR l.local_copy_disposition IN ('pending', 'deleting'))) ORDER BY q.created_at "
    "LIMIT 64";
constexpr const char* kDeleteUploadSql =
    "DELETE FROM audio_upload_cleanup WHERE workspace_id=? AND environment=? AND upload_id=?";

bool exists_quietly(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !ec;
}

Task<void> scan_compressed_recordings(const PostProcessingServices& services, AudioCleanupParts& parts) {
  std::string cursor;
  for (;;) {
    auto batch = co_await parts.read_batch(cursor);
    if (!batch) {
      QL_WARN(kAudioCleanupTag, "recording scan failed: {}", batch.error().message);
      co_return;
    }
    if (batch->rows_read == 0) co_return;
    cursor = batch->next_cursor;
    for (const auto& recording : batch->recordings) {
      auto dir = recordings::resolve_recording_dir({recording.id, recording.storage_dir, recording.audio_path});
      if (!dir) continue;
      const bool leftover = co_await run_blocking(services.app.runtime, [d = *dir] {
        return exists_quietly(d / kMixedWavName) || exists_quietly(d / kFloatWavName);
      });
      if (leftover) co_await cleanup_float_wav(services, *dir);
    }
    co_await sleep_for(services.clock(), kCleanupBatchPause);
  }
}

Task<Result<std::vector<QueuedUploadCleanup>>> eligible_uploads(const db::Database& database) {
  co_return co_await database.run([](db::Connection& c) -> Result<std::vector<QueuedUploadCleanup>> {
    QL_TRY(c.execute_script(kUploadCleanupTableSql));
    auto st = QL_TRY(c.prepare(kEligibleUploadsSql));
    auto rows = QL_TRY(st.query_all());
    std::vector<QueuedUploadCleanup> out;
    for (const auto& row : rows)
      out.push_back({row.text("workspace_id").value_or(""), row.text("environment").value_or(""),
                     row.text("upload_id").value_or("")});
    return out;
  });
}

Task<Result<void>> remove_queue_row(const db::Database& database, QueuedUploadCleanup upload) {
  co_return co_await database.run([upload = std::move(upload)](db::Connection& c) -> Result<void> {
    auto st = QL_TRY(c.prepare(kDeleteUploadSql));
    st.bind_all(upload.workspace_id, upload.environment, upload.upload_id);
    QL_TRY(st.execute());
    return {};
  });
}

// Stops at its first error; the rows not reached wait for the next pass.
Task<Result<void>> clean_up_uploads(Runtime& runtime, const db::Database& database, AudioCleanupParts& parts) {
  auto uploads = co_await eligible_uploads(database);
  if (!uploads) co_return std::unexpected(uploads.error());
  for (auto& upload : *uploads) {
    Result<bool> gone = false;
    try {
      gone = co_await run_blocking(runtime, [discard = parts.discard_upload_staging, upload] { return discard(upload); });
    } catch (const std::exception& e) {
      co_return fail(e.what());
    }
    if (!gone || !*gone) continue;  // retried on a later pass
    if (auto removed = co_await remove_queue_row(database, upload); !removed)
      co_return std::unexpected(removed.error());
  }
  co_return Result<void>{};
}

}  // namespace

Task<Result<CompressedRecordingBatch>> read_compressed_recordings_after(const db::Database& database,
                                                                        std::string cursor) {
  Clock& clock = database.clock();
  co_return co_await database.run(
      [cursor = std::move(cursor), &clock](db::Connection& c) -> Result<CompressedRecordingBatch> {
        auto st = QL_TRY(c.prepare(kRecordingBatchSql));
        st.bind(1, cursor);
        auto rows = QL_TRY(st.query_all());
        CompressedRecordingBatch batch;
        batch.rows_read = rows.size();
        for (const auto& row : rows) {
          if (auto id = row.text("id")) batch.next_cursor = *id;
          if (auto decoded = db::decode_recording_row(row, clock)) batch.recordings.push_back(std::move(*decoded));
        }
        return batch;
      });
}

DiscardUploadStaging discard_upload_staging(std::shared_ptr<recording_core::UploadRecoveryStore> store) {
  return [store = std::move(store)](const QueuedUploadCleanup& upload) -> Result<bool> {
    // A fault of the wiring: the row waits rather than being forgotten.
    if (!store) return fail("no upload recovery store is wired");
    return recording_core::verify_upload_recovery_cleared(
        *store, recording_core::UploadRecoveryKey{upload.environment, upload.workspace_id, upload.upload_id});
  };
}

AudioCleanupParts audio_cleanup_parts(const PostProcessingServices& services,
                                      std::shared_ptr<const db::Database> database) {
  AudioCleanupParts parts;
  parts.read_batch = [database](std::string cursor) {
    return read_compressed_recordings_after(*database, std::move(cursor));
  };
  parts.discard_upload_staging = discard_upload_staging(services.upload_recovery);
  return parts;
}

Task<void> run_audio_cleanup_pass(const PostProcessingServices& services, const db::Database& database,
                                  AudioCleanupParts parts) {
  co_await scan_compressed_recordings(services, parts);
  auto cleaned = parts.clean_up_uploads ? co_await parts.clean_up_uploads()
                                        : co_await clean_up_uploads(services.app.runtime, database, parts);
  if (!cleaned) QL_WARN(kAudioCleanupTag, "upload cleanup failed: {}", cleaned.error().message);
}

Task<void> periodic_audio_cleanup(PostProcessingServices services) {
  auto factory = [services](std::shared_ptr<const db::Database> database) {
    return audio_cleanup_parts(services, std::move(database));
  };
  co_await periodic_audio_cleanup(services, std::move(factory));
}

Task<void> periodic_audio_cleanup(PostProcessingServices services, AudioCleanupPartsFactory parts) {
  Clock& clock = services.clock();
  co_await sleep_for(clock, kFirstCleanupDelay);
  for (;;) {
    auto database = services.database->get();
    if (!database) co_return;
    co_await run_audio_cleanup_pass(services, *database, parts(database));
    co_await sleep_for(clock, kCleanupPassInterval);
  }
}

}  // namespace ql::post_processing
