// Which application is in front, and the tracker that remembers the last
// one that was not this program, over the scripted desktop.

#include <gtest/gtest.h>

#include <unistd.h>

#include "dictation/frontmost_app.hpp"
#include "dictation_fixture.hpp"

namespace ql::dictation::test {
namespace {

const auto kFrontOwnPid = static_cast<std::uint32_t>(::getpid());

TEST(FrontmostAppName, ProgramFileNamesLoseTheirExeSuffixes) {
  struct Case {
    const char* program;
    std::optional<std::string> name;
  };
  for (const auto& c : std::vector<Case>{{"/opt/wine/notepad.exe", "notepad"},
                                         {"/usr/bin/App.EXE", "App.EXE"},
                                         {"/usr/bin/tool.exe.exe", "tool"},
                                         {"/usr/bin/firefox-esr", "firefox-esr"},
                                         {"/usr/bin/ two words ", " two words "},
                                         {"/usr/bin/.exe", std::nullopt},
                                         {"/usr/bin/   .exe", std::nullopt},
                                         {"/", std::nullopt}}) {
    EXPECT_EQ(app_name_from_program_file(c.program), c.name) << c.program;
  }
}

TEST(FrontmostAppName, TargetsMatchWholeNamesOrTheProgramFile) {
  const FrontmostApp chrome{"chrome", 7, 70, "chrome"};
  const FrontmostApp wine{"notepad", 8, 80, "notepad.exe"};
  const FrontmostApp titled{"Untitled Document 1", 9, 90, std::nullopt};
  EXPECT_TRUE(chrome.matches_target("chrome"));
  EXPECT_FALSE(chrome.matches_target("google chrome"));
  EXPECT_FALSE(chrome.matches_target("chr"));
  EXPECT_TRUE(wine.matches_target("notepad.exe"));
  EXPECT_TRUE(wine.matches_target("notepad"));
  EXPECT_TRUE(titled.matches_target("untitled document 1"));
  EXPECT_FALSE(titled.matches_target("untitled"));
}

class FrontmostTest : public DictationTest {};

TEST_F(FrontmostTest, TheProgramFileNamesTheFrontApplication) {
  add_app_window(11, 4100, "notepad.exe", "notes.txt - Notepad");
  windows->set_foreground(11);
  auto seen = frontmost_app_info(*windows, kFrontOwnPid);
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, (FrontmostApp{"notepad", 11, 4100, "notepad.exe"}));
  EXPECT_EQ(call("get_frontmost_app"), ok("\"notepad\""));
}

TEST_F(FrontmostTest, TheTitleNamesAProcessThatCannotBeLookedInto) {
  windows->add_window(12, {4200, "  Root Terminal \n"});
  windows->set_process_image(4200, fail("Permission denied"));
  windows->set_foreground(12);
  auto seen = frontmost_app_info(*windows, kFrontOwnPid);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->name, "Root Terminal");
  EXPECT_EQ(seen->executable, std::nullopt);
  // A program file named only ".exe" gives nothing either.
  add_app_window(13, 4300, ".exe", "Installer");
  windows->set_foreground(13);
  EXPECT_EQ(frontmost_app_info(*windows, kFrontOwnPid)->name, "Installer");
}

TEST_F(FrontmostTest, NothingIdentifiableGivesNone) {
  EXPECT_EQ(frontmost_app_info(*windows, kFrontOwnPid), std::nullopt);  // no window in front
  windows->add_window(14, {0, "Owner unknown"});
  windows->set_foreground(14);
  EXPECT_EQ(frontmost_app_info(*windows, kFrontOwnPid), std::nullopt);  // no process
  windows->add_window(15, {4500, std::nullopt});
  windows->set_process_image(4500, fail("Permission denied"));
  windows->set_foreground(15);
  EXPECT_EQ(frontmost_app_info(*windows, kFrontOwnPid), std::nullopt);  // untitled and unreadable
  windows->set_foreground(16);
  EXPECT_EQ(frontmost_app_info(*windows, kFrontOwnPid), std::nullopt);  // a window that is gone
}

TEST_F(FrontmostTest, ThisProgramInFrontGivesNoneWhileTheTrackerKeepsItsRecord) {
  add_app_window(21, 5100, "notepad.exe");
  add_app_window(22, kFrontOwnPid, "quillory-recorder", "Dozovoza");
  windows->set_foreground(21);
  start_frontmost_app_tracker(*services);
  auto tracker = services->frontmost;
  // The first look runs at once.
  ASSERT_TRUE(drive_until([&] { return tracker->last().has_value(); }));
  EXPECT_EQ(tracker->last()->name, "notepad");

  windows->set_foreground(22);
  EXPECT_EQ(frontmost_app_info(*windows, kFrontOwnPid), std::nullopt);
  runtime->advance(kFrontmostTrackerPeriod * 4);
  ASSERT_TRUE(drive_until([&] { return true; }));
  EXPECT_EQ(tracker->last()->name, "notepad");
  // The command answers the remembered application.
  EXPECT_EQ(call("get_frontmost_app"), ok("\"notepad\""));
}

TEST_F(FrontmostTest, TheTrackerLooksEveryQuarterSecond) {
  add_app_window(31, 6100, "gedit");
  add_app_window(32, 6200, "kate");
  windows->set_foreground(31);
  start_frontmost_app_tracker(*services);
  auto tracker = services->frontmost;
  ASSERT_TRUE(drive_until([&] { return tracker->last().has_value(); }));
  windows->set_foreground(32);
  runtime->advance(kFrontmostTrackerPeriod - 1ms);
  // Give a look that should not have started a chance to show up.
  std::this_thread::sleep_for(20ms);
  runtime->run_until_idle();
  EXPECT_EQ(tracker->last()->name, "gedit");
  runtime->advance(1ms);
  ASSERT_TRUE(drive_until([&] { return tracker->last()->name == "kate"; }));
}

TEST_F(FrontmostTest, AtStartWithThisProgramInFrontTheAnswerIsNull) {
  add_app_window(41, kFrontOwnPid, "quillory-recorder");
  windows->set_foreground(41);
  EXPECT_EQ(call("get_frontmost_app"), ok("null"));
}

TEST_F(FrontmostTest, WithoutTheDesktopTheAnswerIsNull) {
  state.clear();
  wire({});
  EXPECT_EQ(call("get_frontmost_app"), ok("null"));
}

}  // namespace
}  // namespace ql::dictation::test
