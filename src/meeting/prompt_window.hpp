#pragma once
// Showing and closing the take-notes prompt: the window "meeting-prompt"
// and the `active_meeting_note_prompt` cell it shows, with the two events
// that keep an open prompt window in step with the cell.
//
// The window itself is reached through MeetingPromptWindow: the services
// record's when it has one (tests), else the window layer's card on the
// shell, created on first use, 420 x 86 at the top right of its monitor.

#include <memory>
#include <string_view>

#include "app/async_rw_lock.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "meeting/meeting_note_prompt.hpp"
#include "meeting/meeting_services.hpp"

namespace ql::meeting {

inline constexpr std::string_view kMeetingPromptWindowLabel = "meeting-prompt";
inline constexpr std::string_view kMeetingPromptWindowTitle = "Take Notes";
inline constexpr int kMeetingPromptWindowWidth = 420;
inline constexpr int kMeetingPromptWindowHeight = 86;

// The cell of the prompt currently shown; null when none.
using PromptCell = app::SharedCell<std::shared_ptr<const MeetingNotePrompt>>;

// The operations on the window "meeting-prompt". Called from runtime tasks;
// implementations must be safe for concurrent use by multiple threads.
class MeetingPromptWindow {
 public:
  virtual ~MeetingPromptWindow() = default;
  virtual bool exists() = 0;
  // Creates the window (title "Take Notes", 420 by 86) when it does not
  // exist, else gives it back that size and shows it; then places it at
  // the top right. An error text when creating, resizing or showing fails.
  virtual Result<void> create_or_show() = 0;
  // Hides the existing window; an error text when that fails.
  virtual Result<void> hide() = 0;
};

// The record's MeetingPromptWindow, or the window layer's card.
std::shared_ptr<MeetingPromptWindow> meeting_prompt_window_of(const MeetingServices& services);

// Puts `prompt` in the cell (replacing any), creates or shows the window and
// emits "meeting-note-prompt-updated" with the prompt. A window failure is
// returned as its text; the cell holds the prompt by then and no event is
// sent.
Task<Result<void>> show_meeting_prompt_window(MeetingServices services, PromptCell cell, MeetingNotePrompt prompt);

// Empties the cell; when the window exists, emits
// "meeting-note-prompt-dismissed" (payload null) and hides it. A failure to
// hide is returned as its text. Without the window: success.
Task<Result<void>> close_meeting_prompt_window(MeetingServices services, PromptCell cell);

}  // namespace ql::meeting
