#include "meeting/prompt_window.hpp"

#include <string>

#include "window/meeting_windows.hpp"

namespace ql::meeting {

namespace {

// The window layer's take-notes card on the shell.
class ShellMeetingPromptWindow final : public MeetingPromptWindow {
 public:
  explicit ShellMeetingPromptWindow(platform::Shell& shell) : shell_(shell) {}
  bool exists() override { return shell_.has_window(label()); }
  Result<void> create_or_show() override { return window::present_meeting_prompt_window(shell_); }
  Result<void> hide() override { return window::hide_meeting_prompt_window(shell_); }

 private:
  static const std::string& label() {
    static const std::string text(kMeetingPromptWindowLabel);
    return text;
  }
  platform::Shell& shell_;
};

}  // namespace

std::shared_ptr<MeetingPromptWindow> meeting_prompt_window_of(const MeetingServices& services) {
  if (services.prompt_window) return services.prompt_window;
  return std::make_shared<ShellMeetingPromptWindow>(services.window.shell);
}

Task<Result<void>> show_meeting_prompt_window(MeetingServices services, PromptCell cell, MeetingNotePrompt prompt) {
  auto shown = std::make_shared<const MeetingNotePrompt>(std::move(prompt));
  co_await cell->set(shown);
  auto window = meeting_prompt_window_of(services);
  if (auto opened = window->create_or_show(); !opened) co_return opened;
  (void)services.events.emit("meeting-note-prompt-updated", meeting_note_prompt_json(*shown));
  co_return Result<void>{};
}

Task<Result<void>> close_meeting_prompt_window(MeetingServices services, PromptCell cell) {
  co_await cell->set(nullptr);
  auto window = meeting_prompt_window_of(services);
  if (!window->exists()) co_return Result<void>{};
  (void)services.events.emit("meeting-note-prompt-dismissed", nullptr);
  co_return window->hide();
}

}  // namespace ql::meeting
