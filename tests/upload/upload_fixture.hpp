#pragma once
// A library on a manual runtime under a temporary home, with the helpers
// the upload tests share: recordings with media on disk, link rows, and a
// task driven to its end while the manual clock moves.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "core/settings_store.hpp"
#include "db/db_fixture.hpp"
#include "db/recording_queries.hpp"
#include "db/recording_rows.hpp"
#include "support/temp_dir.hpp"

namespace ql::upload::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline void write_file(const fs::path& path, std::string_view bytes = "media") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class UploadTest : public db::test::DbTest {
 protected:
  ql::test::TestHome home;
  SettingsStores settings;
  db::Database db = open();

  void insert(const db::Recording& r) {
    auto done = rt->block_on(db::insert_recording(db, r));
    ASSERT_TRUE(done) << done.error().message;
  }
  // A finished recording kept in `folder`, with its audio (and video) there.
  db::Recording finished(const std::string& id, const fs::path& folder, bool video = false) {
    db::Recording r = db::test::make_recording(id, "Design review");
    r.storage_dir = folder.string();
    r.audio_path = (folder / "mixed_audio.m4a").string();
    write_file(*r.audio_path);
    if (video) {
      r.video_path = (folder / "screen_capture.mp4").string();
      write_file(*r.video_path);
    }
    r.record_end = db::test::at("2024-01-01T11:00:00Z");
    return r;
  }
  // A verified direct upload of `id` in ws/production.
  void synced_link(const std::string& id, const std::string& disposition, const std::string& cloud_id = "cloud-1") {
    exec(db, fmt::format("INSERT INTO cloud_recording_links (local_recording_id, workspace_id, environment, "
                         "part_number, cloud_recording_id, recording_upload_id, source, sync_status, "
                         "local_copy_disposition, updated_at) VALUES ('{}', 'ws', 'production', 0, '{}', 'up-1', "
                         "'upload', 'synced', '{}', '2000-01-01 00:00:00')",
                         id, cloud_id, disposition));
  }
  std::string disposition(const std::string& id) {
    auto rows = query(db, "SELECT local_copy_disposition FROM cloud_recording_links WHERE local_recording_id = '" +
                              id + "'");
    return rows.empty() ? "<none>" : rows[0].text("local_copy_disposition").value_or("<null>");
  }

  // Starts `task`; its result lands in the answer once it ends.
  template <class T>
  std::shared_ptr<std::optional<T>> start(Task<T> task) {
    auto out = std::make_shared<std::optional<T>>();
    spawn_detached(
        rt->executor(), [t = std::move(task), out]() mutable -> Task<void> { out->emplace(co_await std::move(t)); },
        "test");
    return out;
  }
  // Moves the manual clock by `step` between rounds, each round giving the
  // database's and the network's answers real time until the task ends or
  // waits on the clock; true once it ended, false when it had not after
  // `limit` of clock time. A test leaves no other task waiting on the
  // clock, or the rounds would not wait for this one's answers.
  template <class T>
  bool drive_until(const std::shared_ptr<std::optional<T>>& out, Duration limit, Duration step = 100ms) {
    for (Duration spent{}; spent <= limit; spent += step) {
      // A waiting query holds a clock timer of its own (the pool's
      // acquire deadline), so a timer alone does not mean the task sleeps:
      // the round also waits for 10 ms in which nothing ran.
      const auto real_limit = std::chrono::steady_clock::now() + 20s;
      int quiet_ms = 0;
      while (!*out && std::chrono::steady_clock::now() < real_limit) {
        quiet_ms = rt->run_until_idle() > 0 ? 0 : quiet_ms + 1;
        if (rt->manual_clock()->pending() > 0 && quiet_ms >= 10) break;
        std::this_thread::sleep_for(1ms);
      }
      rt->run_until_idle();
      if (*out) return true;
      rt->advance(step);
    }
    return false;
  }
  // Starts and drives `task`: its result, or none when it had not ended.
  template <class T>
  std::optional<T> drive(Task<T> task, Duration limit, Duration step = 100ms) {
    auto out = start(std::move(task));
    if (!drive_until(out, limit, step)) return std::nullopt;
    return std::move(*out);
  }
};

}  // namespace ql::upload::test
