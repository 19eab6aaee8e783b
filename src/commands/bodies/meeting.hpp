#pragma once
// Bodies of the meeting detection commands: the detection switches and the
// loop's start and stop, the thresholds and the manual check, the
// meeting-end settings and first-run defaults, the debug state and the
// take-notes prompt. Each finds AppState among the managed state (the
// shell's refusal when it is not managed) and calls the meeting subsystem.

#include <cstdint>
#include <string>

#include "commands/command.hpp"
#include "core/nlohmann.hpp"
#include "meeting/debug_events.hpp"
#include "meeting/meeting_info.hpp"
#include "meeting/meeting_note_prompt.hpp"

namespace ql::commands::bodies {

Task<Result<bool>> get_meeting_detection_enabled(Call& call);
Task<Result<void>> set_meeting_detection_enabled(Call& call);
Task<Result<bool>> get_auto_record_on_meeting(Call& call);
Task<Result<void>> set_auto_record_on_meeting(Call& call);
Task<Result<bool>> get_meeting_note_prompt_enabled(Call& call);
Task<Result<void>> set_meeting_note_prompt_enabled(Call& call);
Task<Result<bool>> get_meeting_detection_status(Call& call);
Task<Result<void>> start_meeting_detection(Call& call);
Task<Result<void>> stop_meeting_detection(Call& call);

Task<Result<std::string>> get_detection_sensitivity(Call& call);
Task<Result<void>> set_detection_sensitivity(Call& call);
Task<Result<std::string>> get_auto_record_threshold(Call& call);
Task<Result<void>> set_auto_record_threshold(Call& call);
Task<Result<bool>> get_advanced_detection(Call& call);
Task<Result<void>> set_advanced_detection(Call& call);
Task<Result<bool>> get_auto_stop_enabled(Call& call);
Task<Result<void>> set_auto_stop_enabled(Call& call);
Task<Result<meeting::MeetingInfoReply>> check_meeting_now(Call& call);

Task<Result<std::string>> get_meeting_end_behavior(Call& call);
Task<Result<void>> set_meeting_end_option(Call& call);
Task<Result<std::uint64_t>> get_meeting_end_grace_period(Call& call);
Task<Result<void>> set_meeting_end_grace_period(Call& call);
Task<Result<std::uint64_t>> get_auto_meeting_end_fallback_grace_period(Call& call);
Task<Result<void>> set_auto_meeting_end_fallback_grace_period(Call& call);
Task<Result<std::uint64_t>> get_covered_meeting_end_grace_period(Call& call);
Task<Result<void>> set_covered_meeting_end_grace_period(Call& call);
Task<Result<void>> initialize_meeting_automation_defaults(Call& call);

Task<Result<meeting::MeetingDebugStateReply>> get_meeting_debug_state(Call& call);
Task<Result<void>> clear_meeting_debug_events(Call& call);

Task<Result<std::optional<meeting::MeetingNotePrompt>>> get_active_meeting_note_prompt(Call& call);
Task<Result<void>> dismiss_meeting_note_prompt(Call& call);
Task<Result<void>> set_debug_meeting_note_prompt_visible(Call& call);

// Marks (or clears) the hosted capture of "localRecordingId" as completed,
// for the detection loop; replies null.
void set_meeting_capture_completion(Call& call);

// "avoid_virtual_meeting_mics": the stored boolean (true when absent), and
// its setter; the settings store's error text on failure.
Result<bool> get_avoid_virtual_meeting_mics(Call& call);
Result<void> set_avoid_virtual_meeting_mics(Call& call);

}  // namespace ql::commands::bodies
