// Screen recording on a real X server (Xvfb at 1280x720, started by the
// test) with a real client window and a private PulseAudio server for the
// sound track.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/cursorfont.h>

#include <chrono>
#include <thread>

#include "support/build_paths.hpp"
#include "platform/audio_host.hpp"
#include "screen_recording/screen_capture_sources.hpp"
#include "screen_recording/screen_media_inspection.hpp"
#include "screen_recording/screen_recorder.hpp"
#include "support/pulse_server.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb_server.hpp"

namespace ql::screen_recording {
namespace {

using namespace std::chrono_literals;

class X11ScreenRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = xvfb_.start(1280, 720);
    ASSERT_TRUE(started) << "cannot run the X server tests: " << started.error().message;
    auto screen = platform::make_x11_screen_capture(xvfb_.display_name());
    ASSERT_TRUE(screen) << screen.error().message;
    screen_ = *screen;
    client_ = xvfb_.spawn({ql::test::beside_test_program(QL_X11_TEST_WINDOW), "QL test window"});
    ASSERT_GT(client_, 0) << "the test client window could not be started";
  }
  void TearDown() override { test::XvfbServer::stop(client_); }

  // The source list once the client's window is in it (at most 5 s).
  std::vector<ScreenCaptureSource> sources_with_client() {
    std::vector<ScreenCaptureSource> sources;
    for (int i = 0; i < 500; ++i) {
      auto listed = list_screen_capture_sources(*screen_);
      EXPECT_TRUE(listed) << listed.error().message;
      if (!listed) return {};
      sources = *listed;
      for (const auto& s : sources)
        if (s.kind == "window") return sources;
      std::this_thread::sleep_for(10ms);
    }
    return sources;
  }

  test::XvfbServer xvfb_;
  std::shared_ptr<platform::ScreenCapture> screen_;
  pid_t client_ = -1;
  test::TempDir dir_;
  RealClock clock_;
};

TEST_F(X11ScreenRecording, ListsTheDisplayAndTheClientWindowWithItsApplication) {
  EXPECT_TRUE(screen_->supported());
  auto sources = sources_with_client();
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].id, "display:1");
  EXPECT_EQ(sources[0].kind, "display");
  EXPECT_EQ(sources[0].name, "Display 1");  // Xvfb's monitor has no name of its own
  EXPECT_EQ(sources[0].width, 1280u);
  EXPECT_EQ(sources[0].height, 720u);
  EXPECT_TRUE(sources[1].id.starts_with("window:"));
  EXPECT_EQ(sources[1].name, "QL test window");
  EXPECT_EQ(sources[1].app_name, "ql_x11_test_window");
  EXPECT_EQ(sources[1].width, 320u);
  EXPECT_EQ(sources[1].height, 240u);
}

TEST_F(X11ScreenRecording, ThreeSecondRecordingHasThreeSecondsOfVideoAndAudio) {
  test::PulseServer pulse;
  auto pulse_started = pulse.start();
  // Without a sound server the track is silence of the same length; the
  // durations checked below hold either way.
  if (!pulse_started) std::fprintf(stderr, "no PulseAudio server: %s\n", pulse_started.error().message.c_str());
  const std::string pulse_address = pulse_started ? pulse.address() : "unix:/nonexistent";
  auto screen = screen_;
  ScreenRecorder recorder([screen]() -> Result<std::shared_ptr<platform::ScreenCapture>> { return screen; },
                          platform::make_ffmpeg_media_codecs(),
                          [pulse_address] { return platform::make_pulse_audio_host(pulse_address); }, clock_);

  ScreenCaptureRequest request;
  request.source_id = "display:1";
  request.output_path = dir_ / "screen_capture.mp4";
  request.capture_system_audio = true;
  request.capture_microphone = true;
  const auto before_start = std::chrono::steady_clock::now();
  ASSERT_TRUE(recorder.start_screen_capture(request));
  const auto started = std::chrono::steady_clock::now();
  auto second = recorder.start_screen_capture(request);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "A screen recording is already active.");
  std::this_thread::sleep_for(3s);
  const auto stopping = std::chrono::steady_clock::now();
  auto stopped = recorder.stop_screen_capture();
  ASSERT_TRUE(stopped) << stopped.error().message;
  const auto after_stop = std::chrono::steady_clock::now();

  auto media = inspect_screen_media(request.output_path);
  ASSERT_TRUE(media) << media.error().message;
  ASSERT_TRUE(media->video_seconds);
  ASSERT_TRUE(media->audio_seconds);
  // The file covers the time the recording ran: at most from the start call
  // to the end of the stop call, and at least the time between them, less
  // the first picture, which on a loaded machine can come up to a second
  // late. (A sleep of 3 s can itself run half a second long under load, so
  // the bounds follow the clock, not the 3 s asked for.)
  const double longest = std::chrono::duration<double>(after_stop - before_start).count();
  const double shortest = std::chrono::duration<double>(stopping - started).count() - 1.0;
  EXPECT_GE(*media->video_seconds, shortest);
  EXPECT_LE(*media->video_seconds, longest + 0.1);
  // Sound from before the first picture is dropped to keep the two in step.
  EXPECT_GE(*media->audio_seconds, shortest);
  EXPECT_LE(*media->audio_seconds, *media->video_seconds + 0.1);
}

