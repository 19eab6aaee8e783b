#include "app/dictation_window.hpp"

namespace ql::app {

Result<void> ensure_dictation_window(platform::AppHandle& app) {
  if (!app.shell.has_window(kDictationWindow)) return fail("window dictation not found");
  return app.shell.show(kDictationWindow);
}

Result<void> hide_dictation_window(platform::AppHandle& app) {
  if (!app.shell.has_window(kDictationWindow)) return {};
  return app.shell.hide(kDictationWindow);
}

}  // namespace ql::app
