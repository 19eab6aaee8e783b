// Screen recording starts and stops raced from several threads, with the
// capture and mixer threads running: one recording at a time, and every
// stop leaves a finished file.

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "platform/sim/sim_screen_capture.hpp"
#include "screen_recording/screen_media_inspection.hpp"
#include "screen_recording/screen_recorder.hpp"
#include "support/temp_dir.hpp"

namespace ql::screen_recording {
namespace {

TEST(ScreenRecorderStressTest, RacedStartsRecordOnceAndEveryStopFinishesTheFile) {
  test::TempDir dir;
  RealClock clock;
  auto screen = std::make_shared<platform::SimScreenCapture>();
  platform::ScreenDisplay display;
  display.width = 64;
  display.height = 48;
  screen->set_displays({{display}});
  ScreenRecorder recorder([screen]() -> Result<std::shared_ptr<platform::ScreenCapture>> { return screen; },
                          platform::make_ffmpeg_media_codecs(),
                          []() -> Result<std::shared_ptr<platform::AudioHost>> { return fail("no sound server"); },
                          clock);
  constexpr int kThreads = 4;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    const auto path = dir / ("round" + std::to_string(round) + ".mp4");
    std::barrier start(kThreads);
    std::atomic<int> started{0}, refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ScreenCaptureRequest request;
        request.source_id = "display:1";
        request.output_path = path;
        request.capture_system_audio = t % 2 == 0;
        start.arrive_and_wait();
        auto r = recorder.start_screen_capture(request);
        if (r)
          ++started;
        else if (r.error().message == "A screen recording is already active.")
          ++refused;
        // Half the threads also stop, racing the others' starts.
        if (t % 2 == 1) (void)recorder.stop_screen_capture();
      });
    }
    for (auto& t : threads) t.join();
    (void)recorder.stop_screen_capture();
    EXPECT_GE(started.load(), 1);
    EXPECT_EQ(started.load() + refused.load(), kThreads);
    EXPECT_FALSE(recorder.active());
    // A recording stopped before its first frame has no duration, but its
    // file is finished all the same.
    auto media = inspect_screen_media(path);
    if (!media) EXPECT_EQ(media.error().message, "Media has no finalized duration");
  }
}

}  // namespace
}  // namespace ql::screen_recording
