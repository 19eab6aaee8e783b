// The background engine upgrade: the settings record across a run, the
// switch when idle, and what holds it back.

#include "app/app_state.hpp"
#include "app/settings_loader.hpp"
#include "app/settings_values.hpp"
#include "model_host_fixture.hpp"
#include "models/engine_upgrade.hpp"

namespace ql::models::test {
namespace {

// These names serve both as the key for whisper_entry() and as the file name in the models folder.
constexpr const char* kSmall = "ggml-distil-small.en.bin";
constexpr const char* kLarge = "ggml-distil-large-v3.bin";

// Loads the app state and puts it under management at once, because set_recording() and the
// upgrade calls in the tests fetch it from there.
class EngineUpgradeFixture : public ModelHostTest {
 protected:
  EngineUpgradeFixture() { app::manage_app_state(state, app::load_app_state(app)); }
  // The general settings' switch, as the page sets it.
  void offline(bool on) { ASSERT_EQ(call_json("set_offline_mode", Json{{"enabled", on}}), ok("null")); }

  // Registers the reply under the path of the model's real download URL. Serving the same file
  // again replaces the reply, which is how a test turns a failing host into a working one.
  void serve(const char* file, ::ql::test::FakeReply reply) { host.on("GET", path_of(whisper_entry(file).url), reply); }
  // 2,200,000 bytes are enough for the file to be taken as whole; the truncated-file test uses
  // 1,000, which are not.
  void serve_model(const char* file) { serve(file, ::ql::test::FakeReply::text(200, pattern_bytes(2'200'000))); }
  Json record() { return read_engine_upgrade_record(settings); }
  // Null stands for a missing key, a stored null and a failed read alike.
  Json setting(const char* key) {
    auto value = app::read_settings_value(app.settings, key);
    return value && *value ? **value : Json();
  }
  void set_setting(const char* key, Json value) { ASSERT_TRUE(app::write_settings_value(app.settings, key, std::move(value))); }
  // Before the first run the record is null, not an object, and value() would throw on it; hence
  // the check first.
  bool status_is(const char* status) {
    auto r = record();
    return r.is_object() && r.value("status", "") == status;
  }
  // The id sits behind the app state's lock, which can only be awaited in a coroutine. block_on()
  // returns once it is set, so the capture by reference holds and the next line of a test sees the
  // new value.
  void set_recording(std::optional<std::string> id) {
    runtime->block_on([&]() -> Task<void> {
      auto shared = state.try_get<app::SharedAppState>();
      auto locked = co_await shared->lock();
      co_await locked->current_recording_id->set(id);
    });
  }
};

// The upgrade of a user who turned offline mode off.
class EngineUpgradeTest : public EngineUpgradeFixture {
 protected:
  // Offline mode starts on, and while it is, the tests below would never see a download.
  EngineUpgradeTest() { offline(false); }
};

// Offline mode is on at every start: a download left pending does not
// resume at start-up, the one the first-run setup asks for does not start,
// and no request reaches the model host; the record waits as it was until
// the switch goes off, which resumes it.
class OfflineEngineUpgradeTest : public EngineUpgradeFixture {};

TEST_F(OfflineEngineUpgradeTest, NothingIsDownloadedUntilOfflineModeIsTurnedOff) {
  serve_model(kSmall);
  EXPECT_EQ(call_json("get_offline_mode"), ok("true"));
  // One attempt and an error are already noted, so any run that touched the record would show up
  // in the comparison below.
  const Json pending{{"target_model", kSmall}, {"status", "pending"}, {"last_error", "timed out"}, {"attempts", 1}};
  set_setting("engine_upgrade", pending);
  init_engine_upgrade(models, state.try_get<app::SharedAppState>());  // a start
  EXPECT_EQ(call_json("begin_background_model_upgrade"), ok("null"));
  runtime->run_until_idle();
  EXPECT_TRUE(host.requests().empty());
  EXPECT_EQ(record(), pending);
  EXPECT_FALSE(fs::exists(models_dir() / kSmall));

  offline(false);
  EXPECT_EQ(call_json("get_offline_mode"), ok("false"));
  // Nothing but the switch going off has happened since, so that alone resumed the download;
  // attempts goes from 1 to 2.
  ASSERT_TRUE(pump_until([&] { return status_is("applied"); }));
  EXPECT_EQ(host.requests().size(), 1u);
  EXPECT_EQ(record()["attempts"], 2);

  // On again: a later start downloads nothing more either way.
  offline(true);
  set_setting("engine_upgrade", pending);
  // The upgrade that was applied above set the backend to "whisper", which by itself would stop
  // another run. Cleared, only offline mode is left to hold it back.
  set_setting("transcription_backend", "");
  init_engine_upgrade(models, state.try_get<app::SharedAppState>());
  runtime->run_until_idle();
  EXPECT_EQ(host.requests().size(), 1u);
}

TEST_F(EngineUpgradeTest, FreshUserGetsDistilSmallAppliedWhenIdle) {
  serve_model(kSmall);
  // The recorder hides the fixture's member of the same name, hence this->events. It has to be
  // attached before the command, or early events would be missed.
  EventRecorder events(this->events);
  EXPECT_EQ(call_json("begin_background_model_upgrade"), ok("null"));
  // Written before the download starts.
  EXPECT_EQ(events.count("engine-upgraded"), 0u);
  ASSERT_TRUE(pump_until([&] { return events.count("engine-upgraded") == 1; }));
  EXPECT_EQ(record(), (Json{{"target_model", kSmall}, {"status", "applied"}, {"last_error", nullptr}, {"attempts", 1}}));
  auto names = events.names();
  auto ready = std::find(names.begin(), names.end(), "model-upgrade-ready");
  auto upgraded = std::find(names.begin(), names.end(), "engine-upgraded");
  // Names are kept in the order the events came. Had the ready event never come, `ready` would be
  // end(), which is not before `upgraded`, so the check fails for that as well.
  EXPECT_LT(ready, upgraded);
  EXPECT_EQ(events.payload_texts_of("model-upgrade-ready"), std::vector<std::string>{R"({"model":"ggml-distil-small.en.bin"})"});
  EXPECT_EQ(events.payload_texts_of("engine-upgraded"),
            std::vector<std::string>{R"({"backend":"whisper","model":"ggml-distil-small.en.bin"})"});
  EXPECT_EQ(setting("transcription_backend"), "whisper");
  EXPECT_EQ(setting("active_whisper_model"), kSmall);
  EXPECT_TRUE(fs::exists(models_dir() / kSmall));

  // Applied: later runs stop at the explicit backend.
  EXPECT_EQ(call_json("begin_background_model_upgrade"), ok("null"));
  runtime->run_until_idle();
  // Still the one request of the first run.
  EXPECT_EQ(host.requests().size(), 1u);
}

TEST_F(EngineUpgradeTest, RecordIsDownloadingWhileTheBodyArrives) {
  ::ql::test::FakeReply slow;
  // 30 chunks of 100,000 bytes, 50 ms apart, take about 1.5 seconds, long enough to look at the
  // record and send a second command while the body is still arriving.
  for (int i = 0; i < 30; ++i) slow.chunks.push_back(pattern_bytes(100'000, i));
  slow.chunk_interval = std::chrono::milliseconds(50);
  serve(kSmall, slow);
  EventRecorder events(this->events);
  EXPECT_EQ(call_json("begin_background_model_upgrade"), ok("null"));
  // Read without running the runtime any further: the record is written by the time the command
  // has answered.
  EXPECT_EQ(record(), (Json{{"target_model", kSmall}, {"status", "downloading"}, {"last_error", nullptr}, {"attempts", 1}}));
  // A second command while it runs starts nothing.
  EXPECT_EQ(call_json("begin_background_model_upgrade"), ok("null"));
  ASSERT_TRUE(pump_until([&] { return status_is("applied"); }));
  EXPECT_EQ(host.requests().size(), 1u);
  // Still 1, so the second command did not count as an attempt either.
  EXPECT_EQ(record()["attempts"], 1);
}

// Small is chosen when the language is missing, empty, not a string, "en" or "auto". The match is
// exact, without trimming or folding case: "en-US", "EN" and " en" all lead to the large model, as
// "de" does.
TEST_F(EngineUpgradeTest, LanguageChoosesTheTarget) {
  struct Case {
    Json language;
    const char* target;
  } cases[] = {{Json(), kSmall}, {"en", kSmall}, {"auto", kSmall}, {"", kSmall}, {7, kSmall},
               {"de", kLarge},  {"en-US", kLarge}, {"EN", kLarge}, {" en", kLarge}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language.dump());
    // Written without a target_model, so the name read after the run must have been chosen by this
    // run and not by the one before.
    set_setting("engine_upgrade", Json{{"status", "pending"}, {"attempts", 0}});
    // The null case stands for a missing key, so the key is removed rather than stored as null.
    if (c.language.is_null()) {
      auto store = app::open_app_settings_file(app, "settings.json");
      (*store)->remove("transcription_language");
    } else {
      set_setting("transcription_language", c.language);
    }
    serve(c.target, ::ql::test::FakeReply::text(500, "no"));  // fails quickly: status "pending"
    run_engine_upgrade(*models, state.try_get<app::SharedAppState>());
    // The target is in the record as soon as the call returns, before the download has failed.
    EXPECT_EQ(record()["target_model"], c.target);
    // Waits for the failure, so that the next round does not begin while this download is still
    // running.
    ASSERT_TRUE(pump_until([&] { return status_is("pending"); }));
  }
}

TEST_F(EngineUpgradeTest, RecordingHoldsTheSwitchUntilSessionStopped) {
  init_engine_upgrade(models, state.try_get<app::SharedAppState>());
  serve_model(kSmall);
  // Set before the download starts, so that it is sure to finish during a recording.
  set_recording("rec-1");
  EventRecorder events(this->events);
  EXPECT_EQ(call_json("begin_background_model_upgrade"), ok("null"));
  ASSERT_TRUE(pump_until([&] { return events.count("model-upgrade-ready") == 1; }));
  // Gives a switch the chance to happen; without this the checks for its absence would prove
  // little.
  runtime->run_until_idle();
  EXPECT_TRUE(status_is("ready"));
  EXPECT_EQ(events.count("engine-upgraded"), 0u);
  EXPECT_EQ(setting("transcription_backend"), Json());

  // Another session-stopped while still recording changes nothing.
  (void)this->events.emit("session-stopped", nlohmann::ordered_json::object());
  runtime->run_until_idle();
  EXPECT_TRUE(status_is("ready"));

  // The id is cleared before the event is sent: the event makes the upgrade look again, and an id
  // still set would hold it back as it did above.
  set_recording(std::nullopt);
  (void)this->events.emit("session-stopped", nlohmann::ordered_json::object());
  ASSERT_TRUE(pump_until([&] { return events.count("engine-upgraded") == 1; }));
  EXPECT_TRUE(status_is("applied"));
  EXPECT_EQ(setting("active_whisper_model"), kSmall);
}

TEST_F(EngineUpgradeTest, ExplicitBackendsAreRespected) {
  // Chosen before: nothing is written, nothing downloaded.
  set_setting("transcription_backend", "deepgram");
  EXPECT_EQ(call_json("begin_background_model_upgrade"), ok("null"));
  runtime->run_until_idle();
  // There is no record at all, not even one marked as applied.
  EXPECT_EQ(record(), Json());
  EXPECT_EQ(host.requests().size(), 0u);

  // Chosen while the download runs: marked applied, settings untouched.
  set_setting("transcription_backend", "   ");
  ::ql::test::FakeReply slow;
  // 25 chunks, 40 ms apart, take about a second, which leaves time to choose a backend in the
  // middle of the download.
  for (int i = 0; i < 25; ++i) slow.chunks.push_back(pattern_bytes(100'000, i));
  slow.chunk_interval = std::chrono::milliseconds(40);
  serve(kSmall, slow);
  EventRecorder events(this->events);
  // A backend of blanks only counts as not chosen, so this run does start.
  EXPECT_EQ(call_json("begin_background_model_upgrade"), ok("null"));
  EXPECT_TRUE(status_is("downloading"));
  set_setting("transcription_backend", "deepgram");
  ASSERT_TRUE(pump_until([&] { return status_is("applied"); }));
  EXPECT_EQ(setting("transcription_backend"), "deepgram");
  EXPECT_EQ(setting("active_whisper_model"), Json());
  // "applied" here means that the upgrade is closed, not that the engine was switched; the missing
  // event is what tells the two apart.
  EXPECT_EQ(events.count("engine-upgraded"), 0u);
}

TEST_F(EngineUpgradeTest, FailuresArePendingAndResumeAtStartUpButCancelStays) {
  serve(kSmall, ::ql::test::FakeReply::text(404, "Not Found"));
  EXPECT_EQ(call_json("begin_background_model_upgrade"), ok("null"));
  // An HTTP failure leaves the upgrade pending, the status that a start-up picks up again.
  ASSERT_TRUE(pump_until([&] { return status_is("pending"); }));
  EXPECT_EQ(record()["last_error"], "The download failed: 127.0.0.1 does not have the file asked for (HTTP status 404). Try again later.");

  serve_model(kSmall);
  init_engine_upgrade(models, state.try_get<app::SharedAppState>());  // the next start-up
  // Read right after the call: the new attempt is counted and the old error cleared before the
  // download has ended.
  EXPECT_EQ(record()["attempts"], 2);
  EXPECT_EQ(record()["last_error"], Json());
  ASSERT_TRUE(pump_until([&] { return status_is("applied"); }));

  // Cancelled: neither start-up nor the command resumes it.
  set_setting("engine_upgrade", Json{{"target_model", kSmall}, {"status", "cancelled"}, {"attempts", 3}});
  // Clears the backend set by the applied run, so that the cancelled status is the only thing that
  // can stop the upgrade.
  set_setting("transcription_backend", "");
  init_engine_upgrade(models, state.try_get<app::SharedAppState>());
  EXPECT_EQ(call_json("begin_background_model_upgrade"), ok("null"));
  runtime->run_until_idle();
  EXPECT_TRUE(status_is("cancelled"));
  EXPECT_EQ(record()["attempts"], 3);
}

TEST_F(EngineUpgradeTest, CancellingTheDownloadMarksCancelled) {
  ::ql::test::FakeReply slow;
  // 40 chunks, 100 ms apart, take about 4 seconds, so the download is still running when it is
  // cancelled.
  for (int i = 0; i < 40; ++i) slow.chunks.push_back(pattern_bytes(100'000, i));
  slow.chunk_interval = std::chrono::milliseconds(100);
  serve(kSmall, slow);
  EventRecorder events(this->events);
  EXPECT_EQ(call_json("begin_background_model_upgrade"), ok("null"));
  // Waits for the first progress event, so that the cancel meets a download that has really begun.
  ASSERT_TRUE(pump_until([&] { return events.count("model-download-progress") > 0; }));
  // The empty name still reaches the running upgrade.
  EXPECT_EQ(call_json("cancel_model_download", {{"modelName", ""}}), ok("null"));
  ASSERT_TRUE(pump_until([&] { return status_is("cancelled"); }));
  // The partial file, kept under the model's name plus .download, is gone as well.
  EXPECT_FALSE(fs::exists(models_dir() / (std::string(kSmall) + ".download")));
}

TEST_F(EngineUpgradeTest, TruncatedTargetIsReplacedNotInstalled) {
  make_file(models_dir() / kSmall, 1'000);  // far below the floor
  serve_model(kSmall);
  EXPECT_EQ(call_json("begin_background_model_upgrade"), ok("null"));
  ASSERT_TRUE(pump_until([&] { return status_is("applied"); }));
  // The size of the served body, so the 1,000-byte file was replaced and not taken for an
  // installed model.
  EXPECT_EQ(fs::file_size(models_dir() / kSmall), 2'200'000u);

  // A whole file already there: no request, ready at once.
  set_setting("engine_upgrade", Json());
  // A stored null counts as not chosen. Record and backend are both reset, since either would keep
  // a finished upgrade from running again.
  set_setting("transcription_backend", nullptr);
  EventRecorder events(this->events);
  EXPECT_EQ(call_json("begin_background_model_upgrade"), ok("null"));
  ASSERT_TRUE(pump_until([&] { return status_is("applied"); }));
  // The one request is from the first half of the test; the second run found the file and went
  // straight on to the switch.
  EXPECT_EQ(host.requests().size(), 1u);
  EXPECT_EQ(events.count("model-download-progress"), 0u);
}

TEST_F(EngineUpgradeTest, FailedSaveLeavesTheUpgradeReady) {
  serve_model(kSmall);
  init_engine_upgrade(models, state.try_get<app::SharedAppState>());
  // The recording holds the upgrade at "ready", which gives the test a moment to replace the
  // writer after the download and before the switch.
  set_recording("rec-1");
  EventRecorder events(this->events);
  EXPECT_EQ(call_json("begin_background_model_upgrade"), ok("null"));
  ASSERT_TRUE(pump_until([&] { return status_is("ready"); }));
  runtime->run_until_idle();

  // The app saves through this same store object, so a writer set here also applies to the
  // upgrade's own save.
  auto store = *app::open_app_settings_file(app, "settings.json");
  store->set_writer_for_testing([](const fs::path&, std::string_view) -> Result<void> { return fail("disk full"); });
  set_recording(std::nullopt);
  (void)this->events.emit("session-stopped", nlohmann::ordered_json::object());
  runtime->run_until_idle();
  EXPECT_EQ(events.count("engine-upgraded"), 0u);
  EXPECT_TRUE(status_is("ready"));
  // Null again: the failed save leaves no new backend behind in memory either, so the app does not
  // go on with a setting that was never stored.
  EXPECT_EQ(setting("transcription_backend"), Json());

  // An empty function brings back the normal writer. As the upgrade stayed "ready", the next
  // session-stopped is enough to try the switch again.
  store->set_writer_for_testing({});
  (void)this->events.emit("session-stopped", nlohmann::ordered_json::object());
  ASSERT_TRUE(pump_until([&] { return events.count("engine-upgraded") == 1; }));
  EXPECT_TRUE(status_is("applied"));
}

}  // namespace
}  // namespace ql::models::test
