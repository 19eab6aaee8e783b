#include <gtest/gtest.h>

#include "commands/bodies/video_meeting.hpp"

namespace ql::commands::bodies {
namespace {

TEST(VideoMeeting, RecognisesEachServiceInLocationOrNotes) {
  for (auto link : kVideoMeetingLinks) {
    std::string url = "https://" + std::string(link) + "abc";
    EXPECT_TRUE(is_video_meeting_text(url, std::nullopt)) << link;
    EXPECT_TRUE(is_video_meeting_text(std::nullopt, "Join: " + url)) << link;
  }
}

TEST(VideoMeeting, CaseAndPlacementRules) {
  // A Zoom join link in capitals in the notes, no location.
  EXPECT_TRUE(is_video_meeting_text(std::nullopt, "JOIN AT HTTPS://ZOOM.US/J/123456"));
  // Other paths of a service are not meeting links.
  EXPECT_FALSE(is_video_meeting_text("https://zoom.us/pricing", std::nullopt));
  EXPECT_FALSE(is_video_meeting_text("https://webex.com/", "teams.microsoft.com/l/chat"));
  EXPECT_FALSE(is_video_meeting_text(std::nullopt, std::nullopt));
  EXPECT_FALSE(is_video_meeting_text("Room 4", "bring slides"));
  // The join of location and notes is a space, so a link is not made across them.
  EXPECT_FALSE(is_video_meeting_text("meet.google", ".com/abc"));
}

}  // namespace
}  // namespace ql::commands::bodies
