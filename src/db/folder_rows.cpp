/*
 * Reads or detaches the recordings of one folder, running its statements on a borrowed connection
 * through Database::run. Listing then takes a second step that adds the tags to the decoded rows,
 * and a failure in either step fails the whole call.
 */
#include "db/folder_rows.hpp"

#include "db/recording_queries.hpp"

namespace ql::db {

Task<Result<std::vector<Recording>>> list_folder_recordings(const Database& db, std::string folder_id) {
  Clock& clock = db.clock();
  auto rows = co_await db.run([folder_id = std::move(folder_id), &clock](Connection& c) -> Result<std::vector<Recording>> {
    auto st = QL_TRY(c.prepare("SELECT * FROM recordings WHERE folder_id = ?1 ORDER BY created_at DESC"));
    st.bind(1, folder_id);
    std::vector<Recording> out;
    while (QL_TRY(st.step())) out.push_back(QL_TRY(decode_recording_row(st.row(), clock)));
    return out;
  });
  if (!rows) co_return std::unexpected(rows.error());
  if (auto tagged = co_await list_all_recording_tags(db, *rows); !tagged) co_return std::unexpected(tagged.error());
  co_return std::move(*rows);
}

Task<Result<std::int64_t>> detach_folder_recordings(const Database& db, std::string folder_id) {
  co_return co_await db.run([folder_id = std::move(folder_id)](Connection& c) -> Result<std::int64_t> {
    auto st = QL_TRY(c.prepare(
        "UPDATE recordings SET folder_id = NULL, folder_assignment_explicit = 1 WHERE folder_id = ?1"));
    st.bind(1, folder_id);
    QL_TRY(st.step());
    // Read on the same connection right after the UPDATE, before another statement can replace the
    // count; a folder without rows gives 0.
    return c.changes();
  });
}

}  // namespace ql::db
