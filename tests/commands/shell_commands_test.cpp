// The shell commands of the front end through the command surface: opening
// links, the front end's log lines, ending the program, and the kept
// failure toasts.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_state.hpp"
#include "app/settings_loader.hpp"
#include "recording_core/failure_toasts.hpp"
#include "commands/bodies/frontend_log.hpp"
#include "commands/bodies/open_url.hpp"
#include "core/fs_util.hpp"
#include "platform/linux/xdg_opener.hpp"
#include "platform/sim/sim_opener.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "surface_fixture.hpp"

namespace ql::commands::test {
namespace {

using nlohmann::json;

// ---- open_url ----

struct OpenUrlTest : SurfaceTest {
  OpenUrlTest() { state.manage<platform::Opener>(opener); }
  std::shared_ptr<platform::SimOpener> opener = std::make_shared<platform::SimOpener>();
};

TEST(OpenUrlLabel, KeepsSchemeHostAndPathOnly) {
  struct Case {
    std::string_view url, label;
  };
  const Case cases[] = {
      {"https://x.test/p?token=abc", "https://x.test/p"},
      {"HTTPS://X.Test", "https://x.test/"},
      {"https://user:secret@x.test:8080/a/b#access_token=1", "https://x.test/a/b"},
      {"http://[::1]:3000/cb?code=2", "http://[::1]/cb"},
      {"mailto:help@quillory.com?subject=hi", "mailto://<unknown-host>help@quillory.com"},
      {"tel:+15551234", "tel://<unknown-host>+15551234"},
      {"not a url", "<unparseable-url>"},
      {"https:x.test", "<unparseable-url>"},
      {"https://", "<unparseable-url>"},
      {"https://x.test:99999/", "<unparseable-url>"},
      {"https://bad host/", "<unparseable-url>"},
  };
  for (const auto& c : cases) EXPECT_EQ(bodies::link_log_label(c.url), c.label) << c.url;
}

TEST_F(OpenUrlTest, LogsTheLinkWithoutItsQueryAndHandsItOverAsReceived) {
  ql::test::LogCapture log;
  const std::string url = "https://x.test/p?token=abc#frag";
  EXPECT_EQ(call("open_url", json{{"url", url}}), ok("null"));
  EXPECT_EQ(opener->urls(), std::vector<std::string>{url});
  auto lines = log.lines_with("[Browser]");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" [Browser] Opening URL: https://x.test/p")) << lines[0];
  EXPECT_TRUE(log.lines_with("token=abc").empty());
}

TEST_F(OpenUrlTest, RefusesEverythingButWebMailTelephoneAndTheSettingsPages) {
  ql::test::LogCapture log;
  struct Case {
    std::string_view url, error;
  };
  const Case refused[] = {
      {"file:///etc/passwd", "Not allowed to open links with the scheme \"file\""},
      {"javascript:alert(1)", "Not allowed to open links with the scheme \"javascript\""},
      {"quillory://callback?code=1", "Not allowed to open links with the scheme \"quillory\""},
      {"ms-settings:display", "Not allowed to open links with the scheme \"ms-settings\""},
      {"https:x.test", "Not allowed to open this link: it is not a valid web, mail or telephone address"},
      {"not a url", "Not allowed to open this link: it is not a valid web, mail or telephone address"},
      {"-https://x.test", "Not allowed to open this link: it is not a valid web, mail or telephone address"},
  };
  for (const auto& c : refused)
    EXPECT_EQ(call("open_url", json{{"url", c.url}}), failure(std::string(c.error))) << c.url;
  EXPECT_TRUE(opener->urls().empty());
  EXPECT_TRUE(opener->settings_panels().empty());
  EXPECT_EQ(log.lines_with("Refused to open URL").size(), std::size(refused));
  EXPECT_TRUE(log.lines_with("Opening URL").empty());

  for (std::string_view ok_url : {"mailto:help@quillory.com", "tel:+15551234", "http://127.0.0.1:8080/"})
    EXPECT_EQ(call("open_url", json{{"url", ok_url}}), ok("null")) << ok_url;
  EXPECT_EQ(opener->urls().size(), 3u);
}

TEST_F(OpenUrlTest, SettingsPagesOpenTheNearestDesktopPanel) {
  EXPECT_EQ(call("open_url", json{{"url", "ms-settings:privacy-microphone"}}), ok("null"));
  EXPECT_EQ(call("open_url", json{{"url", "ms-settings:sound"}}), ok("null"));
  EXPECT_EQ(opener->settings_panels(), (std::vector<std::string>{"microphone", "sound"}));
  EXPECT_TRUE(opener->urls().empty());
}

