// The start of a dictation: the backend, the target application and the
// recording state it reports, and the replacement commands that answer
// false.

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/settings_values.hpp"
#include "dictation/dictation_begin.hpp"
#include "dictation/frontmost_app.hpp"
#include "dictation_fixture.hpp"

namespace ql::dictation::test {
namespace {

// Adds the recording state to the desktop fixture, since the command reads its status from there.
// `shared` is the same state the command sees, so a test can set its cells or hold its lock.
class DictationBeginTest : public DictationTest {
 protected:
  DictationBeginTest() {
    // The state has to be under management before it is looked up in the next line, or `shared`
    // would stay empty.
    app::manage_app_state(state, app::AppState(app, nullptr, app::AppSettings{}));
    shared = state.try_get<app::SharedAppState>();
  }
  // Sets the three cells under one hold of the lock, so a command that takes the same lock sees
  // them change together. The calls block, so they belong on the test's thread and not in a task.
  void set_cells(std::optional<std::string> current, bool paused, std::optional<std::string> starting) {
    auto locked = shared->lock_blocking();
    locked->current_recording_id->set_blocking(std::move(current));
    locked->is_paused->set_blocking(paused);
    locked->starting_recording_id->set_blocking(std::move(starting));
  }
  std::shared_ptr<app::SharedAppState> shared;
};

TEST_F(DictationBeginTest, WithNoRecordingEverythingIsOff) {
  EXPECT_EQ(call("dictation_begin"),
            ok(R"({"backend":"whisper","frontmostApp":null,"recordingStatus":{"isRecording":false,"isPaused":false,)"
               R"("isStarting":false,"sessionId":null},"currentRecordingId":null})"));
}

TEST_F(DictationBeginTest, ARecordingInProgressIsReportedWithItsId) {
  add_app_window(51, 8100, "gedit");
  // The reported name comes from the program file of the window's process: /usr/bin/gedit gives
  // "gedit".
  windows->set_foreground(51);
  // No starting id is set, yet the reply says `isStarting` is true: a current recording is enough
  // for it. The second half shows the other way there, a starting id with no recording.
  set_cells("rec_42", true, std::nullopt);
  EXPECT_EQ(call("dictation_begin"),
            ok(R"({"backend":"whisper","frontmostApp":"gedit","recordingStatus":{"isRecording":true,"isPaused":true,)"
               R"("isStarting":true,"sessionId":"rec_42"},"currentRecordingId":"rec_42"})"));
  // A start under way, no recording yet.
  set_cells(std::nullopt, false, "audio");
  auto reply = call("dictation_begin");
  ASSERT_TRUE(reply && reply->success);
  auto status = nlohmann::json::parse(reply->body)["recordingStatus"];
  EXPECT_EQ(status, (nlohmann::json{{"isRecording", false}, {"isPaused", false}, {"isStarting", true}, {"sessionId", nullptr}}));
}

TEST_F(DictationBeginTest, TheBackendIsTheDictationSettingUnlessAutoOrBlank) {
  struct Case {
    nlohmann::json dictation;    // null: not stored
    nlohmann::json transcription;
    std::string backend;
  };
  // Blanks around a value are cut, and "auto", a blank or a value that is no string passes the
  // choice on to the transcription setting, with "whisper" when that is absent too. So " auto "
  // with "parakeet" gives "parakeet", and 42 counts as not set.
  for (const auto& c : std::vector<Case>{{nullptr, nullptr, "whisper"},
                                         {"auto", nullptr, "whisper"},
                                         {"  ", "deepgram", "deepgram"},
                                         {" auto ", "parakeet", "parakeet"},
                                         {" groq:whisper-large-v3 ", "deepgram", "groq:whisper-large-v3"},
                                         {42, "ql_transcription", "ql_transcription"}}) {
    // Both keys are removed first, because a null in a row means absent and the row before may
    // have stored something.
    auto store = app::open_app_settings_file(app, "settings.json");
    ASSERT_TRUE(store);
    (*store)->remove("dictation_stt_backend");
    (*store)->remove("transcription_backend");
    if (!c.dictation.is_null()) (*store)->set("dictation_stt_backend", c.dictation);
    if (!c.transcription.is_null()) (*store)->set("transcription_backend", c.transcription);
    EXPECT_EQ(read_dictation_stt_backend(settings), c.backend) << c.dictation.dump();
  }
}

TEST_F(DictationBeginTest, ARecordingStateHeldLongerThanHalfASecondIsBusy) {
  auto* clock = runtime->manual_clock();
  // The front-most tracker runs first and keeps one timer of its own.
  start_frontmost_app_tracker(*services);
  // The count of pending timers shows where the tasks stand: 1 is the tracker's, and 2 means the
  // command has reached its wait. Moving the clock earlier would start the deadline late.
  ASSERT_TRUE(drive_until([&] { return clock->pending() == 1; }));
  auto held = shared->lock_blocking();
  auto rx = shell.invoke("dictation_begin", platform::Payload(nlohmann::json::object()), "dictation");
  // The command waits on the state's lock with its deadline.
  ASSERT_TRUE(drive_until([&] { return clock->pending() == 2; }));
  // Stops one millisecond short to pin the limit: no reply yet, and the next millisecond brings
  // it. The lock stays held throughout.
  runtime->advance(kDictationStateWait - 1ms);
  EXPECT_FALSE(rx.try_recv());
  runtime->advance(1ms);
  std::optional<platform::Reply> reply;
  ASSERT_TRUE(drive_until([&] {
    if (auto r = rx.try_recv()) reply = *r;
    return reply.has_value();
  }));
  EXPECT_EQ(reply, error("Dozovoza is busy. Try dictation again when recording has finished."));
}

TEST_F(DictationBeginTest, ReplacementCommandsAnswerFalseAndTouchNothing) {
  windows->set_foreground(std::nullopt);
  EXPECT_EQ(call("record_dictation_paste_anchor"), ok("false"));
  EXPECT_EQ(call("replace_dictation_text",
                 {{"raw", "um hello"}, {"cleaned", "Hello."}, {"pastedAtMs", 1234}, {"targetApp", "gedit"}}),
            ok("false"));
  // `pastedAtMs` and `targetApp` may be left out without the call being refused.
  EXPECT_EQ(call("replace_dictation_text", {{"raw", "a"}, {"cleaned", "b"}}), ok("false"));
  EXPECT_EQ(clipboard->writes(), 0);
  EXPECT_TRUE(keyboard->shortcuts().empty());
  // A malformed call is refused by the command surface.
  auto refused = call("replace_dictation_text", {{"raw", 5}, {"cleaned", "b"}});
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->success);
}

}  // namespace
}  // namespace ql::dictation::test
