#pragma once
// The background task that finishes audio clean-up left over by earlier
// post-processing runs and discards the staged audio of finished uploads.
// Each pass walks every compressed recording (64 rows at a time, ordered by
// id) and removes its WAVs once its M4A is safe (cleanup_float_wav), then
// works through the queue table "audio_upload_cleanup". It never deletes a
// row of `recordings` or a recording's M4A, and tells the user nothing;
// failures are logged under "[audio-cleanup]".

#include <functional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/cloud_link_queries.hpp"
#include "db/database.hpp"
#include "db/recording.hpp"
#include "post_processing/post_processing_services.hpp"
#include "recording_core/upload_recovery_cleanup.hpp"

namespace ql::post_processing {

inline constexpr Duration kFirstCleanupDelay = std::chrono::seconds(30);
inline constexpr Duration kCleanupBatchPause = std::chrono::milliseconds(100);
inline constexpr Duration kCleanupPassInterval = std::chrono::seconds(300);
inline constexpr std::size_t kCleanupBatchRows = 64;

// The queue's table, as its writer (the upload flow) creates it.
using db::kUploadCleanupTableSql;

// The next batch of compressed recordings (stop metadata set, audio path
// ending in ".m4a" in any case) whose id sorts after `cursor`, at most
// kCleanupBatchRows, ordered by id. Rows that do not decode are left out
// but still move `next_cursor`.
struct CompressedRecordingBatch {
  std::vector<db::Recording> recordings;
  std::string next_cursor;  // the last id read; empty when nothing was read
  std::size_t rows_read = 0;
};
Task<Result<CompressedRecordingBatch>> read_compressed_recordings_after(const db::Database& database,
                                                                        std::string cursor);

// One upload whose staged audio waits to be discarded.
struct QueuedUploadCleanup {
  std::string workspace_id;
  std::string environment;
  std::string upload_id;
};

// Clears an upload's recovery record and its staged audio; blocking. True
// when the recovery record is gone, false when it is still there; an error
// text leaves the queue row for a later pass.
using DiscardUploadStaging = std::function<Result<bool>(const QueuedUploadCleanup& upload)>;

// The discard over the upload flow's recovery store: clear the upload's
// credential and its three payload files, then prove none of them is left
// (recording_core::verify_upload_recovery_cleared).
DiscardUploadStaging discard_upload_staging(std::shared_ptr<recording_core::UploadRecoveryStore> store);

// What a pass uses; tests wrap the parts.
struct AudioCleanupParts {
  std::function<Task<Result<CompressedRecordingBatch>>(std::string cursor)> read_batch;
  DiscardUploadStaging discard_upload_staging;
  // The upload clean-up in place of the queue table's (when set).
  std::function<Task<Result<void>>()> clean_up_uploads;
};
AudioCleanupParts audio_cleanup_parts(const PostProcessingServices& services,
                                      std::shared_ptr<const db::Database> database);
using AudioCleanupPartsFactory = std::function<AudioCleanupParts(std::shared_ptr<const db::Database> database)>;

// One pass: the recording scan to its end (or its first query error), then
// the upload clean-up (at most 64 eligible queue rows, oldest first: a day
// old, their upload neither unfinished nor verified with its local copy's
// decision still waiting, whose Delete asks the session again).
Task<void> run_audio_cleanup_pass(const PostProcessingServices& services, const db::Database& database,
                                  AudioCleanupParts parts);

// The task: first pass kFirstCleanupDelay after it starts, each further one
// kCleanupPassInterval after the previous pass ended; ends when the record's
// database slot is empty. Runs until cancelled.
Task<void> periodic_audio_cleanup(PostProcessingServices services);
// The same with the parts of each pass made by `parts`.
Task<void> periodic_audio_cleanup(PostProcessingServices services, AudioCleanupPartsFactory parts);

}  // namespace ql::post_processing