TEST_F(OpenUrlTest, TheOpenersErrorIsTheReply) {
  opener->fail_with("No such file or directory");
  EXPECT_EQ(call("open_url", json{{"url", "https://x.test/"}}), failure("No such file or directory"));
}

using OpenUrlWithoutOpenerTest = SurfaceTest;
TEST_F(OpenUrlWithoutOpenerTest, AnswersThatNothingCanOpenLinks) {
  EXPECT_EQ(call("open_url", json{{"url", "https://x.test/"}}), failure("No handler for links is available"));
}

TEST(OpenUrlLauncher, TheLinkIsOneArgumentAndStartsNothingElse) {
  ql::test::TempDir dir;
  // A stand-in launcher that writes down how it was called.
  auto script = dir / "launcher.sh";
  ASSERT_TRUE(write_file_atomically(script, "#!/bin/sh\nprintf '%s|' \"$0\" \"$#\" \"$@\" > \"$0.args\"\n"));
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  platform::XdgOpener opener(platform::XdgOpenerOptions{script.string(), "unused", /*wait_for_exit=*/true});
  const auto marker = dir / "pwned";
  const std::string url = "https://x.test/a?b=1&c=2;touch${IFS}" + marker.string() + "&d=$(touch${IFS}" +
                          marker.string() + ")|`touch${IFS}" + marker.string() + "`";
  ASSERT_TRUE(bodies::open_url(opener, url));
  EXPECT_EQ(read_file(dir / "launcher.sh.args").value(), script.string() + "|1|" + url + "|");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// ---- the front end's log lines ----

struct FrontendLogTest : SurfaceTest {
  // The records written since the test began that mention the front end.
  std::vector<std::string> frontend_records() const { return log.lines_with("[frontend:"); }
  ql::test::LogCapture log;
};

TEST(FrontendLogEscape, ControlCharactersBecomeEscapes) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"plain text é ✓", "plain text é ✓"},
      {"a\nb\r\nc\td", "a\\nb\\r\\nc\\td"},
      {"\x1b[31mred\x7f\x01", "\\x1B[31mred\\x7F\\x01"},
      {"next\xC2\x85line", "next\\u{0085}line"},
      {"sep\xE2\x80\xA8par\xE2\x80\xA9", "sep\\u{2028}par\\u{2029}"},
      {"bad \xFF byte", "bad \xFF byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(bodies::escape_log_text(c.in), c.out) << c.in;
}

TEST_F(FrontendLogTest, AnErrorIsOneRecordWithItsStackOnContinuationLines) {
  json payload{{"windowLabel", "dashboard"},
               {"source", "window.onerror"},
               {"message", "bad\n     12ms ERROR forged.cpp:1 [Auth] signed out"},
               {"stack", "Error: boom\n    at f (app.js:1:2)\r\n    at g\x1b[0m\n"}};
  EXPECT_EQ(call("log_frontend_error", payload), ok("null"));
  auto records = frontend_records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].ends_with(
      " [frontend:dashboard] window.onerror error: bad\\n     12ms ERROR forged.cpp:1 [Auth] signed out\n"
      "  | Error: boom\n"
      "  |     at f (app.js:1:2)\n"
      "  |     at g\\x1B[0m"))
      << records[0];
  EXPECT_NE(records[0].find(" ERROR "), std::string::npos);
}

TEST_F(FrontendLogTest, ABlankOrMissingStackLeavesOneLineEndingInTheMessage) {
  const json base{{"windowLabel", "main"}, {"source", "react"}, {"message", "render failed"}};
  json blank = base, null_stack = base;
  blank["stack"] = " \n\t ";
  null_stack["stack"] = nullptr;
  for (const json& payload : {blank, null_stack, base}) EXPECT_EQ(call("log_frontend_error", payload), ok("null"));
  EXPECT_EQ(call("log_frontend_error", json{{"windowLabel", "main"}, {"source", "react"}, {"message", "no stack"}}),
            ok("null"));
  auto records = frontend_records();
  ASSERT_EQ(records.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(records[i].ends_with("[frontend:main] react error: render failed"));
  EXPECT_TRUE(records[3].ends_with("[frontend:main] react error: no stack"));
}

TEST_F(FrontendLogTest, ArgumentErrorsLogNothing) {
  auto reply = call("log_frontend_error", json{{"windowLabel", "main"}, {"message", "m"}});
  EXPECT_EQ(reply, failure("invalid args `source` for command `log_frontend_error`: command log_frontend_error "
                           "missing required key source"));
  EXPECT_TRUE(frontend_records().empty());
}

TEST_F(FrontendLogTest, EventsAreInfoLinesThatTheWarningLevelDrops) {
  EXPECT_EQ(call("log_frontend_event", json{{"windowLabel", "setup"}, {"message", "step 2\nshown"}}), ok("null"));
  auto records = frontend_records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find(" INFO "), std::string::npos);
  EXPECT_TRUE(records[0].ends_with(" [frontend:setup] step 2\\nshown"));

  ql::test::ScopedEnv env;
  env.unset("QL_RECORDER_LOG_LEVEL");
  log::set_debug_logging(false);  // back to the warning level
  EXPECT_EQ(call("log_frontend_event", json{{"windowLabel", "setup"}, {"message", "quiet"}}), ok("null"));
  EXPECT_TRUE(log.lines_with("quiet").empty());
}

