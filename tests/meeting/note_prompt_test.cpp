// The take-notes prompt's commands over fake window operations, and the
// shell's own window while no window operations are managed.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "meeting/note_prompt_commands.hpp"
#include "meeting_fixture.hpp"
#include "support/temp_dir.hpp"

namespace ql::meeting::test {
namespace {

class NotePromptTest : public MeetingTest {
 protected:
  // The prompt's times in UTC; the C library's zone follows TZ again after.
  NotePromptTest() {
    zone_.emplace();
    zone_->set("TZ", "UTC0");
    tzset();
  }
  ~NotePromptTest() override {
    zone_.reset();
    tzset();
  }

  nlohmann::ordered_json active() { return run([&] { return get_active_meeting_note_prompt(shared); }); }
  Result<void> dismiss() {
    return run([&] { return dismiss_meeting_note_prompt(*services, shared); });
  }
  Result<void> preview(bool visible) {
    return run([&] { return set_debug_meeting_note_prompt_visible(*services, shared, visible); });
  }

  std::optional<::ql::test::ScopedEnv> zone_;
};

TEST_F(NotePromptTest, NothingShownReadsNullAndDismissesQuietly) {
  EXPECT_TRUE(active().is_null());
  EXPECT_TRUE(dismiss());
  EXPECT_TRUE(recorder.names().empty());
}

TEST_F(NotePromptTest, PreviewShowsTheDemonstrationPromptForTheNextHalfHour) {
  ASSERT_TRUE(preview(true));
  // The manual clock's wall time: 2023-11-14 22:13:20 UTC.
  const nlohmann::ordered_json expected = {{"title", "Tavin + Quillory Demo"},
                                           {"subtitle", "10:13 PM - 10:43 PM"},
                                           {"app_name", "Google Meet"},
                                           {"meeting_url", "https://meet.google.com/"}};
  EXPECT_EQ(active(), expected);
  EXPECT_TRUE(window->visible());
  EXPECT_EQ(recorder.names(), std::vector<std::string>{"meeting-note-prompt-updated"});
  EXPECT_EQ(recorder.payload_texts_of("meeting-note-prompt-updated")[0], expected.dump());
}

TEST_F(NotePromptTest, HidingThePreviewIsADismissal) {
  ASSERT_TRUE(preview(true));
  recorder.clear();
  ASSERT_TRUE(preview(false));
  EXPECT_TRUE(active().is_null());
  EXPECT_FALSE(window->visible());
  EXPECT_EQ(recorder.names(), std::vector<std::string>{"meeting-note-prompt-dismissed"});

  ASSERT_TRUE(preview(true));
  recorder.clear();
  ASSERT_TRUE(dismiss());
  EXPECT_TRUE(active().is_null());
  EXPECT_EQ(recorder.names(), std::vector<std::string>{"meeting-note-prompt-dismissed"});
}

TEST_F(NotePromptTest, WindowFailuresAreTheReplyAfterTheCellChanged) {
  window->fail_show("cannot create window");
  EXPECT_EQ(preview(true), fail("cannot create window"));
  EXPECT_EQ(active()["title"], "Tavin + Quillory Demo");
  EXPECT_TRUE(recorder.names().empty());

  window->set_exists(true, true);
  window->fail_hide("cannot hide window");
  EXPECT_EQ(dismiss(), fail("cannot hide window"));
  EXPECT_TRUE(active().is_null());
}

// Without window operations of its own the program uses the window
// layer's card: created at 420 x 86 at the top right of its monitor, shown
// again at that size and place, the content sent to it each time.
TEST_F(NotePromptTest, WithoutWindowOperationsTheWindowLayersCardIsUsed) {
  ql::test::RealApp bare;
  auto bare_state = std::make_shared<app::SharedAppState>(app::AppState(bare.app, nullptr, {}));
  bare.state.manage(bare_state);
  EventRecorder bare_events(bare.events);
  const auto bare_services = ql::test::meeting_services(bare.app);
  auto show = [&] {
    return bare.runtime->block_on(
        [&] { return set_debug_meeting_note_prompt_visible(bare_services, bare_state, true); });
  };
  ASSERT_TRUE(show());
  auto card = bare.shell.window("meeting-prompt");
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->visible);
  EXPECT_FALSE(card->focused);
  EXPECT_EQ(card->size, (platform::PhysicalSize{420, 86}));
  EXPECT_EQ(card->position, (platform::PhysicalPosition{1920 - 420 - 24, 24}));
  ASSERT_TRUE(bare.shell.set_size("meeting-prompt", platform::PhysicalSize{600, 300}));
  ASSERT_TRUE(bare.shell.set_position("meeting-prompt", platform::PhysicalPosition{5, 5}));
  ASSERT_TRUE(show());
  card = bare.shell.window("meeting-prompt");
  EXPECT_EQ(card->size, (platform::PhysicalSize{420, 86}));
  EXPECT_EQ(card->position, (platform::PhysicalPosition{1476, 24}));
  EXPECT_EQ(bare_events.names(),
            (std::vector<std::string>{"meeting-note-prompt-updated", "meeting-note-prompt-updated"}));
  ASSERT_TRUE(bare.runtime->block_on([&] { return dismiss_meeting_note_prompt(bare_services, bare_state); }));
  EXPECT_FALSE(bare.shell.window("meeting-prompt")->visible);
  EXPECT_EQ(bare_events.names().back(), "meeting-note-prompt-dismissed");
}

}  // namespace
}  // namespace ql::meeting::test
