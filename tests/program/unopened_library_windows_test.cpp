// A library file that cannot be opened, as the user meets it: the real
// program starts on it in its own windows, and the dashboard's library says
// once, in the user's words, what happened, where the file is kept and
// what to do, instead of failing call by call with a missing internal value.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "floating_bar_pixels.hpp"
#include "notification_inbox.hpp"
#include "windowed_dashboard.hpp"

namespace ql::program {
namespace {

using namespace std::chrono_literals;

// Where the dashboard draws the sidebar's "Recent", in window coordinates.
constexpr int kUnopenedRecentX = 60;
constexpr int kUnopenedRecentY = 128;
// The dashboard's "Start recording", at the top right.
constexpr int kUnopenedStartX = 706;
constexpr int kUnopenedStartY = 22;

struct UnopenedLibraryWindowsTest : ProgramWindowsTest {
  // The library's file, replaced by something that is not a library; gives
  // what was written there.
  std::string damage_the_library() {
    std::filesystem::create_directories(library.parent_path());
    std::string junk(256 * 1024, '\0');
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 2654435761u) >> 11);
    std::ofstream(library, std::ios::binary) << junk;
    return junk;
  }
  // How the library says what happened, up to the file's place.
  std::string library_said() const {
    return "Your library could not be opened: its file is damaged, is not a library file, or cannot be read. It is "
           "kept as it was, at " +
           library.string();
  }

  const std::filesystem::path library = home.app_data() / "recordings.db";
};

TEST_F(UnopenedLibraryWindowsTest, TheLibrarySaysOnceWhatHappenedToItsFileAndWhatToDo) {
  const auto texts = record_page_texts();
  finish_onboarding_before_start();
  const std::string junk = damage_the_library();

  ASSERT_TRUE(start_desktop(/*tray=*/false));
  WindowedDashboard dash(desktop);
  dash.texts = texts;
  ASSERT_TRUE(dash.open());
  ASSERT_TRUE(dash.drawn()) << "the dashboard never drew its sidebar";
  const std::string said = library_said();
  const auto said_once = [&] {
    const std::string page = page_text_of(texts, "dashboard");
    std::size_t times = 0;
    for (auto at = page.find(said); at != std::string::npos; at = page.find(said, at + 1)) ++times;
    EXPECT_EQ(times, 1u) << page;
  };
  // Home's recent recordings: not "No recordings yet", but what happened.
  EXPECT_TRUE(dash.shows({"Recent recordings", "Unable to load recordings", said, "move that file to another folder"},
                         {"No recordings yet", "state not managed", ".manage()"}));
  said_once();
  EXPECT_TRUE(save_png(dash.settled(), screenshot_path("unopened-library-home.png")));
  // The sidebar's "Recent": the local list, which says it once in its
  // place, and no card calls the recordings on this computer ready.
  dash.click(kUnopenedRecentX, kUnopenedRecentY);
  EXPECT_TRUE(dash.shows({"Unable to load recordings", said, "move that file to another folder"},
                         {"Recent recordings", "state not managed", ".manage()", "are ready"}));
  said_once();
  EXPECT_TRUE(save_png(dash.settled(), screenshot_path("unopened-library-recent.png")));
  expect_clean_exit(dash.program);

  // The file is as it was.
  std::ifstream in(library, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), junk);
}

// A recording started on a damaged library, from the dashboard and from
// the floating bar: the start says what the library says, never that an
// audio device failed (its words name the recordings' audio files).
TEST_F(UnopenedLibraryWindowsTest, AStartSaysWhatTheLibrarySaysFromTheDashboardAndTheBar) {
  const auto texts = record_page_texts();
  finish_onboarding_before_start();
  damage_the_library();
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  ::ql::test::NotificationInbox inbox;
  auto serving = inbox.start(desktop.bus_address());
  ASSERT_TRUE(serving) << serving.error().message;
  WindowedDashboard dash(desktop);
  dash.texts = texts;
  ASSERT_TRUE(dash.open());
  ASSERT_TRUE(dash.drawn()) << "the dashboard never drew its sidebar";
  const std::string said = library_said();
  const std::initializer_list<std::string_view> device_words = {"Audio Device Error", "Microphone is connected",
                                                                "Permission Error"};

  dash.click(kUnopenedStartX, kUnopenedStartY);
  EXPECT_TRUE(dash.shows({"Failed to start recording", said}, device_words));

  auto bar = dash.x.wait_for_window(is_bar_window, 120s);
  ASSERT_TRUE(bar) << "the floating bar never came\n" << joined(dash.program.lines());
  BarSpot record;
  ASSERT_TRUE(poll_until(120s, [&] {
    dash.x.raise(*bar);
    record = bar_spot(dash.x.grab(*bar), bar_record_red);
    return record.count >= 50;
  })) << "the bar never drew its record button";
  ASSERT_TRUE(dash.x.click_on(*bar, bar->x + record.centre_x(), bar->y + record.centre_y()))
      << "the bar never took the pointer over its record button";
  const auto shown = inbox.wait_for_any(60s);
  ASSERT_EQ(shown.size(), 1u) << "no desktop notification said why the recording did not start\n"
                              << joined(dash.program.lines());
  EXPECT_EQ(shown[0].summary, "Failed to start recording");
  EXPECT_TRUE(shown[0].body.starts_with(said)) << shown[0].body;
  expect_clean_exit(dash.program);
}

}  // namespace
}  // namespace ql::program
