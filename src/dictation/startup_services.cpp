#include "dictation/startup_services.hpp"

#include "dictation/frontmost_app.hpp"
#include "dictation/hotkey_listener.hpp"

namespace ql::dictation {

void manage_desktop_input(StateRegistry& registry, const platform::DesktopInput& input) {
  if (input.windows) registry.manage<platform::DesktopWindows>(input.windows);
  if (input.keyboard) registry.manage<platform::SyntheticKeyboard>(input.keyboard);
  if (input.clipboard) registry.manage<platform::Clipboard>(input.clipboard);
  if (input.key_hook) registry.manage<platform::GlobalKeyHook>(input.key_hook);
  if (input.paste_unavailable)
    registry.manage(std::make_shared<platform::PasteUnavailable>(platform::PasteUnavailable{*input.paste_unavailable}));
}

void DictationStartupNeighbours::start_hotkey_listener(platform::AppHandle& app) {
  dictation::start_hotkey_listener(app);
}

void DictationStartupNeighbours::start_frontmost_app_tracker(platform::AppHandle& app) {
  dictation::start_frontmost_app_tracker(app);
}

}  // namespace ql::dictation
