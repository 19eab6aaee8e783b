#pragma once
// send_quillory_bot and toggle_quillory_event_bot: the cloud meeting bot
// sent into a meeting by its join link (the new recording read back as a
// card), and the bot switched for one calendar event.

#include "cloud/cloud_services.hpp"
#include "cloud/search_requests.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "workspace/workspace_search_replies.hpp"

namespace ql::workspace {

// Once the cloud has accepted the request the bot is on its way: an id in
// its answer that cannot be read back still gives `success` (logged), since
// sending again would send a second bot. A body that is not the answer's
// shape fails.
Task<Result<SendBotResult>> send_bot(cloud::CloudServices cloud, cloud::SendCloudBotRequest request);

// The event id is checked first, even signed out. One switch per event is
// in flight at a time in this process: a second one for the same event
// while the first runs fails instead of flipping the bot back. After the
// switch the event's state is read back into `recordingEnabled`.
Task<Result<EventBotToggleResult>> toggle_event_bot(cloud::CloudServices cloud,
                                                    cloud::ToggleCloudEventBotRequest request);

inline constexpr const char* kEventBotToggleBusy = "The bot for this event is already being changed";

}  // namespace ql::workspace
