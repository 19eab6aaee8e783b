// A verified upload's local copy and an unfinished upload's recovery data,
// in the real program with a private Secret Service: the pending choice is
// listed and carried out, a recovery record outlives a kill -9, and the
// periodic clean-up of the restarted program discards a queued upload's
// staging and takes its row off the queue.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "bridge_caller.hpp"
#include "bridged_home.hpp"
#include "core/runtime.hpp"
#include "core/temp_file.hpp"
#include "db/database.hpp"
#include "db/sqlite.hpp"
#include "program_process.hpp"
#include "support/secret_service_bus.hpp"

namespace ql::program::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The clean-up queue's table, which a library that has not met the
// clean-up yet lacks.
constexpr const char* kCleanupQueueTable =
    "CREATE TABLE IF NOT EXISTS audio_upload_cleanup (workspace_id TEXT NOT NULL, environment TEXT NOT NULL, "
    "upload_id TEXT NOT NULL, created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, PRIMARY KEY(workspace_id, "
    "environment, upload_id))";

struct CloudRoadUploadRetention : ql::test::BridgedHomeTest {
  fs::path folder = home.root() / "recordings" / "rec-1";

  std::vector<db::Row> sql(const std::string& text) { return library_rows(text, kCleanupQueueTable); }
  json recovery(const std::string& op, const std::string& upload_id, const std::string& url = "") {
    return caller.control(bridge, {{"action", "upload_recovery"}, {"op", op}, {"environment", "local"},
                                   {"workspaceId", "ws-1"}, {"uploadId", upload_id}, {"url", url}});
  }
  // The program's log files, for a failure's message.
  std::string logs() {
    std::string out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(home.app_data() / "logs", ec)) {
      std::ifstream in(entry.path());
      out += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
  }
  void write(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "bytes";
  }
};

TEST_F(CloudRoadUploadRetention, ListsAndDeletesAVerifiedCopyAndKeepsRecoveryAcrossAKill) {
  if (auto started = bus.start_keyring(); !started)
    GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
  // The library: one finished recording whose upload the cloud verified.
  write(folder / "mixed_audio.m4a");
  write(folder / "notes.md");
  sql(fmt::format("INSERT INTO recordings (id, created_at, title, audio_path, storage_dir, record_end) VALUES "
                  "('rec-1', '2024-01-01T10:00:00Z', 'Design review', '{}', '{}', '2024-01-01T11:00:00Z')",
                  (folder / "mixed_audio.m4a").string(), folder.string()));
  sql("INSERT INTO cloud_recording_links (local_recording_id, workspace_id, environment, part_number, "
      "cloud_recording_id, recording_upload_id, source, sync_status, local_copy_disposition) VALUES "
      "('rec-1', 'ws-1', 'local', 0, 'cloud-1', 'up-done', 'upload', 'synced', 'pending')");

  ASSERT_NO_FATAL_FAILURE(start_healthy());
  auto listed = caller.invoke(bridge, "list_pending_verified_upload_retention",
                              {{"workspaceId", "ws-1"}, {"environment", "local"}});
  ASSERT_EQ(listed.value("ok", false), true) << listed.dump();
  EXPECT_EQ(listed["value"], json::parse(R"([{"localRecordingId":"rec-1","workspaceId":"ws-1","environment":"local",
      "cloudRecordingId":"cloud-1","title":"Design review","localCopyDisposition":"pending"}])"));

  auto changed = caller.invoke(bridge, "resolve_verified_upload_retention",
                               {{"localRecordingId", "rec-1"}, {"workspaceId", "ws-1"}, {"environment", "local"},
                                {"cloudRecordingId", "cloud-2"}, {"action", "delete"}});
  EXPECT_EQ(changed, (json{{"ok", false}, {"error", "The verified Quillory recording changed"}}));
  auto resolved = caller.invoke(bridge, "resolve_verified_upload_retention",
                                {{"localRecordingId", "rec-1"}, {"workspaceId", "ws-1"}, {"environment", "local"},
                                 {"cloudRecordingId", "cloud-1"}, {"action", "delete"}});
  ASSERT_EQ(resolved, (json{{"ok", true}, {"value", nullptr}})) << ql::test::printed_output(*program);
  EXPECT_FALSE(fs::exists(folder / "mixed_audio.m4a"));
  EXPECT_TRUE(fs::exists(folder / "notes.md"));
  auto row = sql("SELECT audio_path, video_path FROM recordings WHERE id = 'rec-1'");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_TRUE(row[0].is_null("audio_path"));
  EXPECT_TRUE(row[0].is_null("video_path"));

  // Two unfinished uploads' recovery records, then a kill -9.
  ASSERT_EQ(recovery("save", "up-live", "https://uploads.local/live"), (json{{"ok", true}, {"value", nullptr}}));
  ASSERT_EQ(recovery("save", "up-old", "https://uploads.local/old"), (json{{"ok", true}, {"value", nullptr}}));
  auto location = recovery("location", "up-old");
  ASSERT_EQ(location.value("ok", false), true) << location.dump();
  const fs::path payload = location["value"].get<std::string>();
  write(payload);
  write(fs::path(payload).replace_extension("aac-part"));
  program->signal(SIGKILL);
  ASSERT_EQ(program->wait_exit(), 128 + SIGKILL);

  // The old session is queued for the clean-up, as a day-old entry.
  sql("INSERT INTO audio_upload_cleanup (workspace_id, environment, upload_id, created_at) VALUES "
      "('ws-1', 'local', 'up-old', datetime('now', '-2 days'))");
  program.reset();
  ql::test::start_bridged_program(program, bridge, {});
  EXPECT_FALSE(ql::test::any_line_contains(caller.recent_logs(bridge), "safe mode"));
  EXPECT_EQ(recovery("load", "up-live"), (json{{"ok", true}, {"value", "https://uploads.local/live"}}));

  // The first clean-up pass comes 30 s after the start.
  const auto give_up = std::chrono::steady_clock::now() + 90s;
  while (!sql("SELECT 1 FROM audio_upload_cleanup WHERE upload_id = 'up-old'").empty() &&
         std::chrono::steady_clock::now() < give_up) {
    program->read_for(500ms);
  }
  EXPECT_TRUE(sql("SELECT 1 FROM audio_upload_cleanup WHERE upload_id = 'up-old'").empty()) << logs() << nlohmann::json(caller.recent_logs(bridge)).dump(1);
  EXPECT_EQ(recovery("load", "up-old"), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_FALSE(fs::exists(payload));
  EXPECT_FALSE(fs::exists(fs::path(payload).replace_extension("aac-part")));
  // The live session was not queued: its record stays.
  EXPECT_EQ(recovery("load", "up-live"), (json{{"ok", true}, {"value", "https://uploads.local/live"}}));
}

}  // namespace
}  // namespace ql::program::test
