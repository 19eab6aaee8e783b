#pragma once
// Command bodies that call a subsystem which has not joined the program yet
// through its interface in commands/neighbour_services.hpp, with the
// stand-in answer of each while none is managed.

#include "core/nlohmann.hpp"
#include <string>
#include <vector>

#include "capture_coordination/capture_state.hpp"
#include "commands/command.hpp"

namespace ql::commands::bodies {

// Local language models, provider keys and release notes.
Task<void> unload_llm(Call& call);

// Speech models, re-transcription, live-transcript viewers, dictation.
Result<std::vector<std::string>> get_active_retranscription_ids(Call& call);
Result<void> set_live_transcript_viewer(Call& call);

// Capture coordination.
void set_meeting_capture_coverage(Call& call);
Result<void> clear_quillory_desktop_capture_request(Call& call);
capture_coordination::LocalCaptureOverride is_quillory_local_capture_forced(Call& call);
void clear_quillory_capture_suppression(Call& call);
Result<std::optional<capture_coordination::NotifyQuilloryBotSentRequest>> take_pending_quillory_bot_sent(Call& call);
Result<void> notify_quillory_bot_sent(Call& call);

// Sign-in tokens. Saving a bare access token exists for development only:
// a release build refuses it.
Result<bool> get_token_env(Call& call);
Result<void> save_access_token_directly(Call& call);
Task<bool> is_authenticated(Call& call);

// Notion export settings.

}  // namespace ql::commands::bodies
