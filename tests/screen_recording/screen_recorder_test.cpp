/*
 * Drives the screen recorder from start to stop against a simulated screen while real MP4 files
 * are written through FFmpeg. The fixture sets up two displays and one window, and the tests then
 * start a session, wait for grabs, stop it and inspect the finished file. Only one session can be
 * active, and it stays active until stop_screen_capture is called, even when the captured window
 * has closed and the file is complete. Log lines serve as evidence for steps that return nothing
 * to the caller.
 */
#include "screen_recording/screen_recorder.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "platform/sim/sim_screen_capture.hpp"
#include "screen_recording/screen_media_inspection.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace ql::screen_recording {
namespace {

using namespace std::chrono_literals;
using platform::SimScreenCapture;

TEST(ScreenRecordingFormat, SizeAndBitRateOfEachSource) {
  struct Case {
    std::int64_t width, height;
    RecordingSize size;
    std::uint32_t bit_rate;
  };
  // Odd sides are rounded down to even ones, and no side goes below 2. The bit rate is two bits
  // per pixel, held between 2000000 and 16000000: 1920 x 1080 x 2 is 4147200, while 1280 x 720 x 2
  // is 1843200 and is raised to the lower bound.
  const Case cases[] = {
      {1920, 1080, {1920, 1080}, 4147200}, {1366, 768, {1366, 768}, 2098176},
      {1280, 720, {1280, 720}, 2000000},   {7680, 4320, {7680, 4320}, 16000000},
      {801, 601, {800, 600}, 2000000},     {1, 1, {2, 2}, 2000000},
      {-5, 0, {2, 2}, 2000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    auto size = even_recording_size(c.width, c.height);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(screen_video_bit_rate(size), c.bit_rate);
  }
}

class ScreenRecorderTest : public ::testing::Test {
 protected:
  // The displays get their numbers from the device names, so they answer to display:3 and
  // display:1, and display:2 doesn't exist although there are two of them.
  ScreenRecorderTest() {
    platform::ScreenDisplay first;
    first.device_name = "\\\\.\\DISPLAY3";
    first.width = 321;  // odd: recorded at 320
    first.height = 240;
    platform::ScreenDisplay second;
    second.device_name = "\\\\.\\DISPLAY1";
    second.width = 160;
    second.height = 120;
    screen_->set_displays({{first}, {second}});
    platform::ScreenWindow w;
    w.handle = 77;
    w.visible = true;
    w.process_id = 4242;
    w.client_area_readable = true;
    w.title = "Editor";
    w.rect = platform::ScreenRect{0, 0, 201, 151};
    screen_->add_window({w});
  }

  ScreenCaptureRequest request(std::string source, bool audio = false) {
    ScreenCaptureRequest r;
    r.source_id = std::move(source);
    r.output_path = dir_ / "screen_capture.mp4";
    r.capture_system_audio = audio;
    return r;
  }

  // Waits (at most 5 s) until the sim screen has been grabbed `n` times.
  void wait_for_grabs(std::uint64_t n) {
    // The count is a total for the screen, so waiting for 10 after waiting for 5 asks for only
    // five more. A failed assertion leaves just this helper, and the calling test runs on.
    for (int i = 0; i < 500 && screen_->grabs() < n; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_GE(screen_->grabs(), n);
  }

  // Order matters here: the initializer of recorder_ reads screen_ and clock_, so both must be
  // declared above it. Members are destroyed in reverse, so the recorder goes before the clock and
  // the folder.
  test::TempDir dir_;
  RealClock clock_;
  // Shared with the recorder, so a test can resize or close a window in the middle of a capture.
  std::shared_ptr<SimScreenCapture> screen_ = std::make_shared<SimScreenCapture>();
  // The sound track's devices are absent: the mixer fills it with silence.
  ScreenRecorder recorder_{[s = screen_]() -> Result<std::shared_ptr<platform::ScreenCapture>> { return s; },
                           platform::make_ffmpeg_media_codecs(),
                           []() -> Result<std::shared_ptr<platform::AudioHost>> { return fail("no sound server"); },
                           clock_};
};

TEST(ScreenRecordingSession, AWaylandSessionIsRefusedWithAClearMessage) {
  test::ScopedEnv env;
  env.set("XDG_SESSION_TYPE", "wayland");
  env.set("DISPLAY", ":0");  // the compatibility X server beside it
  // With DISPLAY set, the refusal has to come from the session type and not from a lack of an X
  // server.
  auto screen = platform::make_x11_screen_capture();
  ASSERT_FALSE(screen);
  EXPECT_TRUE(screen.error().message.starts_with("Screen recording is not available in a Wayland session"))
      << screen.error().message;
}

TEST_F(ScreenRecorderTest, StartsThatFailChangeNothing) {
  struct Case {
    const char* source;
    const char* message;
  };
  const Case cases[] = {
      {"display:", "Invalid display id: display:"},
      {"display:abc", "Invalid display id: display:abc"},
      {"display:0", "Display 0 not found: The monitor index must be greater than zero."},
      {"display:+0", "Display 0 not found: The monitor index must be greater than zero."},
      {"display:2", "Display 2 not found: Failed to find the specified monitor."},
      {"window:", "Invalid window id: window:"},
      {"window:78", "The selected window is no longer available."},
      {"screen:1", "Unknown source id: screen:1"},
  };
  // One recorder serves all cases, so a failed start that left a session behind would make the
  // next one report an active recording instead of its own message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto started = recorder_.start_screen_capture(request(c.source));
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, c.message);
    EXPECT_FALSE(recorder_.active());
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "screen_capture.mp4"));

