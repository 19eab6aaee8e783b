#pragma once
// The command surface over a real library: an opened "recordings.db" under
// management as "db", recordings written through the query layer, and
// calls that wait (bounded) for replies computed on the blocking pool.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/settings_values.hpp"
#include "db/database.hpp"
#include "db/db_fixture.hpp"
#include "db/recording_queries.hpp"
#include "db/time.hpp"
#include "recordings/storage_preferences.hpp"
#include "support/temp_dir.hpp"
#include "surface_fixture.hpp"

namespace ql::commands::test {

struct LibraryTest : SurfaceTest {
  LibraryTest() {
    db::test::seed_library(data.path());
    auto opened = runtime->block_on(db::open_database_in(*runtime, data.path(), {}));
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
    database = std::make_shared<db::Database>(std::move(*opened));
    state.manage(database);
    program_services.recording_path.database->fill(database);
  }

  // A recording created (and visited) at `created_at`.
  static db::Recording recording(const std::string& id, const std::string& created_at, const std::string& title,
                                 const std::string& notes = "", const std::string& transcript = "",
                                 const std::string& kind = "recording") {
    db::Recording r;
    r.id = id;
    r.title = title;
    r.notes = notes;
    r.transcript = transcript;
    r.kind = kind;
    auto at = db::parse_rfc3339(created_at);
    EXPECT_TRUE(at) << created_at;
    if (at) r.created_at = *at;
    r.visited_at = r.created_at;
    return r;
  }
  void insert(const db::Recording& r) {
    auto inserted = runtime->block_on(db::insert_recording(*database, r));
    ASSERT_TRUE(inserted) << inserted.error().message;
  }
  void add(const std::string& id, const std::string& created_at, const std::string& title, const std::string& notes,
           const std::string& transcript, const std::string& kind = "recording") {
    insert(recording(id, created_at, title, notes, transcript, kind));
  }

  // Makes `folder` the storage folder in effect, as the user's choice in
  // the settings: new recordings go there, and its recordings' media are
  // read (played, re-transcribed, split, merged, sent).
  void use_storage_root(const std::filesystem::path& folder) {
    auto store = app::open_app_settings_file(app, "settings.json");
    ASSERT_TRUE(store) << store.error().message;
    (*store)->set(recordings::kRecordingsStorageRootKey, folder.string());
  }

  // Makes `folder` a recordings root the program kept recordings under
  // before the one in effect, as a storage folder the user chose earlier:
  // what lies there is still found, moved and deleted, while no road reads
  // media from it and new recordings go under the root in effect.
  void add_earlier_recordings_root(const std::filesystem::path& folder) {
    auto store = app::open_app_settings_file(app, "settings.json");
    ASSERT_TRUE(store) << store.error().message;
    auto roots = (*store)->get(recordings::kPreviousRecordingsRootsKey).value_or(nlohmann::json::array());
    roots.push_back(folder.string());
    (*store)->set(recordings::kPreviousRecordingsRootsKey, std::move(roots));
  }

  // The database answers from the blocking pool: wait (bounded) for the
  // reply instead of stopping at the first idle point.
  std::optional<platform::Reply> invoke(const std::string& command, nlohmann::json payload = nlohmann::json::object()) {
    auto rx = shell.invoke(command, std::move(payload), "main");
    for (int i = 0; i < 1000; ++i) {
      runtime->run_until_idle();
      if (auto reply = rx.try_recv()) return *reply;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }
  // The reply of a call that must succeed, parsed.
  nlohmann::json answer(const std::string& command, nlohmann::json payload = nlohmann::json::object()) {
    auto reply = invoke(command, std::move(payload));
    EXPECT_TRUE(reply && reply->success) << command << ": " << (reply ? reply->body : "no reply");
    if (!reply || !reply->success) return nullptr;
    return nlohmann::json::parse(reply->body);
  }
  // The error text of a call that must fail.
  std::string refusal(const std::string& command, nlohmann::json payload = nlohmann::json::object()) {
    auto reply = invoke(command, std::move(payload));
    EXPECT_TRUE(reply && !reply->success) << command << ": " << (reply ? reply->body : "no reply");
    if (!reply || reply->success) return "";
    return nlohmann::json::parse(reply->body).get<std::string>();
  }
  // The "id" of every element of an array reply.
  std::vector<std::string> ids(const std::string& command, nlohmann::json payload) {
    std::vector<std::string> out;
    auto reply = answer(command, std::move(payload));
    if (!reply.is_array()) return out;
    for (const auto& r : reply) out.push_back(r.at("id").get<std::string>());
    return out;
  }

  std::vector<db::Row> sql(const std::string& text) {
    auto rows = runtime->block_on(database->run([text](db::Connection& c) -> Result<std::vector<db::Row>> {
      auto st = QL_TRY(c.prepare(text));
      return st.query_all();
    }));
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().message);
    return rows ? *rows : std::vector<db::Row>{};
  }
  std::vector<std::string> sql_ids(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& row : sql(text)) out.push_back(row.text("id").value_or(""));
    return out;
  }
  void exec(const std::string& text) {
    auto done = runtime->block_on(database->run([text](db::Connection& c) { return c.execute_script(text); }));
    ASSERT_TRUE(done) << done.error().message;
  }

  ql::test::TempDir data;
  std::shared_ptr<db::Database> database;
};

}  // namespace ql::commands::test
