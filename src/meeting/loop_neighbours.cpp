#include "meeting/loop_neighbours.hpp"

#include <fmt/format.h>

#include "dazize_desktop/meeting_identity.hpp"

namespace ql::meeting {

std::string presence_debug_text(const MeetingPresence& presence) {
  switch (presence.kind) {
    case MeetingPresence::Kind::Present: return "Present";
    case MeetingPresence::Kind::Absent: return fmt::format("Absent(\"{}\")", presence.reason);
    case MeetingPresence::Kind::Unknown: break;
  }
  return "Unknown";
}

SdkPresenceAnswer SdkWindowHistoryPresence::sdk_presence_for_meeting(std::string_view meeting) {
  auto identity = dazize_desktop::meeting_identity_from_url(meeting);
  if (!identity) return {MeetingPresence::unknown(), "invalid-meeting-identity"};
  return store_->read([&](const dazize_desktop::SdkPresence& p) {
    MeetingPresence presence;
    for (const auto& [window, record] : p.window_history) {
      if (record.meeting_identity != *identity) continue;
      if (!record.closed_reason) {
        presence = MeetingPresence::present();
        break;
      }
      presence = MeetingPresence::absent(*record.closed_reason);
    }
    return SdkPresenceAnswer{presence, dazize_desktop::sdk_meeting_observation_reason(p, *identity)};
  });
}

std::optional<std::string> SdkWindowHistoryPresence::last_sdk_meeting_identity() {
  return store_->read([](const dazize_desktop::SdkPresence& p) { return p.last_meeting_identity; });
}

MeetingPresence SdkWindowHistoryPresence::slack_huddle_closure_evidence() {
  switch (store_->read([](const dazize_desktop::SdkPresence& p) { return dazize_desktop::slack_huddle_state(p); })) {
    case dazize_desktop::SdkPresenceState::Open: return MeetingPresence::present();
    case dazize_desktop::SdkPresenceState::Closed: return MeetingPresence::absent("sdk-slack-huddle-closed");
    case dazize_desktop::SdkPresenceState::Unknown: break;
  }
  return MeetingPresence::unknown();
}

Task<WorkspaceWake> QuietWorkspaceObserver::wait_tick_or_workspace_change(Clock& clock, Duration interval) {
  co_await sleep_for(clock, interval);
  co_return WorkspaceWake::Interval;
}

std::shared_ptr<SdkMeetingPresence> sdk_meeting_presence_of(const MeetingServices& services) {
  if (services.sdk_presence) return services.sdk_presence;
  return std::make_shared<SdkWindowHistoryPresence>();
}

std::shared_ptr<WorkspaceObserver> workspace_observer_of(const MeetingServices& services) {
  if (services.workspace) return services.workspace;
  return std::make_shared<QuietWorkspaceObserver>();
}

}  // namespace ql::meeting
