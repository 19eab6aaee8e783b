// The process-wide capture state: the bot-sent mailbox and its URL rules,
// the hosted bot's coverage, forced local captures, upload suppression and
// desktop capture requests.

#include "capture_coordination/capture_state.hpp"

#include <gtest/gtest.h>

#include "capture_coordination/bot_sent_notice.hpp"
#include "support/log_capture.hpp"
#include "support/real_app.hpp"

namespace ql::capture_coordination {
namespace {

using namespace std::chrono_literals;

// Exercises CaptureState directly on a runtime whose clock the test moves by hand. A bot-sent
// notice is checked, put in a mailbox that holds one entry, and then announced by an event if the
// window is there; the reader empties the mailbox by taking from it. Coverage, forced captures,
// suppressions and desktop requests are separate records, and local_capture_override combines
// several of them. Each test gets a fresh state, and the order of calls within a test matters,
// above all for forcing and suppression.
class CaptureStateTest : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  CaptureState state{runtime->clock()};
  EventRecorder recorded{events};

  Result<void> notify(std::string url, std::string id = "rec-1") {
    return notify_quillory_bot_sent(state, shell, events, {std::move(url), std::move(id)});
  }
  // A failed assertion here returns from this helper only; the calling test goes on.
  void open_window(const std::string& label) {
    ASSERT_TRUE(shell.create_window(platform::WindowSpec{.label = label}));
  }
};

TEST_F(CaptureStateTest, MeetingUrlRulesOfTheBotSentNotice) {
  struct Case {
    std::string url;
    std::string id;
    const char* error;  // null: accepted
  };
  const std::string long_url = "https://zoom.us/j/" + std::string(2049 - 18, '1');
  // Subdomains pass for zoom.us but not for meet.google.com. The name must also begin at a dot, so
  // notzoom.us is refused, and it must end the host, so zoom.us.evil.com is refused. The overlong
  // URL comes with an empty id and yields the URL error, which shows that the URL is checked
  // first.
  const Case cases[] = {
      {"  https://Acme.ZOOM.us/j/123?pwd=x \n", "rec-1", nullptr},
      {"https://teams.microsoft.com/l/meetup-join/1", " rec-1 ", nullptr},
      {"https://acme.webex.com/meet/ada", "rec-1", nullptr},
      {"https://meet.google.com/abc-defg-hij", "rec-1", nullptr},
      {"HTTPS://meet.google.com/abc", "rec-1", nullptr},
      {"http://zoom.us/j/1", "rec-1", kMeetingUrlNotHttps},
      {"https://x.meet.google.com/abc", "rec-1", kMeetingProviderUnsupported},
      {"https://notzoom.us/j/1", "rec-1", kMeetingProviderUnsupported},
      {"https://zoom.us.evil.com/j/1", "rec-1", kMeetingProviderUnsupported},
      {"https:///nohost", "rec-1", kMeetingUrlInvalid},
      {"not a url", "rec-1", kMeetingUrlInvalid},
      {"   ", "rec-1", kMeetingUrlInvalid},
      {long_url, "", kMeetingUrlInvalid},
      {"https://zoom.us/j/1", std::string(257, 'r'), kLocalRecordingIdInvalid},
      {"https://zoom.us/j/1", " \t ", kLocalRecordingIdInvalid},
  };
  ASSERT_EQ(long_url.size(), 2049u);
  for (const auto& c : cases) {
    auto notice = checked_bot_sent_notice({c.url, c.id});
    if (c.error) {
      ASSERT_FALSE(notice) << c.url;
      EXPECT_EQ(notice.error().message, c.error) << c.url;
    } else {
      // Google Test evaluates the streamed text just when the expectation fails, so error() is not
      // called on an accepted notice.
      EXPECT_TRUE(notice) << c.url << ": " << notice.error().message;
    }
  }
  auto kept = checked_bot_sent_notice({"  https://Acme.ZOOM.us/j/123?pwd=x \n", " rec-1 "});
  EXPECT_EQ(*kept, (NotifyQuilloryBotSentRequest{"https://Acme.ZOOM.us/j/123?pwd=x", "rec-1"}))
      << "trimmed, with the letter case as typed";
  // Both values sit exactly on their limits, 2048 and 256 characters. With the 2049 and 257 cases
  // above, a limit that is off by one fails on one side or the other.
  EXPECT_TRUE(checked_bot_sent_notice({"https://zoom.us/j/" + std::string(2048 - 18, '1'), std::string(256, 'r')}));
}

TEST_F(CaptureStateTest, TheMailboxKeepsTheNewestNoticeUntilItIsTaken) {
  // No window is open yet, so the call reports an error although the notice itself is valid and
  // already posted. Callers cannot take this error to mean that nothing was stored.
  auto missing = notify("https://zoom.us/j/1");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, kControllerWindowUnavailable);
  EXPECT_EQ(recorded.count("quillory-bot-sent"), 0u);
  EXPECT_EQ(state.take_pending_bot_sent(), (NotifyQuilloryBotSentRequest{"https://zoom.us/j/1", "rec-1"}))
      << "the notice stays in the mailbox without a window to wake";

