#pragma once
// A dictation from the warm microphone to its snippet: the streaming
// fixture (warm microphone on a simulated 16 kHz device playing 0.25, fake
// Deepgram) plus a real library and scripted whole-clip engines that record
// what they were asked.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "db/sqlite.hpp"
#include "app/settings_values.hpp"
#include "db/db_fixture.hpp"
#include "dictation/clip_dispatch.hpp"
#include "dictation/clip_transcription.hpp"
#include "dictation/snippet_files.hpp"
#include "stream_fixture.hpp"
#include "support/temp_dir.hpp"

namespace ql::dictation::test {

// What one engine was asked.
struct EngineCall {
  DictationSttBackend engine;
  std::size_t samples = 0;
  std::optional<std::filesystem::path> file;
  // The file's folder's permission bits and whether the file existed, seen
  // during the call.
  std::filesystem::perms folder_perms = std::filesystem::perms::unknown;
  bool file_existed = false;
  // The samples it was given.
  std::vector<float> heard;
};

// Each engine answers what the test scripted for it; unscripted, Whisper
// answers "whisper text" and the others run as the program runs them
// (without a file, or for Parakeet and Apple Speech, they fail before any
// request).
class ScriptedClipEngines final : public DictationClipEngines {
 public:
  Task<Result<std::string>> transcribe(DictationServices services, DictationSttBackend engine,
                                       std::span<const float> samples,
                                       std::optional<std::filesystem::path> file) override {
    EngineCall call{engine, samples.size(), file};
    call.heard.assign(samples.begin(), samples.end());
    if (file) {
      std::error_code ec;
      call.folder_perms = std::filesystem::status(file->parent_path(), ec).permissions();
      call.file_existed = std::filesystem::exists(*file, ec);
    }
    std::optional<Result<std::string>> scripted;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(call);
      if (auto found = answers_.find(engine.engine); found != answers_.end()) scripted = found->second;
    }
    if (scripted) co_return *scripted;
    if (engine.engine == DictationSttEngine::Whisper) co_return std::string("whisper text");
    co_return co_await transcribe_audio_file(engine, services, std::vector<float>(samples.begin(), samples.end()),
                                             std::move(file));
  }
  void answer(DictationSttEngine engine, Result<std::string> result) {
    std::lock_guard lock(mutex_);
    answers_.insert_or_assign(engine, std::move(result));
  }
  void reset() {
    std::lock_guard lock(mutex_);
    answers_.clear();
    calls_.clear();
  }
  std::vector<EngineCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<DictationSttEngine, Result<std::string>> answers_;
  std::vector<EngineCall> calls_;
};

class FinalizeTest : public StreamTest {
 protected:
  FinalizeTest() {
    db::test::seed_library(library.path());
    auto opened = runtime->block_on(db::open_database_in(*runtime, library.path()));
    EXPECT_TRUE(opened) << opened.error().message;
    database = std::make_shared<db::Database>(std::move(*opened));
    state.manage(database);
    services.clip_engines = engines;
  }

  // A second connection to the library, for reads and faults the pool must
  // not know about.
  db::Connection raw() {
    auto c = db::Connection::open(library.path() / "recordings.db", {});
    EXPECT_TRUE(c) << c.error().message;
    c->set_busy_timeout(5000);
    return std::move(*c);
  }
  // Makes every insert into, or every audio-path update of, the recordings
  // table fail.
  void refuse(const char* trigger_sql) { ASSERT_TRUE(raw().execute_script(trigger_sql)); }
  static constexpr const char* kRefuseInsert =
      "CREATE TRIGGER refuse_insert BEFORE INSERT ON recordings BEGIN SELECT RAISE(ABORT, 'insert refused'); END;";
  static constexpr const char* kRefuseAudioPath =
      "CREATE TRIGGER refuse_audio BEFORE UPDATE OF audio_path ON recordings "
      "BEGIN SELECT RAISE(ABORT, 'update refused'); END;";

  bool row_exists(const std::string& id) {
    auto c = raw();
    auto st = c.prepare("SELECT COUNT(*) AS n FROM recordings WHERE id = ?1");
    EXPECT_TRUE(st);
    st->bind(1, id);
    auto rows = st->query_all();
    return rows && !rows->empty() && rows->front().integer("n").value_or(0) > 0;
  }
  std::optional<db::Recording> row(const std::string& id) {
    auto got = runtime->block_on(db::get_recording(*database, id));
    EXPECT_TRUE(got) << got.error().message;
    return got ? *got : std::nullopt;
  }
  nlohmann::json outcome_of(const std::string& id) {
    auto r = row(id);
    if (!r || !r->auto_trigger_debug) return nullptr;
    return nlohmann::json::parse(*r->auto_trigger_debug).value("dictationOutcome", nlohmann::json());
  }
  void set_setting(const std::string& key, nlohmann::json value) {
    auto store = app::open_app_settings_file(app, "settings.json");
    ASSERT_TRUE(store);
    (*store)->set(key, std::move(value));
    ASSERT_TRUE((*store)->save());
  }
  std::filesystem::path recordings_root() const { return home.app_data() / "recordings"; }

  ::ql::test::TempDir library;
  std::shared_ptr<db::Database> database;
  std::shared_ptr<ScriptedClipEngines> engines = std::make_shared<ScriptedClipEngines>();
};

}  // namespace ql::dictation::test