  // The source is valid this time, so the start gets as far as creating the encoder and fails on
  // the folder that doesn't exist.
  auto bad_path = request("display:3");
  bad_path.output_path = dir_ / "missing-folder" / "screen_capture.mp4";
  auto failed = recorder_.start_screen_capture(bad_path);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.starts_with("Failed to start screen capture: Failed to create video encoder: "))
      << failed.error().message;
  EXPECT_FALSE(recorder_.active());
}

TEST_F(ScreenRecorderTest, DisplayRecordingIsFinishedByTheStop) {
  test::LogCapture log;
  auto started = recorder_.start_screen_capture(request("display:3", true));
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_TRUE(log.contains(
      "[ScreenRec] Capture started: display:3 320x240@30fps, bitrate=2000000, system_audio=true, mic=false -> "));
  // Asks for the same output path as the running session, so the refusal has to come before the
  // file is touched; the inspection below reads that file.
  auto second = recorder_.start_screen_capture(request("display:1"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "A screen recording is already active.");

  // Twelve grabs at 30 frames per second take about 0.4 s, which leaves room above the 0.2 s of
  // video demanded below.
  wait_for_grabs(12);
  ASSERT_TRUE(recorder_.stop_screen_capture());
  EXPECT_TRUE(log.contains("[ScreenRec] Capture stopped and finalized"));
  EXPECT_FALSE(recorder_.active());

  // Read only after the stop, because the durations are final once the file has been finished.
  auto media = inspect_screen_media(dir_ / "screen_capture.mp4");
  ASSERT_TRUE(media) << media.error().message;
  ASSERT_TRUE(media->video_seconds && media->audio_seconds);
  EXPECT_GT(*media->video_seconds, 0.2);
  // Silence fills the track of devices that failed: it runs with the video.
  EXPECT_NEAR(*media->audio_seconds, *media->video_seconds, 0.15);

  // A stop without a session does nothing.
  test::LogCapture quiet;
  EXPECT_TRUE(recorder_.stop_screen_capture());
  EXPECT_FALSE(quiet.contains("[ScreenRec]"));
}

TEST_F(ScreenRecorderTest, TheOverlayWarningIsLoggedOnlyWhenTheCameraWasAskedFor) {
  const std::string warning = "[ScreenRec] Camera overlay is not supported on Linux yet; recording screen only";
  struct Case {
    const char* what;
    bool camera;
    bool warned;
  };
  // The setup sends its stored corner with every screen recording.
  for (const Case c : {Case{"overlay off, corner sent", false, false}, Case{"overlay on", true, true}}) {
    SCOPED_TRACE(c.what);
    test::LogCapture log;
    auto r = request("display:3");
    r.camera_overlay_position = "bottom-left";
    // The camera path is what asks for the overlay; the corner alone, sent in both cases, must not
    // cause the warning.
    if (c.camera) r.camera_path = dir_ / "camera_capture.mov";
    ASSERT_TRUE(recorder_.start_screen_capture(r));
    // Needed in each round, since the next start would be refused while this session is active.
    // Stopping without waiting for a grab must succeed too.
    ASSERT_TRUE(recorder_.stop_screen_capture());
    EXPECT_EQ(log.contains(warning), c.warned);
  }
}

TEST_F(ScreenRecorderTest, ClosingTheWindowFinishesTheFileAndTheLaterStopSucceeds) {
  test::LogCapture log;
  ASSERT_TRUE(recorder_.start_screen_capture(request("window:77")));
  EXPECT_TRUE(log.contains("window:77 200x150@30fps, bitrate=2000000, system_audio=false, mic=false"));
  wait_for_grabs(5);
  screen_->resize_window(77, 120, 300);  // frames keep coming, fitted to 200x150
  wait_for_grabs(10);
  screen_->close_window(77);
  // The recorder finishes the file in the background after the window closes, so the log line is
  // the sign that it can be read. The loop gives up after 5 s and leaves it to the checks below to
  // fail.
  for (int i = 0; i < 500 && !log.contains("Encoder finalized after"); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(log.contains("[ScreenRec] Captured window closed; finalizing"));
  // Finished at once, before any stop: the file is already complete.
  auto media = inspect_screen_media(dir_ / "screen_capture.mp4");
  ASSERT_TRUE(media) << media.error().message;
  EXPECT_TRUE(media->video_seconds);
  EXPECT_FALSE(media->audio_seconds);  // no audio asked for: no track

  // The file is complete, yet the session still counts as active until the stop below ends it.
  auto refused = recorder_.start_screen_capture(request("display:1"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "A screen recording is already active.");
  EXPECT_TRUE(recorder_.stop_screen_capture());
  EXPECT_TRUE(log.contains("[ScreenRec] Capture stopped and finalized"));
}

}  // namespace
}  // namespace ql::screen_recording
