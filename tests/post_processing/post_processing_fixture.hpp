#pragma once
// Post-processing's world: a real library ("recordings.db" with FTS5 and
// the JSON functions) under a temporary home, the set of processed ids, the
// real FFmpeg encoder, every emitted event recorded, and a manual clock that
// the tests move while the database answers from the blocking pool; the
// post-processing record over them as the program wires it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/managed_states.hpp"
#include "app/settings_values.hpp"
#include "db/database.hpp"
#include "db/db_fixture.hpp"
#include "db/recording_queries.hpp"
#include "db/time.hpp"
#include "post_processing/post_processing.hpp"
#include "recordings/recording_folders.hpp"
#include "recordings/storage_preferences.hpp"
#include "support/llm_services.hpp"
#include "support/log_capture.hpp"
#include "support/post_processing_services.hpp"
#include "support/real_app.hpp"
#include "support/wav_bytes.hpp"

namespace ql::post_processing::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Writes `bytes` at `path`, creating its folders.
inline void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  ::ql::test::write_bytes(path, bytes);
}

class PostProcessingTest : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  PostProcessingTest() {
    const fs::path data = home.app_data();
    db::test::seed_library(data);
    auto opened = runtime->block_on(db::open_database_in(*runtime, data, {}));
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
    database = std::make_shared<db::Database>(std::move(*opened));
    state.manage(database);
    state.manage(app::new_dedup_set());
    processing = std::make_shared<PostProcessingServices>(::ql::test::post_processing_services(app));
  }
  PostProcessingServices& services() { return *processing; }

  // The summaries subsystem's own text steps, as the program's wiring puts
  // them in the record.
  void use_summaries_text_steps() {
    processing->text_steps = summaries_recording_text_steps(::ql::test::summaries_services(app));
  }

  // Runs the runtime, letting the blocking pool answer, until `done` holds;
  // between rounds the manual clock moves by `step`. False when `done` never
  // held within `max_steps` rounds.
  bool drive_until(const std::function<bool()>& done, Duration step = 10ms, int max_steps = 50'000) {
    for (int i = 0; i < max_steps; ++i) {
      runtime->run_until_idle();
      std::this_thread::sleep_for(200us);
      runtime->run_until_idle();
      if (done()) return true;
      runtime->advance(step);
    }
    return done();
  }
  // Spawns `task` and drives it to its end.
  void run_to_end(Task<void> task, Duration step = 10ms) {
    auto ended = std::make_shared<bool>(false);
    spawn_detached(
        runtime->executor(),
        [t = std::move(task), ended]() mutable -> Task<void> {
          co_await std::move(t);
          *ended = true;
        },
        "test");
    ASSERT_TRUE(drive_until([ended] { return *ended; }, step));
  }

  // A recording's own folder (with the marker) under the default root.
  fs::path own_folder(const std::string& id) {
    auto made = recordings::create_new_recording_directory(settings, id);
    EXPECT_TRUE(made) << (made ? "" : made.error().message);
    return made ? made->path : fs::path();
  }
  // A stopped recording kept in `folder` with its mixed WAV as its audio.
  db::Recording stopped(const std::string& id, const fs::path& folder, std::optional<std::string> transcript = {}) {
    db::Recording r;
    r.id = id;
    r.title = "Recording";
    r.kind = "recording";
    r.transcript = std::move(transcript);
    r.storage_dir = folder.string();
    r.audio_path = (folder / "mixed_audio.wav").string();
    r.created_at = *db::parse_rfc3339("2026-12-01T10:00:00Z");
    r.visited_at = r.created_at;
    r.record_start = r.created_at;
    r.record_end = *db::parse_rfc3339("2026-12-01T10:30:00Z");
    return r;
  }
  void insert(const db::Recording& r) {
    auto inserted = runtime->block_on(db::insert_recording(*database, r));
    ASSERT_TRUE(inserted) << inserted.error().message;
  }
  void update(const db::Recording& r) {
    auto written = runtime->block_on(db::update_recording(*database, r));
    ASSERT_TRUE(written) << written.error().message;
  }
  db::Recording row(const std::string& id) {
    auto got = runtime->block_on(db::get_recording(*database, id));
    EXPECT_TRUE(got && *got) << id;
    return got && *got ? **got : db::Recording{};
  }
  void exec(const std::string& sql) {
    auto ran = runtime->block_on(database->run([sql](db::Connection& c) { return c.execute_script(sql); }));
    ASSERT_TRUE(ran) << ran.error().message;
  }
  void setting(std::string_view key, nlohmann::json value) {
    auto written = app::write_settings_value(app.settings, key, std::move(value));
    ASSERT_TRUE(written) << written.error().message;
  }
  // Two seconds of tone as the mixed WAV, and a float WAV beside it.
  static void write_recorded_audio(const fs::path& folder) {
    ::ql::test::WavBytesSpec spec;
    ::ql::test::write_bytes(folder / "mixed_audio.wav",
                            ::ql::test::wav_bytes(spec, ::ql::test::tone_pcm16(spec.sample_rate, spec.channels, 2.0)));
    ::ql::test::write_bytes(folder / "mixed_audio_f32.wav", "float samples");
  }
  std::size_t logged(std::string_view needle) const { return logs.lines_with(needle).size(); }

  std::shared_ptr<db::Database> database;
  std::shared_ptr<PostProcessingServices> processing;
  EventRecorder recorder{events};
  ::ql::test::LogCapture logs;
};

}  // namespace ql::post_processing::test
