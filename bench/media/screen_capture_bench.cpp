// CPU time the screen recorder spends per minute of recording a 1920x1080
// display at 30 frames per second (grab, colour conversion, H.264 and the
// silent sound track), on a private Xvfb whose picture changes every frame.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/clock.hpp"
#include "screen_recording/screen_media_inspection.hpp"
#include "screen_recording/screen_recorder.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb_server.hpp"

namespace {

// Records a private screen for a fixed number of seconds and charges the recorder with the CPU
// time this process uses meanwhile. The display server and the painting client come up first; an
// iteration then builds a recorder, reads the CPU and steady clocks, starts, sleeps, stops and
// reads both again. RUSAGE_SELF covers this process's threads but not its children, so drawing
// done by the two helper processes stays out of the figures.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return sec(usage.ru_utime) + sec(usage.ru_stime);
}

void BM_ScreenCapture1080p30(benchmark::State& state) {
  ql::test::XvfbServer xvfb;
  if (auto started = xvfb.start(1920, 1080); !started) {
    state.SkipWithError(started.error().message.c_str());
    return;
  }
  // A moving picture: a client repainting a window of the screen.
  const pid_t painter = xvfb.spawn({QL_X11_TEST_WINDOW, "moving picture", "1600", "900"});
  auto screen = ql::platform::make_x11_screen_capture(xvfb.display_name());
  if (!screen) {
    state.SkipWithError(screen.error().message.c_str());
    return;
  }
  ql::RealClock clock;
  ql::test::TempDir dir;
  const double seconds = static_cast<double>(state.range(0));
  for (auto _ : state) {
    auto s = *screen;
    // The sound factory returns an error although the request below asks for system audio, which
    // is how the run gets its silent track.
    ql::screen_recording::ScreenRecorder recorder(
        [s]() -> ql::Result<std::shared_ptr<ql::platform::ScreenCapture>> { return s; },
        ql::platform::make_ffmpeg_media_codecs(),
        []() -> ql::Result<std::shared_ptr<ql::platform::AudioHost>> { return ql::fail("no sound server"); }, clock);
    ql::screen_recording::ScreenCaptureRequest request;
    request.source_id = "display:1";
    request.output_path = dir / "screen.mp4";
    request.capture_system_audio = true;
    const double cpu_before = process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    if (auto r = recorder.start_screen_capture(request); !r) {
      state.SkipWithError(r.error().message.c_str());
      break;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    (void)recorder.stop_screen_capture();
    // The span takes in start and stop as well as the sleep, so the rates divide by this measured
    // time and not by the seconds asked for.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = process_cpu_seconds() - cpu_before;
    state.SetIterationTime(wall);
    // For example, 10 CPU s over 20 s of wall time give 30 s per minute and 0.5 cores.
    state.counters["cpu_s_per_min"] = cpu / wall * 60.0;
    state.counters["cores"] = cpu / wall;
    // The file is inspected after both clocks are read, so that work is not charged to the
    // recording.
    auto media = ql::screen_recording::inspect_screen_media(request.output_path);
    if (media && media->video_seconds) state.counters["video_s"] = *media->video_seconds;
    std::printf("screen capture 1920x1080@30: %.1f s recorded, %.2f CPU s, %.1f CPU s per minute (%.2f cores)\n",
                wall, cpu, cpu / wall * 60.0, cpu / wall);
  }
  ql::test::XvfbServer::stop(painter);
}

BENCHMARK(BM_ScreenCapture1080p30)->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
