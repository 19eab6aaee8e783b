// The background rebuild of the full-text table racing writers on the pool:
// inserts, updates and deletes of recordings land between (and wait behind)
// the rebuild's batches, and the table swapped in holds exactly one entry
// per recording, equal to the recording's texts.

#include <atomic>
#include <map>
#include <string>

#include "db/database.hpp"
#include "db/fts_rebuild.hpp"
#include "db/schema.hpp"
#include "stress_support.hpp"
#include "support/temp_dir.hpp"

namespace ql::stress {
namespace {

class FtsRebuildStress : public StressTest {
 protected:
  test::TempDir dir;
};

TEST_F(FtsRebuildStress, WritersDuringTheRebuildAreAllReflectedInTheSwappedTable) {
  {
    auto c = db::Connection::open(dir.path() / db::kDatabaseFileName, {});
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->execute_script(db::kSchemaScript));
    ASSERT_TRUE(c->execute_script("DROP TABLE recordings_fts; CREATE VIRTUAL TABLE recordings_fts USING "
                                  "fts5(id UNINDEXED, title, notes, transcript); BEGIN;"));
    for (int i = 0; i < 200; ++i) {
      auto insert = c->prepare("INSERT INTO recordings (id, title, transcript) VALUES (?1, ?2, ?3)");
      insert->bind_all("r" + std::to_string(i), "title " + std::to_string(i % 17), "words of entry " + std::to_string(i));
      ASSERT_TRUE(insert->execute());
    }
    ASSERT_TRUE(c->execute_script("COMMIT"));
  }
  auto opened = rt.block_on(db::open_database_in(rt, dir.path()), kHangLimit);
  ASSERT_TRUE(opened) << opened.error().message;
  db::Database db = std::move(*opened);

  db::FtsRebuildOptions options;
  options.max_batch_entries = 4;
  options.pause = 200us;
  auto rebuild = spawn(rt.executor(), db::run_fts_prefix_rebuild(db, options));

  std::atomic<bool> done{false};
  auto writer = [&db, &done](int seed) -> Task<void> {
    std::minstd_rand random(static_cast<unsigned>(seed));
    for (int round = 0; !done.load() && round < 1000; ++round) {
      const int n = std::uniform_int_distribution<int>(0, 229)(random);
      const int op = std::uniform_int_distribution<int>(0, 2)(random);
      const std::string id = "r" + std::to_string(n);
      const std::string text = "changed " + std::to_string(seed) + " " + std::to_string(round);
      auto change = [op, id, text](db::Connection& c) -> Result<std::int64_t> {
        const char* sql = op == 0   ? "INSERT OR IGNORE INTO recordings (id, title) VALUES (?1, ?2)"
                          : op == 1 ? "UPDATE recordings SET transcript = ?2 WHERE id = ?1"
                                    : "DELETE FROM recordings WHERE id = ?1 AND ?2 IS NOT NULL";
        auto st = QL_TRY(c.prepare(sql));
        st.bind_all(id, text);
        return st.execute();
      };
      auto changed = co_await db.run(std::move(change));
      EXPECT_TRUE(changed) << (changed ? "" : changed.error().message);
    }
  };
  std::vector<JoinHandle<void>> writers;
  for (int w = 0; w < 3; ++w) writers.push_back(spawn(rt.executor(), writer(w + 1)));
  rt.block_on(rebuild.join(), std::chrono::minutes(5));
  done = true;
  for (auto& w : writers) rt.block_on(w.join(), kHangLimit);

  auto check = [](db::Connection& c) -> Result<std::string> {
    auto table = QL_TRY(c.prepare("SELECT sql FROM sqlite_master WHERE name = 'recordings_fts'"));
    if (QL_TRY(table.query_all()).at(0).text("sql").value_or("").find("prefix=") == std::string::npos)
      return std::string("the table was not swapped");
    QL_TRY(c.execute_script("INSERT INTO recordings_fts(recordings_fts) VALUES ('integrity-check')"));
    auto diff = QL_TRY(c.prepare(
        "SELECT count(*) AS n FROM (SELECT id, title, notes, transcript FROM recordings EXCEPT SELECT id, title, "
        "notes, transcript FROM recordings_fts) UNION ALL SELECT count(*) FROM (SELECT id, title, notes, "
        "transcript FROM recordings_fts EXCEPT SELECT id, title, notes, transcript FROM recordings) UNION ALL "
        "SELECT (SELECT count(*) FROM recordings_fts) - (SELECT count(*) FROM recordings)"));
    std::string out;
    for (const auto& row : QL_TRY(diff.query_all())) out += std::to_string(row.integer("n").value_or(-1)) + " ";
    return out;
  };
  auto outcome = rt.block_on(db.run(std::move(check)), kHangLimit);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(*outcome, "0 0 0 ");
}

}  // namespace
}  // namespace ql::stress
