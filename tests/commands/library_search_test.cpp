// The library's combined search through the command surface.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "db/database.hpp"
#include "db/db_fixture.hpp"
#include "db/recording_queries.hpp"
#include "db/search.hpp"
#include "db/time.hpp"
#include "support/temp_dir.hpp"
#include "surface_fixture.hpp"

namespace ql::commands::test {
namespace {

using nlohmann::json;

struct LibrarySearchTest : SurfaceTest {
  LibrarySearchTest() {
    db::test::seed_library(data.path());
    auto opened = runtime->block_on(db::open_database_in(*runtime, data.path(), {}));
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
    database = std::make_shared<db::Database>(std::move(*opened));
    state.manage(database);
  }

  void add(const std::string& id, const std::string& created_at, const std::string& title, const std::string& notes,
           const std::string& transcript, const std::string& kind = "recording") {
    db::Recording r;
    r.id = id;
    r.title = title;
    r.notes = notes;
    r.transcript = transcript;
    r.kind = kind;
    auto at = db::parse_rfc3339(created_at);
    ASSERT_TRUE(at) << created_at;
    r.created_at = *at;
    r.visited_at = *at;
    auto inserted = runtime->block_on(db::insert_recording(*database, r));
    ASSERT_TRUE(inserted) << inserted.error().message;
  }

  // The database answers from the blocking pool: wait (bounded) for the
  // reply instead of stopping at the first idle point.
  std::optional<platform::Reply> search(const std::string& query, std::int64_t limit) {
    auto rx = shell.invoke("search_all_recordings", json{{"query", query}, {"limit", limit}}, "main");
    for (int i = 0; i < 500; ++i) {
      runtime->run_until_idle();
      if (auto reply = rx.try_recv()) return *reply;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }
  std::vector<std::string> ids(const std::string& query, std::int64_t limit) {
    auto reply = search(query, limit);
    EXPECT_TRUE(reply && reply->success) << (reply ? reply->body : "no reply");
    std::vector<std::string> out;
    if (!reply || !reply->success) return out;
    for (const auto& r : json::parse(reply->body)) out.push_back(r.at("id").get<std::string>());
    return out;
  }

  std::vector<std::string> sql_ids(const std::string& sql) {
    auto rows = runtime->block_on(database->run([sql](db::Connection& c) -> Result<std::vector<db::Row>> {
      auto st = QL_TRY(c.prepare(sql));
      return st.query_all();
    }));
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().message);
    std::vector<std::string> out;
    if (rows)
      for (const auto& row : *rows) out.push_back(row.text("id").value_or(""));
    return out;
  }

  ql::test::TempDir data;
  std::shared_ptr<db::Database> database;
};

// With no metadata match, the reply is the plain full-text statement's rows
// in its order: bm25 with the library's weights, equal ranks newest first.
// Recordings come in groups of equal texts, so ranks tie, across the cut too.
TEST_F(LibrarySearchTest, FullTextPartEqualsThePlainStatementWithTies) {
  const std::vector<std::array<const char*, 2>> texts = {
      {"budget review", "the harbour plan and the harbour budget"},
      {"", "harbour"},
      {"harbour notes", "a long talk about the plan for the harbour front and more"},
  };
  for (int i = 0; i < 36; ++i) {
    const int minute = (i * 7) % 36;
    const auto& t = texts[static_cast<std::size_t>(i % 3)];
    add(fmt::format("r{:02}", i), fmt::format("2025-05-01T10:{:02}:00Z", minute), "weekly sync", t[0], t[1]);
  }
  for (const char* query : {"harbour", "harb plan", "Harbour"}) {
    const auto match = db::fts_match_query(query);
    ASSERT_TRUE(match);
    for (std::int64_t limit : {1, 5, 12, 13, 30, 200}) {
      std::string quoted;
      for (char ch : *match) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
      const auto want = sql_ids(fmt::format(
          "SELECT recordings.id FROM recordings JOIN recordings_fts ON recordings_fts.id = recordings.id "
          "WHERE recordings_fts MATCH '{}' ORDER BY bm25(recordings_fts, 0.0, 8.0, 3.0, 2.0), "
          "recordings.created_at DESC LIMIT {}",
          quoted, limit));
      ASSERT_FALSE(want.empty());
      EXPECT_EQ(ids(query, limit), want) << query << " limit " << limit;
    }
  }
}

// Metadata matches first (newest first), then the full-text matches, each
// recording once; an empty query lists the newest rows of every kind; the
// limit is clamped to 1..200.
TEST_F(LibrarySearchTest, MetadataMatchesComeFirstAndEachRecordingOnce) {
  add("old-title", "2025-01-01T09:00:00Z", "Harbour kickoff", "", "nothing here");
  add("new-title", "2025-03-01T09:00:00Z", "harbour sync", "", "the harbour harbour harbour");
  add("text-only", "2025-02-01T09:00:00Z", "weekly", "", "harbour harbour harbour harbour");
  add("snippet", "2025-04-01T09:00:00Z", "note", "", "harbour", "snippet");
  add("other", "2025-05-01T09:00:00Z", "weekly", "", "nothing");
  EXPECT_EQ(ids("harbour", 50), (std::vector<std::string>{"new-title", "old-title", "text-only", "snippet"}));
  EXPECT_EQ(ids("harbour", 0), (std::vector<std::string>{"new-title"}));
  EXPECT_EQ(ids("  \t ", 3), (std::vector<std::string>{"other", "snippet", "new-title"}));
  EXPECT_EQ(ids("zzz", 50), std::vector<std::string>{});
}

// Without the full-text index the search still answers, by substring over
// notes and transcripts too, and says so in the log.
TEST_F(LibrarySearchTest, FallsBackToTheSubstringSearchWithoutTheFullTextIndex) {
  add("a", "2025-01-01T09:00:00Z", "weekly", "", "the harbour front");
  add("b", "2025-02-01T09:00:00Z", "weekly", "", "nothing");
  ASSERT_TRUE(runtime->block_on(database->run([](db::Connection& c) {
    return c.execute_script("DROP TABLE recordings_fts");
  })));
  EXPECT_EQ(ids("arbou", 10), (std::vector<std::string>{"a"}));
  EXPECT_EQ(count_logged("Recording FTS query failed; using LIKE fallback: "), 1);
}

}  // namespace
}  // namespace ql::commands::test
