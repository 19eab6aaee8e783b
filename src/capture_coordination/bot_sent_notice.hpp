#pragma once
// notify_quillory_bot_sent: the dashboard sent the hosted bot to a meeting
// of an active recording, and tells the main window, which attaches the bot
// to that recording. The notice waits in the capture state's mailbox; the
// "quillory-bot-sent" event only wakes the main window, which takes the
// notice (take_pending_quillory_bot_sent) on the event and once a second.

#include <string_view>

#include "capture_coordination/capture_coordination_requests.hpp"
#include "capture_coordination/capture_state.hpp"
#include "core/error.hpp"
#include "core/event_bus.hpp"
#include "platform/shell.hpp"

namespace ql::capture_coordination {

inline constexpr const char* kMeetingUrlInvalid = "Meeting URL is invalid";
inline constexpr const char* kLocalRecordingIdInvalid = "Local recording ID is invalid";
inline constexpr const char* kMeetingUrlNotHttps = "Meeting URL must use HTTPS";
inline constexpr const char* kMeetingProviderUnsupported = "Meeting provider is not supported";
inline constexpr const char* kControllerWindowUnavailable = "Dozovoza controller window is unavailable";
inline constexpr std::size_t kMaxMeetingUrlBytes = 2048;
inline constexpr std::size_t kMaxLocalRecordingIdBytes = 256;

// The notice to post, or the first check's text, in this order: both
// members trimmed of Unicode white space; the URL 1 to 2048 bytes ("Meeting
// URL is invalid"); the id 1 to 256 bytes ("Local recording ID is
// invalid"); the URL parses ("Meeting URL is invalid"); its scheme is https
// ("Meeting URL must use HTTPS"); it has a host ("Meeting URL is invalid")
// that, lower-cased, is zoom.us, teams.microsoft.com or webex.com or a
// subdomain of one, or exactly meet.google.com ("Meeting provider is not
// supported"). The notice holds the trimmed texts as typed.
Result<NotifyQuilloryBotSentRequest> checked_bot_sent_notice(const NotifyQuilloryBotSentRequest& request);

// Checks the request, posts the notice, then (the mailbox's lock let go)
// emits "quillory-bot-sent" with it when the "main" window, else the
// "dashboard" window, exists. Fails with the check's text (nothing posted),
// "Dozovoza controller window is unavailable" or "Failed to notify the
// Dozovoza controller: <error>" (the notice stays posted in both).
Result<void> notify_quillory_bot_sent(CaptureState& state, const platform::Shell& shell, EventBus& events,
                                      const NotifyQuilloryBotSentRequest& request);

}  // namespace ql::capture_coordination
