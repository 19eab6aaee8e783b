// A dictation with the Quillory cloud engine in the program's own windows,
// signed in to the fake cloud program, with a private PulseAudio server
// feeding the microphone: the held hot-key streams through the fake's live
// socket, the clean-up goes through its transform, and the text reaches the
// snippet and is pasted into another application's window, the paste
// target the user clicked into; a service that answers the stream's close
// too late leaves the saved clip's transcription to be pasted and kept;
// with the workspace's transcription credits used up, the next press is
// refused and the credits toast shows. The
// sign-in is made first by the same program run with its test bridge; the
// screens are saved as PNG for a person to look at.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "bridge_caller.hpp"
#include "cloud_road_sign_in.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "fake_cloud_process.hpp"
#include "page_text.hpp"
#include "sound_machine.hpp"
#include "support/x11_paste_target/pasted_line.hpp"
#include "windowed_program.hpp"

namespace ql::program::test {
// A namespace of its own: a unity build compiles this file with the other
// windowed checks, whose helpers have the same names.
namespace cloud_dictation_windows {

using namespace std::chrono_literals;
using nlohmann::json;

// Where the paste target puts its window.
constexpr int kTargetX = 60;
constexpr int kTargetY = 60;
constexpr unsigned kTargetWidth = 300;
constexpr unsigned kTargetHeight = 200;

struct CloudRoadDictationWindowsTest : ProgramWindowsTest {
  // The live socket's upgrades the fake has seen.
  static std::size_t live_upgrades(::ql::test::FakeCloudProcess& cloud) {
    std::size_t n = 0;
    for (const auto& request : cloud.requests())
      if (request["path"].get<std::string>().starts_with("/v3/rest/recorder/transcribe")) ++n;
    return n;
  }
  static std::size_t transforms(::ql::test::FakeCloudProcess& cloud) {
    std::size_t n = 0;
    for (const auto& request : cloud.requests())
      if (request["method"] == "POST" && request["path"] == "/v3/rest/recorder/transform") ++n;
    return n;
  }
  // Holds the hot-key until the dictation window listens and a second
  // and a half has passed; `spoken`, when given, is what the fake's live
  // socket hears meanwhile, on top of what it makes of the tone, as finals
  // or, with `final_lines` false, as interim results.
  static bool dictate(::ql::test::XDesktop& x, ::ql::test::FakeCloudProcess& cloud, const std::vector<std::string>& spoken = {},
                      bool final_lines = true) {
    x.key("Alt_L", true);
    auto window = x.wait_for_window(400, 280, 120s);
    if (window && !spoken.empty()) {
      json lines = json::array();
      for (const auto& text : spoken) lines.push_back({{"text", text}, {"is_final", final_lines}});
      const std::string body = json{{"lines", lines}}.dump();
      // The socket opens as the window listens, or a moment later.
      EXPECT_TRUE(poll_until(10s, [&] {
        auto [status, reply] = cloud.send("POST", "/__fake/live/lines", body);
        const json answer = json::parse(reply, nullptr, false);
        return status == 200 && answer.is_object() && answer.value("connections", 0) >= 1;
      })) << "no open live socket heard the words";
    }
    if (window) std::this_thread::sleep_for(1500ms);
    x.key("Alt_L", false);
    return window.has_value();
  }
  // The newest snippet's row once its notes hold `needle`.
  static std::optional<db::Recording> snippet_with(Runtime& runtime, db::Database& database, const std::string& id,
                                                   const std::string& needle) {
    std::optional<db::Recording> row;
    (void)poll_until(120s, [&] {
      auto got = runtime.block_on(db::get_recording(database, id), 30s);
      if (got && *got) row = **got;
      return row && row->notes.find(needle) != std::string::npos;
    });
    return row;
  }
  static std::vector<std::filesystem::path> folders_in(const std::filesystem::path& dir) {
    std::error_code ec;
    std::vector<std::filesystem::path> out(std::filesystem::directory_iterator(dir, ec),
                                           std::filesystem::directory_iterator());
    return out;
  }
};

TEST_F(CloudRoadDictationWindowsTest, AHeldHotKeyStreamsThroughTheFakeAndExhaustedCreditsShowTheToast) {
  ::ql::test::SoundMachine sound;
  if (auto started = sound.start(/*output_tone=*/true); !started)
    GTEST_SKIP() << "no private PulseAudio: " << started.error().message;
  env.set("PULSE_SERVER", sound.address());
  ::ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << joined(cloud.process().lines());
  write_data_file("settings.json", {{"onboarding", {{"completed", true}}},
                                    {"auto_launch_default_applied_v1", true},
                                    {"local_api_base", cloud.address()},
                                    {"use_local_ql", true},
                                    {"selected_workspace", "analytical-engines"},
                                    {"dictation_stt_backend", "ql_transcription"},
                                    {"snippet_cleaner_backend", "ql_agent"},
                                    // What a dictation that never came up shows the end of.
                                    {"debug_logging_enabled", true}});
  const auto log = home.app_data() / "logs" / "recorder.log";
  {
    ::ql::test::BridgeCaller caller;
    ASSERT_NO_FATAL_FAILURE(::ql::test::sign_in_once(caller, cloud));
  }

  ASSERT_TRUE(start_desktop(/*tray=*/false));
  ::ql::test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program_ready(program));
  ::ql::test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());
  // The main window's page, which listens for the hot-key, is drawn.
  auto bar = x.wait_for_window([](const ::ql::test::ScreenWindow& w) { return is_bar_window(w) && w.height >= 320; }, 120s);
  ASSERT_TRUE(bar) << "the bar's window never took the vertical bar's size";
  (void)settled(x, *bar);
  // The dashboard the program opens at its start appears once its page has
  // drawn: the application dictated into comes after it, in front of it.
  ASSERT_TRUE(x.wait_for_window(kDashboardWidth, kDashboardHeight, 120s))
      << "no dashboard at the start\n" << joined(program.lines());
  // The application the user dictates into, clicked into first: the
  // front-most window.
  ::ql::test::ProgramProcess target(::ql::test::ProgramProcess::Other{::ql::test::beside_test_program(QL_X11_PASTE_TARGET)},
                              {"Cloud notes"});
  ASSERT_TRUE(target.wait_for_line("[ready] ", 30s)) << joined(target.lines());
  x.click(kTargetX + kTargetWidth / 2, kTargetY + kTargetHeight / 2);
  ASSERT_TRUE(target.wait_for_line("[focused]", 30s)) << joined(target.lines());

