#include "db/local_copy_disposition.hpp"

#include "db/cloud_link_queries.hpp"
#include "db/recording.hpp"
#include "db/recording_queries.hpp"
#include "db/sqlite.hpp"
#include "db/transaction.hpp"

namespace ql::db {

namespace {

// The link guard: a synced direct upload of part 0 with the confirmed cloud
// id; each statement adds its condition on local_copy_disposition.
#define QL_LINK_GUARD                 \
  "WHERE local_recording_id = ?1 "    \
  "AND workspace_id = ?2 "            \
  "AND environment = ?3 "             \
  "AND part_number = 0 "              \
  "AND source = 'upload' "            \
  "AND sync_status = 'synced' "       \
  "AND cloud_recording_id = ?4 "

const char* const kClaimPendingLink =
    "UPDATE cloud_recording_links "
    "SET updated_at = updated_at " QL_LINK_GUARD "AND local_copy_disposition = 'pending'";

const char* const kMarkDeleting =
    "UPDATE cloud_recording_links "
    "SET local_copy_disposition = 'deleting', "
    "updated_at = CURRENT_TIMESTAMP " QL_LINK_GUARD "AND local_copy_disposition = 'pending'";

const char* const kMarkDeleted =
    "UPDATE cloud_recording_links "
    "SET local_copy_disposition = 'deleted', "
    "updated_at = CURRENT_TIMESTAMP " QL_LINK_GUARD "AND local_copy_disposition = 'deleting'";

const char* const kMarkKept =
    "UPDATE cloud_recording_links "
    "SET local_copy_disposition = 'kept', "
    "updated_at = CURRENT_TIMESTAMP " QL_LINK_GUARD "AND local_copy_disposition = 'pending'";

#undef QL_LINK_GUARD

Result<std::int64_t> run_link_statement(Connection& c, const char* sql, const LocalCopyTarget& t) {
  auto st = QL_TRY(c.prepare(sql));
  st.bind_all(t.local_recording_id, t.workspace_id, t.environment, t.cloud_recording_id);
  return st.execute();
}

recordings::MediaPurgeRequest purge_request(const Recording& r, const LocalCopyTarget& t) {
  recordings::MediaPurgeRequest request;
  request.storage_root = t.storage_root;
  request.recording_folder = recording_dir_in_base(r, t.storage_root);
  request.recording_id = t.local_recording_id;
  if (r.audio_path) request.audio_path = std::filesystem::path(*r.audio_path);
  if (r.video_path) request.video_path = std::filesystem::path(*r.video_path);
  return request;
}

Result<Recording> read_recording_in_transaction(Connection& c, const Clock& clock, const LocalCopyTarget& t) {
  std::optional<Row> row;
  {
    auto st = QL_TRY(c.prepare("SELECT * FROM recordings WHERE id = ?1"));
    st.bind(1, t.local_recording_id);
    if (QL_TRY(st.step())) row = st.row();
  }
  if (!row) return fail(kLocalRecordingMetadataNotFound);
  return decode_recording_row(*row, clock);
}

// The deleting step's body, inside its transaction. False: nothing matched.
Result<bool> decide_deleting(Connection& c, const Clock& clock, const LocalCopyTarget& t) {
  if (QL_TRY(run_link_statement(c, kClaimPendingLink, t)) == 0) return false;

  const Recording recording = QL_TRY(read_recording_in_transaction(c, clock, t));
  if (!recording.record_end) return fail(kLocalRecordingStillFinalizing);

  // The media check runs while this transaction holds the write lock, so
  // the row read, the files seen and the update below share one state.
  if (!QL_TRY(recordings::verify_local_media_purge(purge_request(recording, t)))) {
    return fail(kLocalMediaIncomplete);
  }
  return QL_TRY(run_link_statement(c, kMarkDeleting, t)) == 1;
}

// The keep step's body, inside its transaction. False: nothing matched.
Result<bool> decide_kept(Connection& c, const Clock& clock, const LocalCopyTarget& t) {
  if (QL_TRY(run_link_statement(c, kClaimPendingLink, t)) == 0) return false;
  const Recording recording = QL_TRY(read_recording_in_transaction(c, clock, t));
  if (!QL_TRY(recordings::verify_local_media_purge(purge_request(recording, t)))) {
    return fail(kLocalMediaNoLongerComplete);
  }
  return QL_TRY(run_link_statement(c, kMarkKept, t)) == 1;
}

// Runs `decide` in a write transaction that commits only when it answers
// true: a refusal or a lost race leaves everything as it was.
template <class Decide>
Task<Result<bool>> decide_in_transaction(const Database& db, LocalCopyTarget target, Decide decide) {
  Clock& clock = db.clock();
  auto work = [t = std::move(target), &clock, decide](Connection& c) -> Result<bool> {
    QL_TRY(begin_immediate(c));
    auto decided = decide(c, clock, t);
    if (!decided || !*decided) {
      if (auto undone = rollback(c); !undone && decided) return std::unexpected(undone.error());
      return decided;
    }
    if (auto done = commit(c); !done) {
      (void)rollback(c);
      return std::unexpected(done.error());
    }
    return true;
  };
  co_return co_await db.run(std::move(work));
}

}  // namespace

Task<Result<bool>> mark_link_local_copy_deleting(const Database& db, LocalCopyTarget target) {
  return decide_in_transaction(db, std::move(target), &decide_deleting);
}

Task<Result<bool>> mark_link_local_copy_kept(const Database& db, LocalCopyTarget target) {
  return decide_in_transaction(db, std::move(target), &decide_kept);
}

Task<Result<bool>> mark_link_local_copy_deleted(const Database& db, LocalCopyTarget target) {
  LocalMediaPurger purge = recordings::purge_local_media;
  co_return co_await mark_link_local_copy_deleted(db, std::move(target), std::move(purge));
}

// g++ 12 pairs the coroutine frame's aligned allocation with the wrong
// deallocation when it inlines this frame and warns; Asio's frame allocator
// frees what it allocated, so the warning is a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
Task<Result<bool>> mark_link_local_copy_deleted(const Database& db, LocalCopyTarget target, LocalMediaPurger purge) {
  LinkKey key{target.local_recording_id, target.workspace_id, target.environment};
  auto link = co_await get_upload_link(db, std::move(key));
  if (!link) co_return std::unexpected(link.error());
  if (!*link) co_return fail(kVerifiedUploadLinkNotFound);
  const CloudRecordingLink& l = **link;
  if (l.sync_status != "synced" || l.cloud_recording_id != target.cloud_recording_id ||
      l.local_copy_disposition != std::optional<std::string>("deleting")) {
    co_return false;
  }

  std::string id = target.local_recording_id;
  auto recording = co_await get_recording(db, std::move(id));
  if (!recording) co_return std::unexpected(recording.error());
  if (!*recording) co_return fail(kLocalRecordingMetadataNotFound);

  auto request = purge_request(**recording, target);
  auto purge_files = [purge = std::move(purge), request = std::move(request)] {
    return purge(request);
  };
  auto purged = co_await run_blocking(db.pool().runtime(), std::move(purge_files));
  if (!purged) co_return std::unexpected(purged.error());

  auto work = [t = std::move(target)](Connection& c) -> Result<bool> {
    return in_write_transaction(c, [&](Connection& tx) -> Result<bool> {
      auto st = QL_TRY(tx.prepare("UPDATE recordings SET audio_path = NULL, video_path = NULL WHERE id = ?1"));
      st.bind(1, t.local_recording_id);
      QL_TRY(st.execute());
      // Committed whatever this finds, so the cleared paths and the new
      // disposition take effect together.
      return QL_TRY(run_link_statement(tx, kMarkDeleted, t)) == 1;
    });
  };
  co_return co_await db.run(std::move(work));
}
#pragma GCC diagnostic pop

}  // namespace ql::db
