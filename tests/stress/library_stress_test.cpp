// The library's shared pieces under concurrent use: the full-text repair
// racing writers on the pool, and the registry of work running on
// recordings claimed and released from many threads.

#include <atomic>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "db/database.hpp"
#include "db/fts_repair.hpp"
#include "recordings/recording_activity.hpp"
#include "stress_support.hpp"
#include "support/temp_dir.hpp"

namespace ql::stress {
namespace {

class LibraryStress : public StressTest {
 protected:
  test::TempDir dir;
};

// Every repair is one write transaction: a writer's change lands before it
// (and is refilled) or after it (and goes through the restored triggers),
// never in between, so the index always ends equal to the rows.
TEST_F(LibraryStress, RepairsRacingWritersLeaveTheIndexEqualToTheRows) {
  auto opened = rt.block_on(db::open_database_in(rt, dir.path()), kHangLimit);
  ASSERT_TRUE(opened) << opened.error().message;
  db::Database db = std::move(*opened);
  auto seed = [](db::Connection& c) -> Result<void> {
    QL_TRY(c.execute_script("BEGIN"));
    for (int i = 0; i < 120; ++i) {
      auto insert = QL_TRY(c.prepare("INSERT INTO recordings (id, title, transcript) VALUES (?1, ?2, ?3)"));
      insert.bind_all("r" + std::to_string(i), "title " + std::to_string(i % 7), "words " + std::to_string(i));
      QL_TRY(insert.execute());
    }
    return c.execute_script("COMMIT");
  };
  ASSERT_TRUE(rt.block_on(db.run(std::move(seed)), kHangLimit));

  std::atomic<bool> done{false};
  auto writer = [&db, &done](int seed_value) -> Task<void> {
    std::minstd_rand random(static_cast<unsigned>(seed_value));
    for (int round = 0; !done.load() && round < 2000; ++round) {
      const std::string id = "r" + std::to_string(std::uniform_int_distribution<int>(0, 139)(random));
      const int op = std::uniform_int_distribution<int>(0, 2)(random);
      const std::string text = "changed " + std::to_string(seed_value) + " " + std::to_string(round);
      auto change = [op, id, text](db::Connection& c) -> Result<std::int64_t> {
        const char* sql = op == 0   ? "INSERT OR IGNORE INTO recordings (id, title) VALUES (?1, ?2)"
                          : op == 1 ? "UPDATE recordings SET notes = ?2 WHERE id = ?1"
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
  for (int i = 0; i < 6; ++i) {
    auto repaired = rt.block_on(db::repair_fts(db), kHangLimit);
    EXPECT_TRUE(repaired) << (repaired ? "" : repaired.error().message);
  }
  done = true;
  for (auto& w : writers) rt.block_on(w.join(), kHangLimit);

  auto check = [](db::Connection& c) -> Result<std::string> {
    QL_TRY(c.execute_script("INSERT INTO recordings_fts(recordings_fts) VALUES ('integrity-check')"));
    auto diff = QL_TRY(c.prepare(
        "SELECT count(*) AS n FROM (SELECT rowid, id, title, notes, transcript FROM recordings EXCEPT SELECT rowid, "
        "id, title, notes, transcript FROM recordings_fts) UNION ALL SELECT count(*) FROM (SELECT rowid, id, title, "
        "notes, transcript FROM recordings_fts EXCEPT SELECT rowid, id, title, notes, transcript FROM recordings) "
        "UNION ALL SELECT (SELECT count(*) FROM recordings_fts) - (SELECT count(*) FROM recordings)"));
    std::string out;
    for (const auto& row : QL_TRY(diff.query_all())) out += std::to_string(row.integer("n").value_or(-1)) + " ";
    return out;
  };
  auto outcome = rt.block_on(db.run(std::move(check)), kHangLimit);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(*outcome, "0 0 0 ");
}

// Claims taken and released on several threads while others ask: a
// recording counts as busy exactly while one of its claims lives, and the
// registry ends empty.
// Exclusive claims raced for from several threads: at most one holder of
// a recording at any moment, and every attempt either holds it or is told
// what holds it.
TEST_F(LibraryStress, ExclusiveClaimsHaveOneHolderAtATime) {
  auto activity = std::make_shared<recordings::RecordingActivity>();
  std::atomic<int> holders[2] = {0, 0};
  std::atomic<int> wrong{0};
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds * 10; ++round) {
        const int which = (round + t) % 2;
        auto claimed = activity->try_begin("r" + std::to_string(which), recordings::RecordingWork::merge_or_split);
        auto* claim = std::get_if<recordings::RecordingActivity::Claim>(&claimed);
        if (!claim) {
          if (std::get<recordings::RecordingWork>(claimed) != recordings::RecordingWork::merge_or_split) ++wrong;
          continue;
        }
        ++taken;
        if (holders[which].fetch_add(1) != 0) ++wrong;
        std::this_thread::yield();
        holders[which].fetch_sub(1);
        claim->release();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(taken.load(), 0);
  EXPECT_EQ(activity->running("r0"), std::nullopt);
  EXPECT_EQ(activity->running("r1"), std::nullopt);
}

TEST_F(LibraryStress, ActivityClaimsFromManyThreadsBalanceOut) {
  auto activity = std::make_shared<recordings::RecordingActivity>();
  auto held = activity->begin("held", recordings::RecordingWork::upload);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::minstd_rand random(static_cast<unsigned>(t + 1));
      for (int round = 0; round < kRounds * 10; ++round) {
        const std::string id = "r" + std::to_string(std::uniform_int_distribution<int>(0, 3)(random));
        const auto work = static_cast<recordings::RecordingWork>(std::uniform_int_distribution<int>(0, 2)(random));
        auto claim = activity->begin(id, work);
        if (!activity->running(id)) ++wrong;
        auto moved = std::move(claim);
        if (round % 2 == 0) moved.release();
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop.load()) {
      if (activity->running("held") != recordings::RecordingWork::upload) ++wrong;
    }
  });
  for (std::size_t i = 0; i + 1 < threads.size(); ++i) threads[i].join();
  stop = true;
  threads.back().join();
  EXPECT_EQ(wrong.load(), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(activity->running("r" + std::to_string(i)), std::nullopt);
  held.release();
  EXPECT_EQ(activity->running("held"), std::nullopt);
}

}  // namespace
}  // namespace ql::stress
