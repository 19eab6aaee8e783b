/*
 * Stores a derived recording in one write transaction on a pooled connection: the plain insert,
 * then an update for the columns that insert leaves out, then the tags. An error in one step stops
 * the later ones.
 */
#include "db/recording_lineage.hpp"

#include <fmt/format.h>

#include "db/recording_queries.hpp"
#include "db/transaction.hpp"

namespace ql::db {

Task<Result<void>> insert_derived_recording(const Database& db, Recording recording) {
  auto work = [r = std::move(recording)](Connection& c) -> Result<void> {
    return in_write_transaction(c, [&r](Connection& tx) -> Result<void> {
      if (!QL_TRY(conn::insert_new_recording_row(tx, r))) return fail(fmt::format("Recording {} already exists", r.id));
      auto st = QL_TRY(tx.prepare(
          "UPDATE recordings SET merged_from_ids = ?2, split_from_id = ?3, transcription_provider = ?4, "
          "transcription_model = ?5, diarization_mode = ?6, diarization_model = ?7, cloud_capture_mode = ?8 "
          "WHERE id = ?1"));
      st.bind_all(r.id, r.merged_from_ids, r.split_from_id, r.transcription_provider, r.transcription_model,
                  r.diarization_mode, r.diarization_model, r.cloud_capture_mode);
      QL_TRY(st.execute());
      // replace_recording_tags, not set_recording_tags: the latter opens a transaction of its own
      // and must not run inside this one.
      return conn::replace_recording_tags(tx, r.id, r.tags);
    });
  };
  co_return co_await db.run(std::move(work));
}

}  // namespace ql::db
