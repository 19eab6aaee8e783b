// Screen recordings made by the real program on a virtual display (Xvfb),
// as a user makes them: started through the command path, and the program
// killed in the middle or run where screen recording cannot work.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "../audio/wav_tool_support.hpp"
#include "bridge_caller.hpp"
#include "core/fs_util.hpp"
#include "program_process.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb_server.hpp"

namespace ql::program::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

const json kWholeDisplay = {{"id", "display:1"}, {"kind", "display"}, {"name", "Display 1"},
                            {"width", 640},      {"height", 480}};

struct ScreenRecordingProcessTest : ::testing::Test, ql::test::ProgramHome {
  ql::test::TempDir elsewhere;
  fs::path root = elsewhere / "recordings";
  ql::test::XvfbServer xvfb;
  ql::test::BridgeCaller caller;

  ScreenRecordingProcessTest() {
    fs::create_directories(home.app_data());
    EXPECT_TRUE(write_file_atomically(home.app_data() / "settings.json",
                                      json{{"recordings_storage_root", root.string()}}.dump()));
  }
  // The reason when no X server can be started here.
  std::optional<std::string> start_display() {
    auto started = xvfb.start(640, 480);
    if (!started) return started.error().message;
    env.set("DISPLAY", xvfb.display_name());
    env.unset("WAYLAND_DISPLAY");
    env.unset("XDG_SESSION_TYPE");
    return std::nullopt;
  }
};

// The seconds of video ffprobe reads from a file (the time of its last
// picture), or nothing when it cannot read the file.
std::optional<double> probed_video_seconds(const fs::path& file, std::string* why) {
  const auto probe = audio::test::run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                            "packet=pts_time", "-of", "csv=p=0", file.string()});
  if (why) *why = probe.err;
  if (probe.exit_code != 0) return std::nullopt;
  std::optional<double> last;
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);) {
    char* end = nullptr;
    const double t = std::strtod(line.c_str(), &end);
    if (end != line.c_str()) last = std::max(last.value_or(0.0), t);
  }
  if (!last && why) *why = "no pictures: " + probe.out;
  return last;
}

TEST_F(ScreenRecordingProcessTest, AKilledScreenRecordingPlaysUpToItsLastSecond) {
  if (auto why = start_display()) GTEST_SKIP() << "no X server: " << *why;
  if (!audio::test::run_tool({"ffprobe", "-version"}).ran) GTEST_SKIP() << "ffprobe is not installed";
  ql::test::ProgramProcess program({"--test-bridge", "--simulated-audio"});
  auto bridge = ql::test::bridge_of(program);
  ASSERT_TRUE(bridge);
  ASSERT_TRUE(program.wait_for_line("[host] ready"));
  const json started =
      caller.invoke(*bridge, "start_recording", {{"captureMode", "screen"}, {"screenSource", kWholeDisplay}});
  ASSERT_EQ(started.value("ok", false), true) << started.dump();
  const fs::path video = root / started["value"].get<std::string>() / "screen_capture.mp4";
  const auto since = std::chrono::steady_clock::now();
  // Until the file holds about three seconds of pictures (a loaded machine
  // encodes more slowly than the clock runs), at most a minute.
  while (std::chrono::steady_clock::now() - since < 60s) {
    std::this_thread::sleep_for(500ms);
    if (probed_video_seconds(video, nullptr).value_or(0.0) >= 3.0) break;
  }
  program.signal(SIGKILL);
  EXPECT_EQ(program.wait_exit(), 128 + SIGKILL);
  const double ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();

  std::string why;
  const auto kept = probed_video_seconds(video, &why);
  ASSERT_TRUE(kept) << "the killed recording cannot be read: " << why;
  EXPECT_GE(*kept, 1.5);
  EXPECT_LE(*kept, ran + 0.5);
  // Every picture in it decodes, without a complaint from the decoder.
  const auto decoded = audio::test::run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                                              "-count_packets", "-show_entries", "stream=nb_read_frames,nb_read_packets",
                                              "-of", "csv=p=0", video.string()});
  EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
  EXPECT_EQ(decoded.err, "");
  const auto comma = decoded.out.find(',');
  ASSERT_NE(comma, std::string::npos) << decoded.out;
  EXPECT_EQ(std::stoi(decoded.out.substr(0, comma)), std::stoi(decoded.out.substr(comma + 1))) << decoded.out;
}