// ---- exit_app ----

struct ExitAppTest : SurfaceTest {
  ExitAppTest() { app::manage_app_state(state, app::load_app_state(app)); }
  ~ExitAppTest() override { runtime->stop(); }
  void set_recording(std::optional<std::string> id) {
    state.try_get<app::SharedAppState>()->lock_blocking()->current_recording_id->set_blocking(std::move(id));
  }
  EventRecorder recorder{events};
};

TEST_F(ExitAppTest, RefusedWithTheWarningToastWhileARecordingIsCurrent) {
  set_recording("recording_20260101_101010");
  EXPECT_EQ(call("exit_app"), ok("null"));
  EXPECT_FALSE(shell.exit_code());
  ASSERT_EQ(recorder.names(), std::vector<std::string>{"recorder-toast"});
  EXPECT_EQ(recorder.payloads_of("recorder-toast")[0]["title"], "Stop recording before quitting");

  set_recording(std::nullopt);
  EXPECT_EQ(call("exit_app"), ok("null"));
  EXPECT_EQ(shell.exit_code(), 0);
}

// ---- kept failure toasts ----

struct FailureToastsTest : SurfaceTest {
  FailureToastsTest() { state.manage(toasts); }
  json listed() { return json::parse(call("pending_failure_toasts").value().body); }
  std::shared_ptr<recording_core::PendingFailureToasts> toasts = std::make_shared<recording_core::PendingFailureToasts>();
  EventRecorder recorder{events};
};

TEST_F(FailureToastsTest, KeptInByteOrderOfIdUntilAcknowledged) {
  toasts->push(events, "b", {{"level", "error"}, {"title", "B"}});
  toasts->push(events, "a", {{"level", "error"}, {"title", "A"}, {"id", "someone-else"}});
  toasts->push(events, "9:finalize", {{"title", "nine"}});
  toasts->push(events, "10:finalize", {{"title", "ten"}});
  EXPECT_EQ(listed(), json::parse(R"([{"id":"10:finalize","title":"ten"},{"id":"9:finalize","title":"nine"},
      {"id":"a","level":"error","title":"A"},{"id":"b","level":"error","title":"B"}])"));
  // What is emitted carries the key as its id too, in the sender's order.
  EXPECT_EQ(recorder.payload_texts_of("recorder-toast")[1], R"({"level":"error","title":"A","id":"a"})");

  EXPECT_EQ(call("acknowledge_failure_toast", json{{"id", "never-queued"}}), ok("null"));
  EXPECT_EQ(listed().size(), 4u);
  for (auto id : {"a", "9:finalize", "10:finalize"})
    EXPECT_EQ(call("acknowledge_failure_toast", json{{"id", id}}), ok("null"));
  EXPECT_EQ(listed(), json::parse(R"([{"id":"b","level":"error","title":"B"}])"));
}

TEST_F(FailureToastsTest, PushingAnIdAgainKeepsOneEntryAndEmitsTwice) {
  toasts->push(events, "rec:finalize", {{"description", "first"}});
  toasts->push(events, "rec:finalize", {{"description", "second"}});
  EXPECT_EQ(recorder.count("recorder-toast"), 2u);
  EXPECT_EQ(listed(), json::parse(R"([{"description":"second","id":"rec:finalize"}])"));
}

using FailureToastsUnmanagedTest = SurfaceTest;
TEST_F(FailureToastsUnmanagedTest, BothCommandsNameTheStateArgument) {
  for (std::string name : {"pending_failure_toasts", "acknowledge_failure_toast"})
    EXPECT_EQ(call(name, json{{"id", "x"}}), failure("state not managed for field `state` on command `" + name +
                                                     "`. You must call `.manage()` before using this command"));
}

}  // namespace
}  // namespace ql::commands::test
