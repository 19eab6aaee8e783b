/*
 * Gives the backend tests one object that holds a running application, a scripted cloud and an
 * open database, along with helpers to fill and inspect them. The constructor selects the
 * workspace and opens the library, after which a test adds recordings and links and runs the code
 * under test as tasks. Those tasks advance only while the runtime is driven, either by the pump in
 * run() or by block_on(). Links are written and read for the same workspace that the constructor
 * selects, so "org-1" has to agree in both places.
 */
#pragma once
// The recording backend's tests: a manual-runtime app, the loopback fake
// cloud (its REST resources and Hasura scripted per test), the cloud
// services record signed in with a token the fake issued, the workspace
// "org-1" selected, and a real library database whose recordings keep
// their folders in the test's home.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "core/nlohmann.hpp"
#include "db/cloud_link_queries.hpp"
#include "db/database.hpp"
#include "db/db_fixture.hpp"
#include "db/recording_queries.hpp"
#include "db/sqlite.hpp"
#include "support/cloud_services.hpp"
#include "support/pump.hpp"
#include "support/real_app.hpp"
#include "support/signed_in.hpp"

namespace ql::dazize_desktop::test {

class RecordingBackendTest : public ::testing::Test, public ql::test::RealApp, public ql::test::ManualRuntimePump {
 protected:
  RecordingBackendTest() {
    // pump_until() drives the runtime named here, so this must be set before the first call to
    // run().
    pumped_runtime = runtime.get();
    ql::test::select_workspace(app, "org-1");
    const auto folder = home.root() / "library";
    // The folder has to be seeded before the database in it is opened on the next line.
    db::test::seed_library(folder);
    auto opened = runtime->block_on(db::open_database_in(*runtime, folder));
    EXPECT_TRUE(opened) << opened.error().message;
    database = std::make_shared<db::Database>(std::move(*opened));
  }
  // A destructor's body runs before the members are destroyed, so the runtime has stopped by the
  // time the database, the cloud services and the fake cloud go away.
  ~RecordingBackendTest() override { runtime->stop(); }

  // Runs a task to its end and returns its result. The task is spawned on the runtime's executor
  // and pumped until it has finished, so the join afterwards merely collects the value.
  template <class T>
  T run(Task<T> task) {
    auto handle = spawn<T>(runtime->executor(), std::move(task));
    EXPECT_TRUE(pump_until([&] { return handle.is_finished(); }));
    return runtime->block_on(handle.join());
  }

  // A recording row whose folder is "<home>/recordings/<id>".
  std::filesystem::path add_recording(const std::string& id, std::string title = "New Recording",
                                      std::optional<std::chrono::system_clock::time_point> ended = std::nullopt,
                                      std::int64_t created_ms = 1'000'000) {
    db::Recording r;
    r.id = id;
    r.title = std::move(title);
    // The default of 1,000,000 ms is 16 minutes and 40 seconds after the epoch: a fixed time, so
    // rows don't depend on the clock. Tests that need an order of creation pass their own values.
    r.created_at = db::UtcTime(std::chrono::milliseconds(created_ms));
    r.visited_at = r.created_at;
    const auto folder = home.root() / "recordings" / id;
    std::filesystem::create_directories(folder);
    r.storage_dir = folder.string();
    // Without an end time the field stays unset. A given one is converted to nanoseconds, the unit
    // that the row uses.
    if (ended) r.record_end = std::chrono::time_point_cast<std::chrono::nanoseconds>(*ended);
    auto inserted = run(db::insert_recording(*database, r));
    EXPECT_TRUE(inserted) << inserted.error().message;
    return folder;
  }

  // The workspace here must be the one selected in the constructor, as it is part of what
  // identifies a link.
  db::LinkKey key(std::string id) const { return {std::move(id), "org-1", "production"}; }

  void write_link(const std::string& id, std::optional<std::string> cloud_id, std::string source, std::string status) {
    auto written = run(db::upsert_cloud_link_unless_released(*database, key(id), std::move(cloud_id),
                                                             std::move(source), std::move(status), std::nullopt));
    // Two things can go wrong: the query fails, or it succeeds and reports false because no link
    // was written. Both end the helper as a fatal failure.
    ASSERT_TRUE(written && *written);
  }

  // For reading tables directly. The statement is captured by value, so the job owns its text, and
  // a failed query marks the test as failed and yields no rows.
  std::vector<db::Row> rows(std::string sql) {
    auto out = runtime->block_on(database->run([sql](db::Connection& c) -> Result<std::vector<db::Row>> {
      auto st = QL_TRY(c.prepare(sql));
      return st.query_all();
    }));
    EXPECT_TRUE(out) << out.error().message;
    return out ? *out : std::vector<db::Row>{};
  }
  void exec(std::string sql) {
    auto done = runtime->block_on(database->run([sql](db::Connection& c) { return c.execute_script(sql); }));
    ASSERT_TRUE(done) << done.error().message;
  }

  // The links of a recording as "<part>:<source>:<status>:<cloud id or ->", by part.
  std::vector<std::string> links_of(const std::string& id) {
    std::vector<std::string> out;
    for (const auto& r : rows("SELECT part_number, source, sync_status, cloud_recording_id FROM cloud_recording_links "
                              "WHERE local_recording_id = '" + id + "' ORDER BY part_number"))
      out.push_back(std::to_string(*r.integer("part_number")) + ":" + *r.text("source") + ":" +
                    *r.text("sync_status") + ":" + r.text("cloud_recording_id").value_or("-"));
    // A missing cloud id was turned into "-" above, so a link without one differs visibly from a
    // link with an empty id.
    return out;
  }

  std::size_t requests_to(std::string_view rest) { return fake.requests_to(ql::test::FakeCloud::rest_path(rest)).size(); }

  // The order of these members matters, since they are initialised from top to bottom: the token
  // is issued by the fake cloud, and the services record needs both.
  ql::test::FakeCloud fake;
  std::string token = fake.identity().issue_tokens().access_token;
  ql::test::FakeCloudServices cloud{app, fake, token};
  // Empty until the constructor's body has opened the library.
  std::shared_ptr<db::Database> database;
  EventRecorder recorder{events};
};

}  // namespace ql::dazize_desktop::test
