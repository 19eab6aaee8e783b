#pragma once
// The take-notes prompt's commands: the prompt window asks which prompt to
// show and dismisses it; the settings show the demonstration prompt for
// their preview switch. AppState's lock is held only to take the prompt
// cell, never while the window is created, shown or hidden.

#include <memory>
#include <optional>

#include "app/app_state.hpp"
#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "meeting/meeting_note_prompt.hpp"
#include "meeting/meeting_services.hpp"

namespace ql::meeting {

// The prompt shown, or none; get_active_meeting_note_prompt as its JSON form
// (meeting_note_prompt_json), or null.
Task<std::optional<MeetingNotePrompt>> active_meeting_note_prompt(std::shared_ptr<app::SharedAppState> shared);
Task<nlohmann::ordered_json> get_active_meeting_note_prompt(std::shared_ptr<app::SharedAppState> shared);

// close_meeting_prompt_window; its error text is the reply.
Task<Result<void>> dismiss_meeting_note_prompt(MeetingServices services, std::shared_ptr<app::SharedAppState> shared);

// true: shows the demonstration prompt for a meeting from now to 30
// minutes later (show_meeting_prompt_window); false: as
// dismiss_meeting_note_prompt. The window's error text is the reply.
Task<Result<void>> set_debug_meeting_note_prompt_visible(MeetingServices services,
                                                         std::shared_ptr<app::SharedAppState> shared, bool visible);

}  // namespace ql::meeting
