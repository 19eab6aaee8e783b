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
      if (!replaces(stored)) return false;
      auto write = QL_TRY(tx.prepare("UPDATE recordings SET transcript = ?2 WHERE id = ?1"));
      write.bind(1, id).bind(2, text);
      QL_TRY(write.execute());
      return true;
    });
  };
  co_return co_await db.run(std::move(work));
}

}  // namespace ql::db
