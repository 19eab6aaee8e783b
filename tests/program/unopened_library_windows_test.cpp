// A library file that cannot be opened, as the user meets it: the real
// program starts on it in its own windows, and the dashboard's library says
// once, in the user's words, what happened, where the file is kept and
// what to do, instead of failing call by call with a missing internal value.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "windowed_dashboard.hpp"

namespace ql::program {
namespace {

using namespace std::chrono_literals;

// Where the dashboard draws the sidebar's "Recent", in window coordinates.
constexpr int kUnopenedRecentX = 60;
constexpr int kUnopenedRecentY = 128;

struct UnopenedLibraryWindowsTest : ProgramWindowsTest {};

TEST_F(UnopenedLibraryWindowsTest, TheLibrarySaysOnceWhatHappenedToItsFileAndWhatToDo) {
  const auto texts = record_page_texts();
  finish_onboarding_before_start();
  // The library's file, replaced by something that is not a library.
  const auto library = home.app_data() / "recordings.db";
  std::string junk(256 * 1024, '\0');
  for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 2654435761u) >> 11);
  std::ofstream(library, std::ios::binary) << junk;

  ASSERT_TRUE(start_desktop(/*tray=*/false));
  WindowedDashboard dash(desktop);
  dash.texts = texts;
  ASSERT_TRUE(dash.open());
  ASSERT_TRUE(dash.drawn()) << "the dashboard never drew its sidebar";
  const std::string said = "Your library could not be opened: its file is damaged, is not a library file, or cannot "
                           "be read. It is kept as it was, at " +
                           library.string();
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
  // The sidebar's "Recent": the local list, which says it once in its place.
  dash.click(kUnopenedRecentX, kUnopenedRecentY);
  EXPECT_TRUE(dash.shows({"Unable to load recordings", said, "move that file to another folder"},
                         {"Recent recordings", "state not managed", ".manage()"}));
  said_once();
  EXPECT_TRUE(save_png(dash.settled(), screenshot_path("unopened-library-recent.png")));
  expect_clean_exit(dash.program);

  // The file is as it was.
  std::ifstream in(library, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), junk);
}

}  // namespace
}  // namespace ql::program
