#include "commands/bodies/dictation.hpp"

#include "app/app_state.hpp"
#include "dictation/dictation_bar_setting.hpp"
#include "dictation/dictation_begin.hpp"
#include "dictation/frontmost_app.hpp"
#include "dictation/hotkey_settings.hpp"
#include "dictation/paste.hpp"

namespace ql::commands::bodies {

// The settings commands write "settings.json" in a few milliseconds; they
// run as tasks like the rest of the dictation commands.
Task<Result<void>> set_dictation_hotkey_enabled(Call& call) {
  co_return dictation::set_dictation_hotkey_enabled(call.app(), call.get<bool>("enabled"));
}

Task<bool> get_dictation_hotkey_enabled(Call& call) { co_return dictation::get_dictation_hotkey_enabled(call.app()); }

Task<Result<void>> set_dictation_hotkey(Call& call) {
  co_return dictation::set_dictation_hotkey(call.app(), call.get<std::string>("hotkey"));
}

Task<std::string> get_dictation_hotkey(Call& call) { co_return dictation::get_dictation_hotkey(call.app()); }

Task<std::optional<std::string>> get_frontmost_app(Call& call) {
  co_return co_await dictation::get_frontmost_app(call.app());
}

Task<Result<void>> paste_text_to_frontmost_app(Call& call) {
  co_return co_await dictation::paste_text_to_frontmost_app(call.app(), call.get<std::string>("text"),
                                                            call.get_optional<std::string>("appName"));
}

Task<Result<void>> set_clipboard_text(Call& call) {
  co_return co_await dictation::set_clipboard_text(call.app(), call.get<std::string>("text"));
}

Task<Result<nlohmann::ordered_json>> dictation_begin(Call& call) {
  auto state = call.app().state.get<app::SharedAppState>("state", call.command());
  if (!state) co_return std::unexpected(state.error());
  auto payload = co_await dictation::dictation_begin(call.app(), *state);
  if (!payload) co_return std::unexpected(payload.error());
  co_return audio::to_ordered_json(*payload);
}

bool record_dictation_paste_anchor(Call&) { return false; }
bool replace_dictation_text(Call&) { return false; }

Task<Result<void>> set_dictation_bar_always_visible(Call& call) {
  co_return dictation::set_dictation_bar_always_visible(call.app(), call.get<bool>("enabled"));
}

Task<bool> get_dictation_bar_always_visible(Call& call) {
  co_return dictation::get_dictation_bar_always_visible(call.app());
}

}  // namespace ql::commands::bodies