  // One dictation: through the live socket, then the transform, into a
  // snippet holding the fake's words, pasted into the target. It is long
  // enough for the clean-up to split it into paragraphs, so what is pasted
  // holds blank lines and must still be the snippet's text as a whole.
  // The lines the fake makes of the audio are interim: a final made of the
  // held key's last audio would rightly be taken without the close, and
  // this dictation is to end with the line the close brings.
  {
    auto [status, body] = cloud.send("POST", "/__fake/live/as-audio-final", json{{"is_final", false}}.dump());
    ASSERT_EQ(status, 200) << body;
  }
  const std::vector<std::string> spoken{"This dictation runs long.", "Its sentences keep coming.",
                                        "The clean-up splits them into paragraphs."};
  ASSERT_TRUE(dictate(x, cloud, spoken)) << "the dictation window never listened\n"
                                         << joined(program.lines()) << last_lines_of(log, 120);
  EXPECT_GE(live_upgrades(cloud), 1u) << joined(program.lines());
  const std::filesystem::path recordings = home.app_data() / "recordings";
  std::vector<std::filesystem::path> folders;
  ASSERT_TRUE(poll_until(120s, [&] {
    folders = folders_in(recordings);
    return folders.size() == 1;
  })) << "the dictation made no snippet\n"
      << joined(program.lines());
  Runtime runtime{RuntimeOptions{1, 1}};
  auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
  ASSERT_TRUE(opened) << opened.error().message;
  std::optional<db::Recording> row = snippet_with(runtime, *opened, folders[0].filename().string(), "fake cloud");
  ASSERT_TRUE(row) << joined(program.lines());
  EXPECT_NE(row->notes.find("Hello from the fake cloud."), std::string::npos)
      << "the stream's closing line is not in the snippet: " << row->notes << "\n" << joined(program.lines());
  EXPECT_NE(row->notes.find("\n\n"), std::string::npos) << "the snippet has one paragraph: " << row->notes;
  EXPECT_GE(transforms(cloud), 1u);
  ASSERT_TRUE(target.wait_for_line("[pasted] ", 60s)) << "nothing reached the paste target\n" << joined(target.lines());
  EXPECT_EQ(::ql::test::last_pasted_text(target.lines()), row->notes);
  ::ql::test::ScreenWindow target_area;
  target_area.x = kTargetX, target_area.y = kTargetY, target_area.width = kTargetWidth, target_area.height = kTargetHeight;
  EXPECT_TRUE(save_png(x.grab(target_area), screenshot_path("cloud-dictation-pasted.png")));