TEST_F(X11ScreenRecording, ClosingTheRecordedWindowFinishesItsFile) {
  auto sources = sources_with_client();
  ASSERT_EQ(sources.size(), 2u);
  auto screen = screen_;
  ScreenRecorder recorder([screen]() -> Result<std::shared_ptr<platform::ScreenCapture>> { return screen; },
                          platform::make_ffmpeg_media_codecs(),
                          []() -> Result<std::shared_ptr<platform::AudioHost>> { return fail("no sound server"); },
                          clock_);
  ScreenCaptureRequest request;
  request.source_id = sources[1].id;
  request.output_path = dir_ / "window.mp4";
  ASSERT_TRUE(recorder.start_screen_capture(request));
  std::this_thread::sleep_for(1s);
  test::XvfbServer::stop(client_);
  client_ = -1;
  // The window is gone: the capture thread finishes the file by itself.
  Result<ScreenMediaDurations> media = fail("not inspected");
  for (int i = 0; i < 300 && !media; ++i) {
    std::this_thread::sleep_for(10ms);
    media = inspect_screen_media(request.output_path);
  }
  ASSERT_TRUE(media) << media.error().message;
  ASSERT_TRUE(media->video_seconds);
  // About a second was recorded before the window went (how long closing
  // takes depends on the machine's load).
  EXPECT_GT(*media->video_seconds, 0.7);
  EXPECT_TRUE(recorder.stop_screen_capture());
}

TEST_F(X11ScreenRecording, FramesShowTheMousePointerWhereItIs) {
  // The pointer with a picture of its own, moved by another client.
  Display* d = XOpenDisplay(xvfb_.display_name().c_str());
  ASSERT_NE(d, nullptr);
  const Window root = DefaultRootWindow(d);
  XDefineCursor(d, root, XCreateFontCursor(d, XC_left_ptr));
  auto move_pointer = [&](int x, int y) {
    XWarpPointer(d, 0, root, 0, 0, 0, 0, x, y);
    XSync(d, False);
  };
  auto grabber = screen_->grab_display(0);
  ASSERT_TRUE(grabber) << grabber.error().message;
  auto grab = [&] {
    auto frame = (*grabber)->grab();
    EXPECT_TRUE(frame && *frame);
    std::vector<std::uint8_t> copy;
    if (frame && *frame) copy.assign((*frame)->bgra.begin(), (*frame)->bgra.end());
    return std::pair{copy, frame && *frame ? (*frame)->stride : 0u};
  };
  // Both places lie outside the test client's window (320x240 at the top
  // left), whose drawing could change between the frames.
  move_pointer(400, 300);
  const auto [at_first, stride] = grab();
  move_pointer(600, 400);
  const auto [at_second, stride_again] = grab();
  XCloseDisplay(d);
  ASSERT_EQ(at_first.size(), at_second.size());
  ASSERT_GT(stride, 0u);
  // Pixels that differ between the two frames near each place.
  auto changed_near = [&](int x0, int y0) {
    int changed = 0;
    for (int y = y0; y < y0 + 16; ++y)
      for (int x = x0; x < x0 + 10; ++x)
        for (int c = 0; c < 3; ++c) {
          const std::size_t at = static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4 + c;
          changed += at_first[at] != at_second[at];
        }
    return changed;
  };
  EXPECT_GT(changed_near(400, 300), 20);
  EXPECT_GT(changed_near(600, 400), 20);
  EXPECT_EQ(changed_near(500, 100), 0);
}

}  // namespace
}  // namespace ql::screen_recording
