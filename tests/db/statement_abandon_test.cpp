/*
 * Checks that database work handed to StatementAbandon::run can be given up from another thread at
 * each stage: before it starts, while it waits for a lock and while a statement runs. Two
 * connections share one file: a holds the lock or counts rows, and b does the work that is
 * abandoned. After each stop in mid-work the tests also insert through b again, because giving up
 * must not leave the connection unusable.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "db/statement_abandon.hpp"
#include "support/temp_dir.hpp"

namespace ql::db {
namespace {

// Waits (yielding, bounded by a generous real-time guard) for `ready`.
template <class Pred>
bool eventually(Pred ready) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

class StatementAbandonTest : public ::testing::Test {
 protected:
  // Declared before the connections, so it exists when they open and is removed only after both
  // are closed.
  ql::test::TempDir dir;
  Connection open() {
    auto c = Connection::open(dir.path() / "a.db", {});
    EXPECT_TRUE(c);
    return std::move(*c);
  }
  Connection a = open();
  Connection b = open();

  void SetUp() override {
    ASSERT_TRUE(a.execute_script("PRAGMA journal_mode = WAL; CREATE TABLE t (x)"));
    // Long enough that a wait which ends early must have been ended by the abandon, and a distinct
    // value for the check that run puts it back.
    b.set_busy_timeout(15000);
  }
  std::size_t rows() {
    auto st = a.prepare("SELECT x FROM t");
    return st ? st->query_all().value_or(std::vector<Row>{}).size() : 0;
  }
  static Result<void> insert(Connection& c) { return c.execute_script("INSERT INTO t VALUES (1)"); }
};

TEST_F(StatementAbandonTest, WorkThatHasNotStartedNeverRuns) {
  StatementAbandon abandon;
  abandon.abandon();
  bool ran = false;
  auto out = abandon.run(b, [&](Connection& c) {
    ran = true;
    return insert(c);
  });
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, kStatementAbandoned);
  EXPECT_FALSE(ran);
  EXPECT_EQ(rows(), 0u);
}

TEST_F(StatementAbandonTest, UnabandonedWorkRunsAndRestoresTheBusyTimeout) {
  StatementAbandon abandon;
  ASSERT_TRUE(abandon.run(b, insert));
  EXPECT_EQ(rows(), 1u);
  auto st = b.prepare("PRAGMA busy_timeout");
  ASSERT_TRUE(st && *st->step());
  EXPECT_EQ(st->row().integer("timeout"), 15000);
}

TEST_F(StatementAbandonTest, AWaitForAnotherWritersLockEndsWhenAbandoned) {
  // Takes the write lock at once, so the insert on b has to wait.
  ASSERT_TRUE(a.execute_script("BEGIN IMMEDIATE"));
  StatementAbandon abandon;
  Result<void> out;
  std::thread writer([&] { out = abandon.run(b, insert); });
  // The abandon must come while the writer is already waiting. Any earlier, run could refuse the
  // work unstarted and give the kStatementAbandoned message instead of a lock error.
  ASSERT_TRUE(eventually([&] { return abandon.lock_waits() > 0; }));
  abandon.abandon();
  // The join comes before out is read, because the other thread writes it.
  writer.join();
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().message.find("locked"), std::string::npos) << out.error().message;

  ASSERT_TRUE(a.execute_script("COMMIT"));
  EXPECT_EQ(rows(), 0u);  // it never lands later
  EXPECT_TRUE(insert(b));  // the connection is usable again
  EXPECT_EQ(rows(), 1u);
}

TEST_F(StatementAbandonTest, ARunningStatementIsStoppedAndRolledBack) {
  StatementAbandon abandon;
  Result<void> out;
  std::thread worker([&] {
    out = abandon.run(b, [](Connection& c) {
      // Writes without end until stopped.
      return c.execute_script(
          "INSERT INTO t WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n");
    });
  });
  ASSERT_TRUE(eventually([&] { return abandon.running(); }));
  abandon.abandon();
  worker.join();
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().message.find("interrupt"), std::string::npos) << out.error().message;
  // The insert is a single statement, so stopping it undoes all the rows it had written so far.
  EXPECT_EQ(rows(), 0u);
  EXPECT_TRUE(insert(b));
}

}  // namespace
}  // namespace ql::db
