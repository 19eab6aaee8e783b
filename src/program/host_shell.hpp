#pragma once
// The window shell the program runs on: real windows on the display (GTK and
// WebKitGTK), or the simulated shell with the test bridge or --headless.

#include <memory>

#include "app/media_server.hpp"
#include "config/assets.hpp"
#include "core/error.hpp"
#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "platform/linux/gtk_desktop_services.hpp"
#include "platform/linux/webkit_shell.hpp"
#include "platform/linux/xdg_opener.hpp"
#include "platform/page_window.hpp"
#include "platform/sim/sim_shell.hpp"
#include "program/loop_end.hpp"

namespace ql::program {

// One of the two shells: `sim` or `web`.
struct HostShell {
  std::unique_ptr<platform::SimShell> sim;
  std::unique_ptr<platform::WebKitShell> web;
  platform::Shell& get() { return sim ? static_cast<platform::Shell&>(*sim) : *web; }
  // The shell's exit and restart end the event loop through `end`.
  void set_exit_hooks(LoopEnd& end);
};

// Whether DISPLAY or WAYLAND_DISPLAY names a display.
bool display_present();

// What a page may ask of windows and of the program (drag, move, show,
// hide, destroy its window, end or restart the program): the
// configuration's access table, the same for every run and both hosts.
platform::PageAccess page_access();

// What the real windows serve and reach besides the runtime and the bus.
struct WebShellParts {
  // The pages' media route, listening already.
  const app::MediaServer& media_server;
  std::shared_ptr<config::AssetScope> asset_scope;
  std::shared_ptr<platform::XdgOpener> opener;
  // The one notification service, shared with the core.
  std::shared_ptr<platform::LibnotifyNotifications> notifications;
};

// Opens the real windows' shell: the app and asset schemes, the media
// route's address, the pages' events into `events`, links opened on the
// desktop and the pages' notifications shown on the blocking pool. The error
// is the shell's when the windows cannot be opened.
Result<std::unique_ptr<platform::WebKitShell>> start_web_shell(Runtime& runtime, EventBus& events, WebShellParts parts);

}  // namespace ql::program
