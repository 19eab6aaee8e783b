/*
 * Small edits of one recording, each a single UPDATE keyed by id and run on a connection through
 * db.run. They share edits_update; only renaming looks at the count of changed rows, so the other
 * edits succeed even when no recording has the id.
 */
#include "db/recording_edits.hpp"

#include <utility>

namespace ql::db {

namespace {

// Runs one UPDATE of recording `id` (?1) with `value` as ?2 when given;
// gives the rows changed.
Task<Result<std::int64_t>> edits_update(const Database& db, const char* sql, std::string id,
                                        std::optional<std::string> value = std::nullopt) {
  // The closure owns id and value but keeps only the pointer to sql, so callers pass string
  // literals.
  auto work = [sql, id = std::move(id), value = std::move(value)](Connection& c) -> Result<std::int64_t> {
    auto st = QL_TRY(c.prepare(sql));
    st.bind(1, id);
    if (value) st.bind(2, *value);
    return st.execute();
  };
  co_return co_await db.run(std::move(work));
}

// Drops the count but still passes on a database error.
Task<Result<void>> edits_update_ignoring_count(const Database& db, const char* sql, std::string id,
                                               std::optional<std::string> value = std::nullopt) {
  auto changed = co_await edits_update(db, sql, std::move(id), std::move(value));
  if (!changed) co_return std::unexpected(changed.error());
  co_return Result<void>{};
}

}  // namespace

// False means no row has this id; SQLite counts matched rows, so setting the title it already has
// still gives true.
Task<Result<bool>> rename_recording(const Database& db, std::string id, std::string title) {
  auto changed = co_await edits_update(db, "UPDATE recordings SET title = ?2 WHERE id = ?1", std::move(id),
                                       std::move(title));
  if (!changed) co_return std::unexpected(changed.error());
  co_return *changed > 0;
}

Task<Result<void>> set_recording_notes(const Database& db, std::string id, std::string notes) {
  return edits_update_ignoring_count(db, "UPDATE recordings SET notes = ?2 WHERE id = ?1", std::move(id),
                                     std::move(notes));
}

Task<Result<void>> unarchive_recording(const Database& db, std::string id) {
  return edits_update_ignoring_count(db, "UPDATE recordings SET is_archived = 0, archived_at = NULL WHERE id = ?1",
                                     std::move(id));
}

// Flipping inside the statement needs no earlier read, so two toggles in a row cannot both act on
// the same old value.
Task<Result<void>> toggle_favorite(const Database& db, std::string id) {
  return edits_update_ignoring_count(db, "UPDATE recordings SET is_favorite = NOT is_favorite WHERE id = ?1",
                                     std::move(id));
}

}  // namespace ql::db
