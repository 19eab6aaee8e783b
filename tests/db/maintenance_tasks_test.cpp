#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/channel.hpp"
#include "core/paths.hpp"
#include "db/maintenance_tasks.hpp"
#include "db/recording_queries.hpp"
#include "db_fixture.hpp"
#include "recordings/recording_folders.hpp"
#include "debug_logs.hpp"
#include "recording_rows.hpp"

namespace ql::db {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using db::test::DbTest;
using db::test::DebugLogs;
using db::test::make_recording;
using nlohmann::json;

// The manual clock's wall time is 2023-11-14T22:13:20Z.
constexpr const char* kOld = "2023-10-01T00:00:00Z";     // 44 days before
constexpr const char* kRecent = "2023-11-10T00:00:00Z";  // 4 days before

void touch_media_file(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

class MaintenanceTest : public DbTest {
 protected:
  ql::test::TestHome home;
  SettingsStores stores;
  Database db = open();
  fs::path root = home.app_data() / "recordings";
  DebugLogs logs;

  void settings(json values) {
    auto store = stores.open(*settings_file_path());
    ASSERT_TRUE(store);
    for (auto& [key, value] : values.items()) (*store)->set(key, value);
  }
  // A recording created at `created` whose audio lies in `folder`; a folder
  // named by the id is one the program made for it (it holds the marker),
  // unless `marked` is false.
  void recording(const std::string& id, const char* created, const std::optional<fs::path>& folder,
                 bool favorite = false, bool storage_dir = true, bool marked = true) {
    Recording r = make_recording(id, "T " + id, created);
    if (folder && marked && folder->filename() == id && fs::is_directory(*folder))
      ASSERT_TRUE(recordings::write_recording_marker(*folder, id));
    if (folder) {
      if (storage_dir) r.storage_dir = folder->string();
      r.audio_path = (*folder / "mixed_audio.wav").string();
    }
    r.is_favorite = favorite;
    ASSERT_TRUE(rt->block_on(insert_recording(db, r)));
  }
  std::optional<std::string> audio_path(const std::string& id) {
    auto rows = query(db, "SELECT audio_path FROM recordings WHERE id = '" + id + "'");
    return rows.empty() ? std::optional<std::string>("<no row>") : rows[0].text("audio_path");
  }
  bool row_exists(const std::string& id) { return !query(db, "SELECT id FROM recordings WHERE id = '" + id + "'").empty(); }
  void pass() { rt->block_on(run_auto_delete_pass(stores, db)); }
};

TEST_F(MaintenanceTest, SettingsOfAnotherTypeTakeTheirDefaults) {
  struct Case {
    json values;
    AutoDeleteSettings expected;
  };
  const std::vector<Case> cases = {
      {json::object(), {false, 30, true}},
      {{{"auto_delete_enabled", true}, {"auto_delete_days", 7}, {"auto_delete_audio_only", false}}, {true, 7, false}},
      {{{"auto_delete_enabled", "yes"}, {"auto_delete_days", "7"}, {"auto_delete_audio_only", 0}}, {false, 30, true}},
      {{{"auto_delete_enabled", 1}, {"auto_delete_days", -1}, {"auto_delete_audio_only", nullptr}}, {false, 30, true}},
      {{{"auto_delete_enabled", true}, {"auto_delete_days", 2.5}}, {true, 30, true}},
      {{{"auto_delete_enabled", true}, {"auto_delete_days", 0}}, {true, 0, true}},
  };
  for (const auto& c : cases) {
    for (const char* key : {kAutoDeleteEnabledKey, kAutoDeleteDaysKey, kAutoDeleteAudioOnlyKey}) {
      (*stores.open(*settings_file_path()))->remove(key);
    }
    settings(c.values);
    EXPECT_EQ(read_auto_delete_settings(stores), c.expected) << c.values.dump();
  }

  // A store that cannot be opened disables deletion.
  SettingsStores fresh;
  ql::test::ScopedEnv env;
  env.set("XDG_DATA_HOME", (home.root() / "broken").string());
  fs::create_directories(home.root() / "broken" / kAppIdentifier);
  std::ofstream(home.root() / "broken" / kAppIdentifier / "settings.json") << "[1, 2";
  EXPECT_EQ(read_auto_delete_settings(fresh), (AutoDeleteSettings{false, 30, true}));
}

TEST_F(MaintenanceTest, ADisabledPassRunsNoStatement) {
  settings({{"auto_delete_enabled", "true"}});
  exec(db, "DROP TABLE recordings_fts; DROP TABLE recordings");
  pass();
  EXPECT_TRUE(logs.has("DEBUG", "[AutoDelete] Auto-delete disabled, skipping cleanup"));
  EXPECT_TRUE(logs.matching("Failed to query").empty());
}

TEST_F(MaintenanceTest, AudioOnlyDeletesTheAudioOfOldRecordingsInTheirOwnFolders) {
  settings({{"auto_delete_enabled", true}, {"auto_delete_days", 30}, {"auto_delete_audio_only", 7}});
  const fs::path own = root / "old-own";
  touch_media_file(own / "mixed_audio.wav");
  touch_media_file(own / "EXTRA.WAV");
  touch_media_file(own / "voice.m4a");
  touch_media_file(own / "transcript.txt");
  touch_media_file(own / "screen_capture.mp4");
  touch_media_file(own / "sub" / "nested.wav");
  recording("old-own", kOld, own);

  touch_media_file(root / "fav" / "mixed_audio.wav");
  recording("fav", kOld, root / "fav", /*favorite=*/true);
  touch_media_file(root / "recent" / "mixed_audio.wav");
  recording("recent", kRecent, root / "recent");
  recording("no-audio", kOld, std::nullopt);
  recording("gone", kOld, root / "gone");  // folder no longer exists

  // Audio kept in a folder shared with other recordings, and a folder named
  // by the id outside the recordings root: neither is ever cleared.
  touch_media_file(root / "shared" / "mixed_audio.wav");
  touch_media_file(root / "shared" / "someone-else.wav");
  recording("in-shared", kOld, root / "shared", false, /*storage_dir=*/false);
  const fs::path outside = home.root() / "elsewhere" / "outside";
  touch_media_file(outside / "mixed_audio.wav");
  recording("outside", kOld, outside);

  pass();

  EXPECT_FALSE(fs::exists(own / "mixed_audio.wav"));
  EXPECT_FALSE(fs::exists(own / "EXTRA.WAV"));
  EXPECT_FALSE(fs::exists(own / "voice.m4a"));
  EXPECT_TRUE(fs::exists(own / "transcript.txt"));
  EXPECT_TRUE(fs::exists(own / "screen_capture.mp4"));
  EXPECT_TRUE(fs::exists(own / "sub" / "nested.wav"));
  EXPECT_EQ(audio_path("old-own"), std::nullopt);
  EXPECT_EQ(audio_path("gone"), std::nullopt);

  EXPECT_TRUE(fs::exists(root / "fav" / "mixed_audio.wav"));
  EXPECT_TRUE(audio_path("fav").has_value());
  EXPECT_TRUE(fs::exists(root / "recent" / "mixed_audio.wav"));
  EXPECT_TRUE(audio_path("recent").has_value());

  EXPECT_TRUE(fs::exists(root / "shared" / "mixed_audio.wav"));
  EXPECT_TRUE(fs::exists(root / "shared" / "someone-else.wav"));
  EXPECT_TRUE(audio_path("in-shared").has_value());
  EXPECT_TRUE(fs::exists(outside / "mixed_audio.wav"));
  EXPECT_TRUE(audio_path("outside").has_value());

  EXPECT_TRUE(logs.has("INFO", "[AutoDelete] Running cleanup for recordings older than 30 days (audio_only: true)"));
  EXPECT_TRUE(logs.has("INFO", "[AutoDelete] Reclaiming audio for 4 recordings"));
  EXPECT_TRUE(logs.has("WARN", "[AutoDelete] 2 of 4 recordings had failed audio deletes; keeping their audio_path "
                               "for retry next pass"));
  EXPECT_TRUE(logs.has("INFO", "[AutoDelete] Cleared audio_path for 2 recordings (batched)"));

  // The next pass finds only what it kept.
  pass();
  EXPECT_TRUE(logs.has("INFO", "[AutoDelete] Reclaiming audio for 2 recordings"));
}

TEST_F(MaintenanceTest, DaysStoredAsTextMeanThirty) {
  settings({{"auto_delete_enabled", true}, {"auto_delete_days", "7"}});
  recording("ten-days", "2023-11-04T00:00:00Z", root / "ten-days");
  recording("forty-days", "2023-10-05T00:00:00Z", root / "forty-days");
  pass();
  EXPECT_TRUE(audio_path("ten-days").has_value());
  EXPECT_EQ(audio_path("forty-days"), std::nullopt);
}

TEST_F(MaintenanceTest, EveryDayCountIsAnAgeLimit) {
  // The clock's wall time is 2023-11-14T22:13:20Z.
  recording("day-and-a-half", "2023-11-13T10:00:00Z", root / "day-and-a-half");
  recording("half-a-day", "2023-11-14T10:00:00Z", root / "half-a-day");
  recording("ancient", "1920-01-01T00:00:00Z", root / "ancient");
  // Reaching back past what the timestamps hold (1677) finds nothing;
  // 126,000 days reach to 1679.
  for (std::uint64_t days : {std::uint64_t{126'000}, std::uint64_t{1'000'000},
                             std::uint64_t{106'751'991'167'301ull}, std::uint64_t{18'446'744'073'709'551'615ull}}) {
    settings({{"auto_delete_enabled", true}, {"auto_delete_days", days}});
    pass();
    EXPECT_TRUE(logs.has("INFO", fmt::format("[AutoDelete] Running cleanup for recordings older than {} days "
                                             "(audio_only: true)",
                                             days)));
  }
  EXPECT_TRUE(audio_path("half-a-day").has_value());
  EXPECT_TRUE(audio_path("day-and-a-half").has_value());
  EXPECT_TRUE(audio_path("ancient").has_value());

  settings({{"auto_delete_enabled", true}, {"auto_delete_days", 36'500}});
  pass();
  EXPECT_EQ(audio_path("ancient"), std::nullopt);
  EXPECT_TRUE(audio_path("day-and-a-half").has_value());

  settings({{"auto_delete_enabled", true}, {"auto_delete_days", 1}});
  pass();
  EXPECT_EQ(audio_path("day-and-a-half"), std::nullopt);
  EXPECT_TRUE(audio_path("half-a-day").has_value());

  // 0 days: everything made before the pass is old.
  settings({{"auto_delete_enabled", true}, {"auto_delete_days", 0}});
  pass();
  EXPECT_EQ(audio_path("half-a-day"), std::nullopt);
}

TEST_F(MaintenanceTest, AudioPathsAreClearedInBatchesOfTwoHundred) {
  settings({{"auto_delete_enabled", true}});
  // 450 old recordings whose folders are gone: all count as reclaimed.
  const int kRows = 450;
  std::string script = "BEGIN;";
  for (int i = 0; i < kRows; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "rec-%04d", i);
    char created[32];
    std::snprintf(created, sizeof created, "2023-09-01T%02d:%02d:00Z", i / 60, i % 60);
    script += std::string("INSERT INTO recordings (id, created_at, visited_at, title) VALUES ('") + id + "', '" +
              created + "', '" + created + "', 't');";
  }
  script += "COMMIT;";
  exec(db, script);
  auto cleared = [&] { return query(db, "SELECT id FROM recordings WHERE audio_path IS NULL").size(); };

  struct Case {
    std::optional<std::string> refused_id;  // a batch holding it fails
    std::size_t cleared;
  };
  const std::vector<Case> cases = {{"rec-0250", 200}, {"rec-0420", 400}, {std::nullopt, 450}};
  for (const auto& c : cases) {
    exec(db, "DROP TRIGGER IF EXISTS refuse_batch; UPDATE recordings SET audio_path = '" + root.string() +
                 "/' || id || '/a.wav'");
    if (c.refused_id) {
      exec(db, "CREATE TRIGGER refuse_batch BEFORE UPDATE OF audio_path ON recordings WHEN old.id = '" +
                   *c.refused_id + "' BEGIN SELECT RAISE(ABORT, 'batch refused'); END");
    }
    DebugLogs pass_logs;
    pass();
    EXPECT_EQ(cleared(), c.cleared) << c.refused_id.value_or("none");
    if (c.refused_id) {
      EXPECT_EQ(pass_logs.matching("[AutoDelete] Batched clear_audio_path failed: ").size(), 1u);
      EXPECT_TRUE(pass_logs.matching("Cleared audio_path").empty());
      // The batch holding the refused id was undone whole; later ones never ran.
      EXPECT_EQ(query(db, "SELECT id FROM recordings WHERE audio_path IS NULL AND id >= 'rec-0200'").size(),
                c.cleared - 200);
    } else {
      EXPECT_TRUE(pass_logs.has("INFO", "[AutoDelete] Cleared audio_path for 450 recordings (batched)"));
    }
  }
}

TEST_F(MaintenanceTest, WholeRecordingModeRemovesOnlyPerRecordingFoldersUnderTheRoot) {
  settings({{"auto_delete_enabled", true}, {"auto_delete_audio_only", false}});
  touch_media_file(root / "old-own" / "mixed_audio.wav");
  touch_media_file(root / "old-own" / "notes.md");
  recording("old-own", kOld, root / "old-own");
  // Audio directly in the root, no stored folder: the root is its folder
  // and is not removed; only the row goes.
  touch_media_file(root / "mixed_audio.wav");
  recording("in-root", kOld, root, false, /*storage_dir=*/false);
  // A folder named by the id outside the root is refused; the row goes anyway.
  const fs::path outside = home.root() / "elsewhere" / "outside";
  touch_media_file(outside / "mixed_audio.wav");
  recording("outside", kOld, outside);
  touch_media_file(root / "fav" / "mixed_audio.wav");
  recording("fav", kOld, root / "fav", /*favorite=*/true);
  recording("recent", kRecent, root / "recent");
  // A folder that only carries the id's name (the program did not make it
  // for the recording) keeps everything; the row goes.
  touch_media_file(root / "theses" / "thesis.wav");
  recording("theses", kOld, root / "theses", false, true, /*marked=*/false);

  pass();

  EXPECT_TRUE(fs::exists(root / "theses" / "thesis.wav"));
  EXPECT_FALSE(row_exists("theses"));
  EXPECT_FALSE(fs::exists(root / "old-own"));
  EXPECT_FALSE(row_exists("old-own"));
  EXPECT_TRUE(fs::exists(root / "mixed_audio.wav"));
  EXPECT_FALSE(row_exists("in-root"));
  EXPECT_TRUE(fs::exists(outside / "mixed_audio.wav"));
  EXPECT_FALSE(row_exists("outside"));
  EXPECT_TRUE(fs::exists(root / "fav" / "mixed_audio.wav"));
  EXPECT_TRUE(row_exists("fav"));
  EXPECT_TRUE(row_exists("recent"));

  EXPECT_TRUE(logs.has("INFO", "[AutoDelete] Found 4 recordings to delete"));
  EXPECT_EQ(logs.matching("[AutoDelete] Failed to delete recording directory").size(), 1u);

  pass();
  EXPECT_TRUE(logs.has("DEBUG", "[AutoDelete] No recordings to delete"));
}

TEST_F(MaintenanceTest, AFailedQueryEndsThePassWithoutACheckpoint) {
  settings({{"auto_delete_enabled", true}});
  exec(db, "ALTER TABLE recordings RENAME COLUMN audio_path TO audio_file");
  pass();
  EXPECT_EQ(logs.matching("[AutoDelete] Failed to query old audio recordings: ").size(), 1u);
  EXPECT_TRUE(logs.matching("WAL checkpoint").empty());
}

struct PassSeen {
  Instant due;
  Instant at;
};

TEST_F(MaintenanceTest, MissedHourlyPassesRunOneAfterAnotherThenTheScheduleHolds) {
  settings({{"auto_delete_enabled", true}});
  recording("old", kOld, root / "old");
  auto [tx, rx] = make_channel<PassSeen>(0);
  auto sender = std::make_shared<Sender<PassSeen>>(std::move(tx));
  Clock& clock = rt->clock();
  const Instant start = clock.now();
  spawn_detached(
      rt->executor(),
      [this, sender, &clock]() {
        return run_auto_delete_cleanup(stores, db, [sender, &clock](Instant due) {
          (void)sender->try_send(PassSeen{due, clock.now()});
        });
      },
      "auto-delete");
  auto next = [&] {
    auto seen = rt->block_on(rx.recv());
    EXPECT_TRUE(seen.has_value());
    return seen.value_or(PassSeen{});
  };

  auto first = next();
  EXPECT_EQ(first.due, start);  // the first pass runs at once
  EXPECT_EQ(audio_path("old"), std::nullopt);

  // The machine sleeps through three due passes.
  rt->manual_clock()->set_now(start + 3h + 10min);
  rt->advance(0s);
  for (int hour = 1; hour <= 3; ++hour) {
    auto seen = next();
    EXPECT_EQ(seen.due, start + std::chrono::hours(hour));
    EXPECT_EQ(seen.at, start + 3h + 10min);
  }
  rt->run_until_idle();
  EXPECT_FALSE(rx.try_recv().has_value());

  rt->advance(50min - 1s);
  EXPECT_FALSE(rx.try_recv().has_value());
  rt->advance(1s);
  auto fourth = next();
  EXPECT_EQ(fourth.due, start + 4h);
  EXPECT_EQ(logs.matching("[AutoDelete] Reclaiming audio for 1 recordings").size(), 1u);
  EXPECT_EQ(logs.matching("[AutoDelete] No audio to reclaim").size(), 4u);
}

TEST_F(MaintenanceTest, TheCheckpointTaskRunsEveryMinute) {
  auto [tx, rx] = make_channel<Instant>(0);
  auto sender = std::make_shared<Sender<Instant>>(std::move(tx));
  const Instant start = rt->clock().now();
  spawn_detached(
      rt->executor(),
      [this, sender]() {
        return run_wal_checkpoint_task(db, [sender](Instant due) { (void)sender->try_send(due); });
      },
      "checkpoint");
  EXPECT_EQ(rt->block_on(rx.recv()), start);
  rt->advance(60s);
  EXPECT_EQ(rt->block_on(rx.recv()), start + 60s);
  EXPECT_EQ(logs.matching("WAL checkpoint completed").size(), 2u);
}

}  // namespace
}  // namespace ql::db
