#include "meeting/note_prompt_commands.hpp"

#include "meeting/prompt_window.hpp"

namespace ql::meeting {

namespace {

Task<PromptCell> prompt_cell_of(std::shared_ptr<app::SharedAppState> shared) {
  auto state = co_await shared->lock();
  co_return state->active_meeting_note_prompt;
}

}  // namespace

Task<std::optional<MeetingNotePrompt>> active_meeting_note_prompt(std::shared_ptr<app::SharedAppState> shared) {
  PromptCell cell = co_await prompt_cell_of(std::move(shared));
  auto prompt = co_await cell->get();
  if (!prompt) co_return std::nullopt;
  co_return *prompt;
}

Task<nlohmann::ordered_json> get_active_meeting_note_prompt(std::shared_ptr<app::SharedAppState> shared) {
  auto prompt = co_await active_meeting_note_prompt(std::move(shared));
  if (!prompt) co_return nlohmann::ordered_json(nullptr);
  co_return meeting_note_prompt_json(*prompt);
}

Task<Result<void>> dismiss_meeting_note_prompt(MeetingServices services, std::shared_ptr<app::SharedAppState> shared) {
  PromptCell cell = co_await prompt_cell_of(std::move(shared));
  co_return co_await close_meeting_prompt_window(services, std::move(cell));
}

Task<Result<void>> set_debug_meeting_note_prompt_visible(MeetingServices services,
                                                         std::shared_ptr<app::SharedAppState> shared, bool visible) {
  PromptCell cell = co_await prompt_cell_of(std::move(shared));
  if (!visible) co_return co_await close_meeting_prompt_window(services, std::move(cell));
  const auto now = services.clock().system_now();
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  co_return co_await show_meeting_prompt_window(services, std::move(cell), demonstration_meeting_note_prompt(now_ms));
}

}  // namespace ql::meeting
