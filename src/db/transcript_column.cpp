/*
 * Writes transcript text to the recordings table as work handed to the database's run(). One
 * writer reads the stored value and lets the caller's predicate decide, inside a write
 * transaction, whether to replace it; the other overwrites the transcript and its provider details
 * in a single unconditional UPDATE.
 */
#include "db/transcript_column.hpp"

#include "db/transaction.hpp"

namespace ql::db {

Task<Result<bool>> set_recording_transcript_if(const Database& db, std::string id, std::string text,
                                               std::function<bool(const std::optional<std::string>&)> replaces) {
  auto work = [id = std::move(id), text = std::move(text), replaces = std::move(replaces)](Connection& c) {
    return in_write_transaction(c, [&](Connection& tx) -> Result<bool> {
      auto read = QL_TRY(tx.prepare("SELECT transcript FROM recordings WHERE id = ?1"));
      read.bind(1, id);
      auto rows = QL_TRY(read.query_all());
      if (rows.empty()) return false;
      const std::optional<std::string> stored = rows.front().text("transcript");
      // The predicate runs while the write lock is held, so it should be quick and must not write
      // through another connection. A false is a success value here, so the transaction still
      // commits, with nothing changed.
      if (!replaces(stored)) return false;
      auto write = QL_TRY(tx.prepare("UPDATE recordings SET transcript = ?2 WHERE id = ?1"));
      write.bind(1, id).bind(2, text);
      QL_TRY(write.execute());
      return true;
    });
  };
  co_return co_await db.run(std::move(work));
}

Task<Result<std::int64_t>> replace_retranscribed_transcript(const Database& db, std::string id, std::string text,
                                                            std::string provider, std::optional<std::string> model,
                                                            std::string diarization_mode) {
  auto work = [id = std::move(id), text = std::move(text), provider = std::move(provider), model = std::move(model),
               mode = std::move(diarization_mode)](Connection& c) -> Result<std::int64_t> {
    auto write = QL_TRY(
        c.prepare("UPDATE recordings SET transcript = ?2, transcription_provider = ?3, transcription_model = ?4, "
                  "diarization_mode = ?5, diarization_model = NULL WHERE id = ?1"));
    // ?4 waits for the branch below because it may be NULL; binding goes by index, so the order of
    // the calls does not matter.
    write.bind(1, id).bind(2, text).bind(3, provider).bind(5, mode);
    if (model)
      write.bind(4, *model);
    else
      write.bind(4, std::nullopt);
    return write.execute();
  };
  co_return co_await db.run(std::move(work));
}

}  // namespace ql::db