TEST_F(ScreenRecordingProcessTest, AScreenRecordingTheProgramWasKilledInGetsItsVideoAtTheNextStart) {
  if (auto why = start_display()) GTEST_SKIP() << "no X server: " << *why;
  env.set("QL_RECORDER_LOG_LEVEL", "info");
  std::string id;
  {
    std::optional<ql::test::ProgramProcess> program;
    ql::test::BridgeAddress bridge;
    ql::test::start_bridged_program(program, bridge, {"--simulated-audio"});
    const json started =
        caller.invoke(bridge, "start_recording", {{"captureMode", "screen"}, {"screenSource", kWholeDisplay}});
    ASSERT_EQ(started.value("ok", false), true) << started.dump();
    id = started["value"].get<std::string>();
    // Past the start's health mark (10 s), so the next start is a normal one.
    bool healthy = false;
    for (int i = 0; i < 600 && !healthy; ++i) {
      healthy = ql::test::any_line_contains(caller.recent_logs(bridge), "Startup marked healthy");
      if (!healthy) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(healthy);
    program->signal(SIGKILL);
    EXPECT_EQ(program->wait_exit(), 128 + SIGKILL);
  }
  const fs::path folder = root / id;
  ASSERT_TRUE(fs::exists(folder / "screen_capture.mp4"));

  std::optional<ql::test::ProgramProcess> program;
  ql::test::BridgeAddress bridge;
  ql::test::start_bridged_program(program, bridge, {"--simulated-audio"});
  json row;
  for (int i = 0; i < 300; ++i) {
    row = caller.invoke(bridge, "get_recording", {{"id", id}}).value("value", json());
    if (row.is_object() && !row["record_end"].is_null()) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(row.is_object()) << row.dump();
  EXPECT_FALSE(row["record_end"].is_null()) << row.dump();
  EXPECT_EQ(row["video_path"], (folder / "screen_capture.mp4").string()) << row.dump();
  const auto status = json::parse(read_file(folder / "capture_audio.json").value_or("{}"), nullptr, false);
  EXPECT_EQ(status.value("complete", false), true) << status.dump();
  EXPECT_GT(status.value("samples", 0), 0) << status.dump();
  program->type("quit");
  EXPECT_EQ(program->wait_exit(60s), 0);
}

TEST_F(ScreenRecordingProcessTest, AWaylandSessionRefusesScreenRecordingWithAClearMessage) {
  if (auto why = start_display()) GTEST_SKIP() << "no X server: " << *why;
  // A Wayland desktop runs X programs through a compatibility server that
  // sees none of the other programs' windows.
  env.set("XDG_SESSION_TYPE", "wayland");
  ql::test::ProgramProcess program({"--test-bridge", "--simulated-audio"});
  auto bridge = ql::test::bridge_of(program);
  ASSERT_TRUE(bridge);
  ASSERT_TRUE(program.wait_for_line("[host] ready"));
  EXPECT_EQ(caller.invoke(*bridge, "screen_recording_supported"), (json{{"ok", true}, {"value", false}}));
  const json started =
      caller.invoke(*bridge, "start_recording", {{"captureMode", "screen"}, {"screenSource", kWholeDisplay}});
  EXPECT_EQ(started.value("ok", true), false) << started.dump();
  EXPECT_NE(started.value("error", "").find("Wayland"), std::string::npos) << started.dump();
  EXPECT_EQ(caller.invoke(*bridge, "get_current_recording_id"), (json{{"ok", true}, {"value", nullptr}}));
}

}  // namespace
}  // namespace ql::program::test