  open_window("dashboard");
  ASSERT_TRUE(notify(" https://zoom.us/j/2 ", "rec-2"));
  ASSERT_TRUE(notify("https://zoom.us/j/3", "rec-3"));
  // Both notices are announced, while the mailbox below has just the second. The events therefore
  // outnumber what can be taken, and a reader must accept finding nothing.
  EXPECT_EQ(recorded.payload_texts_of("quillory-bot-sent"),
            (std::vector<std::string>{R"({"joinUrl":"https://zoom.us/j/2","localRecordingId":"rec-2"})",
                                      R"({"joinUrl":"https://zoom.us/j/3","localRecordingId":"rec-3"})"}));
  EXPECT_EQ(state.take_pending_bot_sent(), (NotifyQuilloryBotSentRequest{"https://zoom.us/j/3", "rec-3"}));
  EXPECT_EQ(state.take_pending_bot_sent(), std::nullopt);

  // The mailbox was emptied just above, so an empty result afterwards means that this notice was
  // not posted.
  ASSERT_FALSE(notify("http://zoom.us/j/4"));
  EXPECT_EQ(state.take_pending_bot_sent(), std::nullopt) << "a refused notice is never posted";
}

TEST_F(CaptureStateTest, CoverageIsRecordedOncePerRecordingAndClearedOnlyByItsOwnReport) {
  // Must exist before the first report, or the log lines counted below would be missed.
  ql::test::LogCapture log;
  state.set_meeting_capture_coverage("  rec-1 ", true);
  const auto first = state.hosted_bot_coverage();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->local_recording_id, "rec-1");
  // The clock has to move between the two reports. Otherwise a record rewritten with a new instant
  // would equal the first one and go unnoticed.
  runtime->advance(5s);
  state.set_meeting_capture_coverage("rec-1", true);
  EXPECT_EQ(state.hosted_bot_coverage(), first) << "a repeat keeps the first instant";
  EXPECT_EQ(log.lines_with("Hosted bot coverage reported for recording rec-1").size(), 1u);

  // Neither call may touch the record: one clears on behalf of a recording that is not covered,
  // the other has a blank id.
  state.set_meeting_capture_coverage("rec-2", false);
  state.set_meeting_capture_coverage("   ", true);
  EXPECT_EQ(state.hosted_bot_coverage(), first);
  state.set_meeting_capture_coverage("rec-1", false);
  EXPECT_EQ(state.hosted_bot_coverage(), std::nullopt);
  EXPECT_TRUE(log.contains("[CaptureCoordination] Hosted bot coverage cleared for recording rec-1"));

  state.set_meeting_capture_coverage("rec-1", true);
  state.set_meeting_capture_coverage("rec-2", true);
  EXPECT_EQ(state.hosted_bot_coverage()->local_recording_id, "rec-2") << "another recording replaces the record";
}

TEST_F(CaptureStateTest, ForcingAndSuppressionInEitherOrder) {
  // The order decides the outcome. Forcing first makes the later suppression have no effect, while
  // suppressing first leaves it in force until it is cleared explicitly.
  state.force_local_capture_for("forced");
  state.suppress_capture_upload("forced");
  EXPECT_FALSE(state.is_capture_suppressed("forced")) << "a forced capture is never suppressed";

  state.suppress_capture_upload("held");
  state.force_local_capture_for("held");
  EXPECT_TRUE(state.is_capture_suppressed("held")) << "forcing does not clear a suppression";
  state.clear_capture_suppression("held");
  EXPECT_FALSE(state.is_capture_suppressed("held"));

  state.force_local_capture_for("a");
  // Forcing sets both the forced and the upload-released flag. Marking sets just the first, and
  // must not take the release away again when it comes second.
  state.mark_local_capture_forced("a");
  EXPECT_EQ(state.local_capture_override("a"), (LocalCaptureOverride{true, true, false}));
  state.mark_local_capture_forced("b");
  // This lookup trims its id, so " b " finds "b". The suppression checks below compare the id as
  // given.
  EXPECT_EQ(state.local_capture_override(" b "), (LocalCaptureOverride{true, false, false}));
  state.force_local_capture_for("b");
  EXPECT_EQ(state.local_capture_override("b"), (LocalCaptureOverride{true, true, false}));

  // Ids are stored as given and compared byte for byte; blank ones are
  // ignored.
  state.suppress_capture_upload(" padded ");
  EXPECT_TRUE(state.is_capture_suppressed(" padded "));
  EXPECT_FALSE(state.is_capture_suppressed("padded"));
  state.suppress_capture_upload("  ");
  EXPECT_FALSE(state.is_capture_suppressed("  "));
  state.force_local_capture_for("\t");
  EXPECT_FALSE(state.is_local_capture_forced("\t"));
}

TEST_F(CaptureStateTest, LocalCaptureOverrideReadsEachStructure) {
  EXPECT_EQ(json::write(state.local_capture_override("never-seen")),
            R"({"forced":false,"uploadReleased":false,"desktop":false})");
  ASSERT_TRUE(state.add_desktop_capture_request("desk"));
  // A desktop request sets the third flag alone and does not count as a forced capture.
  EXPECT_EQ(state.local_capture_override("  desk "), (LocalCaptureOverride{false, false, true}));
  ASSERT_TRUE(state.clear_desktop_capture_request(" desk "));
  EXPECT_FALSE(state.has_desktop_capture_request("desk"));
  // Clearing an id that has no request is a success, so callers need not check first.
  EXPECT_TRUE(state.clear_desktop_capture_request("never-there"));
}

}  // namespace
}  // namespace ql::capture_coordination
