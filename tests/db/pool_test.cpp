/*
 * Runs the connection pool on a manual runtime whose clock moves when a test calls advance, so
 * limits of seconds or minutes are checked to the millisecond without real waiting. The pool's
 * connection factory counts its calls, and that count tells a reused connection from a newly
 * opened one. The later tests leave the pool's own interface: they check the settings and the
 * rollback a query sees through DbTest, what init_database does when it can and cannot open, and
 * the rule that picks the database folder.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "core/settings_store.hpp"
#include "db/pool.hpp"
#include "db_fixture.hpp"
#include "support/real_app.hpp"

namespace ql::db {
namespace {

using namespace std::chrono_literals;

class PoolTest : public ::testing::Test {
 protected:
  std::unique_ptr<Runtime> rt = Runtime::manual();
  ql::test::TempDir dir;
  // Goes up before open_connection runs, so a failed open would count too.
  std::atomic<int> opens{0};

  // The factory keeps a pointer to the fixture and its own copy of the connect options, so the
  // pool must not outlive the test object. An empty tester stands for no test at all.
  std::shared_ptr<ConnectionPool> make_pool(PoolOptions options = {}, ConnectionPool::Tester tester = {}) {
    ConnectOptions connect;
    connect.file = dir.path() / "pool.db";
    return ConnectionPool::create(
        *rt,
        [this, connect] {
          ++opens;
          return open_connection(connect);
        },
        options, std::move(tester));
  }

  // For acquisitions that should succeed; tests that expect an error await the pool's acquire
  // themselves and look at the result.
  PooledConnection acquire(ConnectionPool& pool) {
    auto c = rt->block_on(pool.acquire());
    EXPECT_TRUE(c) << (c ? "" : c.error().message);
    return std::move(*c);
  }
};

TEST_F(PoolTest, WaitersAreServedInArrivalOrder) {
  auto pool = make_pool({.max_connections = 1});
  // Holds the only connection the pool may open, which forces the three tasks below to queue.
  auto holder = acquire(*pool);
  std::vector<int> order;
  std::vector<JoinHandle<void>> waiters;
  for (int i = 0; i < 3; ++i) {
    // The index is captured by value because the loop has moved on when a task resumes. The
    // connection dies with the task body, which hands it back and lets the next waiter proceed.
    waiters.push_back(spawn(rt->executor(), [&, i]() -> Task<void> {
      auto c = co_await pool->acquire();
      EXPECT_TRUE(c);
      order.push_back(i);
    }));
  }
  // Lets every task reach its acquire; before this the waiting count could not be relied on.
  rt->run_until_idle();
  EXPECT_EQ(pool->stats().waiting, 3u);
  holder.release();
  for (auto& w : waiters) rt->block_on(w.join());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  // One connection passed from the holder through all three waiters, so nothing was opened after
  // the first.
  EXPECT_EQ(opens.load(), 1);
}

TEST_F(PoolTest, AcquireGivesUpAfterThirtySecondsWhenAllSixAreLent) {
  auto pool = make_pool();
  std::vector<PooledConnection> held;
  for (int i = 0; i < 6; ++i) held.push_back(acquire(*pool));
  EXPECT_EQ(pool->stats().size, 6u);

  // Two layers are tested apart: the optional tells whether the acquire has ended, the Result
  // inside it whether it got a connection.
  std::optional<Result<PooledConnection>> got;
  spawn_detached(rt->executor(), [&]() -> Task<void> { got.emplace(co_await pool->acquire()); }, "waiter");
  // 29.999 s must leave the waiter pending; the one millisecond that follows completes the thirty
  // seconds and ends the wait with the time-out error.
  rt->advance(30s - 1ms);
  EXPECT_FALSE(got.has_value());
  rt->advance(1ms);
  ASSERT_TRUE(got.has_value());
  ASSERT_FALSE(*got);
  EXPECT_EQ(got->error().message, kPoolTimedOut);
  // A waiter that gives up must also leave the queue, or it would still be counted here.
  EXPECT_EQ(pool->stats().waiting, 0u);
}

TEST_F(PoolTest, TimedOutWaiterDoesNotBlockTheOneBehindIt) {
  auto pool = make_pool({.max_connections = 1});
  auto holder = acquire(*pool);
  std::optional<Result<PooledConnection>> first, second;
  spawn_detached(rt->executor(), [&]() -> Task<void> {
    first.emplace(co_await pool->acquire_until(rt->clock().now() + 1s));
  }, "first");
  // Puts the first task in the queue before the second one is spawned, which fixes their order.
  rt->run_until_idle();
  auto second_task = spawn(rt->executor(), [&]() -> Task<void> { second.emplace(co_await pool->acquire()); });
  rt->advance(1s);
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(*first);
  // The first waiter has given up by now, so the freed connection has to pass over it and reach
  // the second.
  holder.release();
  rt->block_on(second_task.join());
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(*second);
}

TEST_F(PoolTest, IdleConnectionsAboveTheMinimumCloseAfterTenMinutes) {
  auto pool = make_pool();
  {
    // All three are held at once, since acquiring them one after another would reuse a single
    // connection. The end of the block returns them together, so their idle time starts at the
    // same moment.
    auto a = acquire(*pool);
    auto b = acquire(*pool);
    auto c = acquire(*pool);
  }
  EXPECT_EQ(pool->stats().size, 3u);
  EXPECT_EQ(pool->stats().idle, 3u);
  rt->advance(600s - 1ms);
  EXPECT_EQ(pool->stats().size, 3u);
  rt->advance(1ms);
  // Two of the three idle connections close at exactly 600 s; one stays because the default
  // options keep a minimum of one.
  EXPECT_EQ(pool->stats().size, 1u);
  EXPECT_EQ(pool->stats().idle, 1u);
}

TEST_F(PoolTest, ConnectionPastItsLifetimeIsReplacedInsteadOfReused) {
  auto pool = make_pool();
  sqlite3* first = nullptr;
  {
    auto c = acquire(*pool);
    first = c->handle();
  }
  // Longer than the ten-minute idle limit, yet the connection survives as the pool's minimum. One
  // second short of 1800 s it is still handed out again.
  rt->advance(1799s);
  {
    auto c = acquire(*pool);
    EXPECT_EQ(c->handle(), first);
  }
  rt->advance(1s);
  {
    auto c = acquire(*pool);
    // The open count is compared instead of the handle, because a new SQLite handle may be
    // allocated at the address of the closed one.
    EXPECT_EQ(opens.load(), 2);
    EXPECT_EQ(pool->stats().size, 1u);
  }
}

TEST_F(PoolTest, ConnectionThatFailsItsTestIsReplaced) {
  int tests = 0;
  auto pool = make_pool({}, [&tests](Connection&) -> Result<void> {
    if (++tests == 1) return fail("gone");
    return {};
  });
  { auto c = acquire(*pool); }  // opened fresh, not tested
  { auto c = acquire(*pool); }  // idle one fails its test: a new one is opened
  EXPECT_EQ(tests, 1);
  EXPECT_EQ(opens.load(), 2);
  EXPECT_EQ(pool->stats().size, 1u);
}

TEST_F(PoolTest, FailedOpenFreesItsSlot) {
  int attempts = 0;
  // Built without make_pool because this factory has to fail.
  auto pool = ConnectionPool::create(
      *rt, [&]() -> Result<Connection> {
        ++attempts;
        return fail("unable to open database file");
      },
      {.max_connections = 1});
  auto r = rt->block_on(pool->acquire());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "unable to open database file");
  // With room for one connection, a slot kept by the failed open would leave the next acquire
  // waiting; the second attempt counted below shows that it reached the factory again.
  EXPECT_EQ(pool->stats().size, 0u);
  EXPECT_FALSE(rt->block_on(pool->acquire()));
  EXPECT_EQ(attempts, 2);
}

using db::test::DbTest;

TEST_F(DbTest, EveryConnectionGetsTheFixedSettings) {
  auto db = open();
  auto rows = run(db, [](Connection& c) -> Result<std::vector<std::int64_t>> {
    std::vector<std::int64_t> out;
    for (const char* p : {"PRAGMA foreign_keys", "PRAGMA synchronous", "PRAGMA busy_timeout"}) {
      auto st = QL_TRY(c.prepare(p));
      auto r = QL_TRY(st.query_all());
      out.push_back(r.at(0).at(0) == Value(std::int64_t{0}) ? 0 : std::get<std::int64_t>(r.at(0).at(0)));
    }
    auto st = QL_TRY(c.prepare("PRAGMA journal_mode"));
    auto r = QL_TRY(st.query_all());
    out.push_back(std::get<std::string>(r.at(0).at(0)) == "wal" ? 1 : 0);
    return out;
  });
  ASSERT_TRUE(rows);
  // foreign keys on, synchronous NORMAL (1), 15 s busy time-out, WAL.
  EXPECT_EQ(*rows, (std::vector<std::int64_t>{1, 1, 15000, 1}));
}

TEST_F(DbTest, TransactionLeftOpenIsRolledBackBeforeTheConnectionIsReused) {
  auto db = open();
  ASSERT_TRUE(run(db, [](Connection& c) {
    return c.execute_script("BEGIN; INSERT INTO tags(id, name) VALUES ('t1', 'left open');");
  }));
  EXPECT_TRUE(query(db, "SELECT * FROM tags").empty());
  exec(db, "INSERT INTO tags(id, name) VALUES ('t2', 'written')");
  EXPECT_EQ(query(db, "SELECT * FROM tags").size(), 1u);
}

TEST_F(DbTest, OpeningFailsWhenTheFolderCannotBeCreated) {
  { std::ofstream(dir.path() / "taken") << "x"; }
  // A plain file stands where the parent folder should be, so no folder can be created below it.
  auto r = rt->block_on(open_database_in(*rt, dir.path() / "taken" / "db"));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("failed to create database folder"), std::string::npos);
}

TEST(InitDatabaseTest, LogsTheFailureAndContinuesWithoutADatabase) {
  ql::test::RealApp real;
  // Creates only the parent, leaving the application folder's own path free for the file written
  // next.
  std::filesystem::create_directories(real.home.data_home());
  { std::ofstream(real.home.app_data()) << "a file where the folder belongs"; }
  // Taken before the call so that only lines logged from here on are read.
  const auto mark = db::test::log_mark();
  EXPECT_EQ(init_database(*real.runtime, real.settings), nullptr);
  auto lines = db::test::log_lines_since(mark);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("Failed to initialize database: failed to create database folder"), std::string::npos)
      << lines.back();
}

TEST(InitDatabaseTest, OpensInTheApplicationDataFolder) {
  ql::test::RealApp real;
  auto db = init_database(*real.runtime, real.settings);
  ASSERT_NE(db, nullptr);
  EXPECT_TRUE(std::filesystem::exists(real.home.app_data() / "recordings.db"));
}

// The start-up opening assigns old recordings to the library folders of the
// stored storage preferences.
TEST(InitDatabaseTest, AssignsOldRecordingsToTheStoredFolders) {
  ql::test::RealApp real;
  const auto& home = real.home;
  auto& rt = real.runtime;
  // The project's folder name is "work", and the recording below is stored in library/work/abc.
  // Its directory therefore lies in that project's folder, which is what should yield p-work.
  const auto root = home.root() / "library";
  {
    auto store = SettingsStore::open(home.app_data() / "settings.json").value();
    store->set("recordings_storage_root", root.string());
    store->set("recording_projects",
               nlohmann::json::array({{{"id", "p-work"}, {"name", "Work"}, {"description", ""}, {"folderName", "work"}}}));
    ASSERT_TRUE(store->save());
  }
  {
    auto db = rt->block_on(open_database_in(*rt, home.app_data()));
    ASSERT_TRUE(db) << db.error().message;
    const auto dir = (root / "work" / "abc").string();
    auto done = rt->block_on(db->run([dir](Connection& c) -> Result<void> {
      // The row is written without a folder_id after this opening has finished, so the value read
      // at the end must come from init_database.
      auto st = QL_TRY(c.prepare("INSERT INTO recordings (id, title, storage_dir) VALUES ('abc', 't', ?1)"));
      st.bind(1, dir);
      QL_TRY(st.execute());
      return {};
    }));
    ASSERT_TRUE(done) << done.error().message;
  }
  auto db = init_database(*real.runtime, real.settings);
  ASSERT_NE(db, nullptr);
  auto folder = rt->block_on(db->run([](Connection& c) -> Result<std::optional<std::string>> {
    auto st = QL_TRY(c.prepare("SELECT folder_id FROM recordings WHERE id = 'abc'"));
    auto rows = QL_TRY(st.query_all());
    return rows.at(0).text("folder_id");
  }));
  ASSERT_TRUE(folder) << folder.error().message;
  EXPECT_EQ(*folder, "p-work");
}

TEST(DatabaseFolderTest, FollowsTheLocationRule) {
  ql::test::TempDir tmp;
  const auto local = tmp / "local";
  const auto roaming = tmp / "roaming";
  const auto roaming_with_db = tmp / "roaming2";
  // This roaming folder holds an empty recordings.db while the other has none; the contrast shows
  // that the file's presence counts, not its content.
  std::filesystem::create_directories(roaming_with_db / "quillory-recorder");
  { std::ofstream(roaming_with_db / "quillory-recorder" / "recordings.db") << ""; }
  const auto shell = tmp / "shell";

  struct Case {
    std::string identifier;
    KnownFolders folders;
    std::filesystem::path expected;
  };
  // The identifier's case matters. In lower case the local folder wins even over a roaming
  // database, then comes the roaming folder if it holds one, then the shell folder. With a capital
  // Q the shell folder goes first, and without it the identifier is appended to the roaming path.
  // With no known folder the result is relative to the current directory.
  const std::vector<Case> cases = {
      {"com.quillory.recorder", {local, roaming_with_db, shell}, local / "com.quillory.recorder"},
      {"com.quillory.recorder", {std::nullopt, roaming_with_db, shell}, roaming_with_db / "quillory-recorder"},
      {"com.quillory.recorder", {std::nullopt, roaming, shell}, shell},
      {"com.Quillory.recorder", {local, roaming_with_db, shell}, shell},
      {"com.Quillory.recorder", {std::nullopt, roaming_with_db, std::nullopt}, roaming_with_db / "com.Quillory.recorder"},
      {"other.app", {std::nullopt, std::nullopt, std::nullopt}, std::filesystem::path(".") / "other.app"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(database_folder_for(c.identifier, c.folders), c.expected) << c.identifier;
  }
}

}  // namespace
}  // namespace ql::db