  // The service answers the close too late: the stream's text is given up,
  // the saved clip is transcribed instead, and that one text is both pasted
  // and kept, with the snippet saying that the retry recovered it. The
  // lines made of the audio stay interim, so the service finalizes nothing
  // before the close (on a loaded machine the held key's audio can reach
  // the socket in one burst, and the line made of its end comes after it).
  EXPECT_TRUE(poll_until(kShownWithin, [&] {
    return std::ranges::none_of(x.program_windows(), [](const ::ql::test::ScreenWindow& w) { return w.width == 400 && w.height == 280; });
  })) << "the first dictation's window stayed\n" << joined(program.lines());
  {
    auto [status, body] = cloud.send("POST", "/__fake/live/close-delay", json{{"delay_ms", 4000}}.dump());
    ASSERT_EQ(status, 200) << body;
  }
  target.mark();
  ASSERT_TRUE(dictate(x, cloud, {"Only the stream heard this."}, /*final_lines=*/false))
      << joined(program.lines()) << last_lines_of(log, 120);
  std::optional<std::filesystem::path> late;
  ASSERT_TRUE(poll_until(120s, [&] {
    for (const auto& folder : folders_in(recordings))
      if (folder != folders[0]) late = folder;
    return late.has_value();
  })) << "the late dictation made no snippet\n"
      << joined(program.lines());
  std::optional<db::Recording> recovered = snippet_with(runtime, *opened, late->filename().string(), "fake cloud");
  ASSERT_TRUE(recovered) << joined(program.lines());
  EXPECT_EQ(recovered->notes, "Hello from the fake cloud.") << joined(program.lines());
  EXPECT_NE(recovered->auto_trigger_debug.value_or("").find("did not return a final transcript after dictation ended."),
            std::string::npos)
      << recovered->auto_trigger_debug.value_or("(no outcome)");
  ASSERT_TRUE(target.wait_for_line("[pasted] ", 60s)) << "nothing reached the paste target\n" << joined(target.lines());
  EXPECT_EQ(::ql::test::last_pasted_text(target.lines()), recovered->notes);
  {
    auto [status, body] = cloud.send("POST", "/__fake/live/close-delay", json{{"delay_ms", 0}}.dump());
    ASSERT_EQ(status, 200) << body;
    std::tie(status, body) = cloud.send("POST", "/__fake/live/as-audio-final", json{{"is_final", true}}.dump());
    ASSERT_EQ(status, 200) << body;
  }

  // The workspace's transcription credits run out: the next press is
  // refused by the socket and the credits toast shows.
  auto [status, body] = cloud.send(
      "POST", "/__fake/credits",
      json{{"workspace", "analytical-engines"},
           {"credits",
            {{"transcription", {{"isAllowed", false}, {"isUnlimited", false}}},
             {"chat", {{"isAllowed", true}, {"isUnlimited", true}}},
             {"subscription", {{"isActive", true}, {"plan", "pro"}}}}}}
          .dump());
  ASSERT_EQ(status, 200) << body;
  // The last dictation's window goes before the next press, which waits
  // for a dictation window of its own.
  EXPECT_TRUE(poll_until(kShownWithin, [&] {
    return std::ranges::none_of(x.program_windows(), [](const ::ql::test::ScreenWindow& w) { return w.width == 400 && w.height == 280; });
  })) << "the late dictation's window stayed\n" << joined(program.lines());
  (void)dictate(x, cloud);
  EXPECT_TRUE(poll_until(60s, [&] { return live_upgrades(cloud) >= 2; })) << "the second press opened no socket";
  // The toast opens the dashboard, where it shows.
  auto dashboard = x.wait_for_window(kDashboardWidth, kDashboardHeight, 60s);
  ASSERT_TRUE(dashboard) << "the credits toast opened no window\n" << joined(program.lines());
  const ::ql::test::ScreenImage shot = settled(x, *dashboard);
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-dictation-credits-toast.png")));

  expect_clean_exit(program);
  EXPECT_EQ(cloud.stop(), 0);
}

}  // namespace cloud_dictation_windows
}  // namespace ql::program::test
