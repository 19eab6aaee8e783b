#include "commands/bodies/video_meeting.hpp"

#include <string>

namespace ql::commands::bodies {

const std::string_view kVideoMeetingLinks[24] = {
    "zoom.us/j/",  // Zoom: join, personal room, webinar
    "zoom.us/my/",
    "zoom.us/w/",
    "meet.google.com/",
    "teams.microsoft.com/l/meetup-join",  // Teams, business host
    "teams.microsoft.com/meet/",
    "teams.live.com/meet/",  // Teams, consumer host
    "webex.com/meet/",
    "webex.com/join/",
    "gotomeeting.com/join/",
    "whereby.com/",
    "around.co/",
    "cal.com/video/",
    "chime.aws/",
    "bluejeans.com/",
    "meet.jit.si/",
    "discord.gg/",  // Discord: invite host, and invites on the main host
    "discord.com/invite/",
    "slack.com/call/",
    "appear.in/",
    "daily.co/",
    "tuple.app/",
    "pop.com/",
    "gather.town/",
};

bool is_video_meeting_text(std::optional<std::string_view> location, std::optional<std::string_view> notes) {
  std::string text(location.value_or(""));
  text += ' ';
  text += notes.value_or("");
  // ASCII lower-casing is enough: every fragment is ASCII.
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (auto link : kVideoMeetingLinks)
    if (text.find(link) != std::string::npos) return true;
  return false;
}

}  // namespace ql::commands::bodies
