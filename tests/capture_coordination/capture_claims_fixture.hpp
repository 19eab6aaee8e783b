#pragma once
// The capture cloud fixture with a library of its own on the same manual
// runtime and the capture services over both, for the commands that write
// claim rows and canonical links; and a driver that moves the manual clock
// while a task waits on the database or the fake cloud.

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "capture_coordination/capture_services.hpp"
#include "capture_fixture.hpp"
#include "db/capture_claims.hpp"
#include "db/db_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace ql::capture_coordination::test {

using namespace std::chrono_literals;

class CaptureClaimTest : public CaptureCloudTest {
 protected:
  ::ql::test::TempDir library;
  db::Database db = open_library();
  CaptureServices capture = make_capture_services(cloud.record());
  ::ql::test::LogCapture log;

  db::Database open_library() {
    db::test::seed_library(library.path());
    auto opened = runtime->block_on(db::open_database_in(*runtime, library.path()));
    if (!opened) throw std::runtime_error(opened.error().message);
    return std::move(*opened);
  }
  db::Connection raw_connection() {
    auto c = db::Connection::open(library.path() / db::kDatabaseFileName, {});
    if (!c) throw std::runtime_error(c.error().message);
    return std::move(*c);
  }
  std::vector<db::Row> rows(std::string sql) {
    auto got = runtime->block_on(db.run([sql](db::Connection& c) -> Result<std::vector<db::Row>> {
      auto st = QL_TRY(c.prepare(sql));
      return st.query_all();
    }));
    EXPECT_TRUE(got) << (got ? "" : got.error().message);
    return got ? *got : std::vector<db::Row>{};
  }
  void exec(std::string sql) {
    auto done = runtime->block_on(db.run([sql](db::Connection& c) { return c.execute_script(sql); }));
    ASSERT_TRUE(done) << done.error().message;
  }
  // A claim row of ws-1/production as the resolve leaves it.
  void persist_claim(const std::string& claim_id, const std::string& role = "owner",
                     std::optional<std::string> local_recording_id = "rec-1") {
    db::ClaimScopeResolver scope = [] { return Result<db::ClaimPersistenceScope>(db::ClaimPersistenceScope{"ws-1", "production"}); };
    runtime->block_on(db::create_capture_claim_context(
        scope, db, std::nullopt, std::move(local_recording_id), "{}",
        db::CaptureClaimContextChange{db::CaptureClaimContextChange::Persist{claim_id, role, std::nullopt, std::nullopt, std::nullopt}}));
  }
  std::optional<db::CaptureClaimRow> claim_row(const std::string& claim_id) {
    auto got = runtime->block_on(db::get_capture_claim(db, "ws-1", "production", claim_id));
    EXPECT_TRUE(got) << (got ? "" : got.error().message);
    return got ? *got : std::nullopt;
  }

  // Starts `task`; its result lands in the answer once it ends.
  template <class T>
  std::shared_ptr<std::optional<T>> start(Task<T> task) {
    auto out = std::make_shared<std::optional<T>>();
    spawn_detached(
        runtime->executor(),
        [t = std::move(task), out]() mutable -> Task<void> { out->emplace(co_await std::move(t)); }, "capture test");
    return out;
  }
  // Gives the task real time for its database and network answers, then
  // moves the clock by `step`, until it ended (true) or `limit` of clock
  // time passed. A round ends once the clock has a timer and nothing ran
  // for 10 ms, or nothing ran for 200 ms (no timer: all is done).
  template <class T>
  bool drive_until(const std::shared_ptr<std::optional<T>>& out, Duration limit, Duration step = 50ms) {
    for (Duration spent{}; spent <= limit; spent += step) {
      settle([&] { return out->has_value(); });
      if (*out) return true;
      runtime->advance(step);
    }
    return false;
  }
  template <class Done>
  void settle(Done done) {
    const auto real_limit = std::chrono::steady_clock::now() + 20s;
    int quiet_ms = 0;
    while (!done() && std::chrono::steady_clock::now() < real_limit) {
      quiet_ms = runtime->run_until_idle() > 0 ? 0 : quiet_ms + 1;
      if ((runtime->manual_clock()->pending() > 0 && quiet_ms >= 10) || quiet_ms >= 200) break;
      std::this_thread::sleep_for(1ms);
    }
    runtime->run_until_idle();
  }
  Instant now() const { return runtime->clock().now(); }
};

}  // namespace ql::capture_coordination::test
