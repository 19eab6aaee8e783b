#include <gtest/gtest.h>

#include "commands/surface_fixture.hpp"
#include "platform/sim/sim_screen_capture.hpp"
#include "screen_recording/screen_recorder.hpp"

namespace ql::commands::test {
namespace {

class ScreenRecordingCommands : public SurfaceTest {
 protected:
  void manage_recorder(std::function<Result<std::shared_ptr<platform::ScreenCapture>>()> screen) {
    state.manage(std::make_shared<screen_recording::ScreenRecorder>(
        std::move(screen), platform::make_ffmpeg_media_codecs(),
        []() -> Result<std::shared_ptr<platform::AudioHost>> { return fail("no sound server"); }, runtime->clock()));
  }
};

TEST_F(ScreenRecordingCommands, ListAndSupportAnswerFromTheScreen) {
  auto screen = std::make_shared<platform::SimScreenCapture>();
  platform::ScreenDisplay display;
  display.width = 1280;
  display.height = 720;
  screen->set_displays({{display}});
  manage_recorder([screen]() -> Result<std::shared_ptr<platform::ScreenCapture>> { return screen; });

  EXPECT_EQ(call("list_screen_capture_sources"),
            ok(R"([{"id":"display:1","kind":"display","name":"Display 1","appName":null,"previewDataUrl":null,)"
               R"("width":1280,"height":720}])"));
  EXPECT_EQ(call("screen_recording_supported"), ok("true"));
}

TEST_F(ScreenRecordingCommands, WithoutAnXServerTheListFailsAndRecordingIsUnsupported) {
  manage_recorder([]() -> Result<std::shared_ptr<platform::ScreenCapture>> {
    return fail("Cannot open the X display :99");
  });
  EXPECT_EQ(call("list_screen_capture_sources"), failure("Failed to list displays: Cannot open the X display :99"));
  EXPECT_EQ(call("screen_recording_supported"), ok("false"));
}

}  // namespace
}  // namespace ql::commands::test
