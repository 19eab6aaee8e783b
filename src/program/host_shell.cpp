/*
 * Gathers what the real windows' shell needs into one options record of values and callbacks, then
 * starts the shell with it. The callbacks outlive this function, so they own copies or shared
 * pointers of what they use, except for the event bus and the runtime, which they hold by
 * reference. The same code also ties either shell's exit and restart to the event loop's end and
 * answers the pages' access questions.
 */
#include "program/host_shell.hpp"

#include <boost/asio/post.hpp>
#include <cstdlib>
#include <string>

#include "app/media_asset.hpp"
#include "commands/reply_limits.hpp"
#include "config/app_icon.hpp"
#include "config/capabilities.hpp"
#include "core/logger.hpp"
#include "core/paths.hpp"
#include "program/build_info.hpp"

namespace ql::program {

void HostShell::set_exit_hooks(LoopEnd& end) {
  // Both hooks keep a reference to `end`, so it must outlive any call the shell makes to them.
  auto on_exit = [&end](int code) { end.exit(code); };
  auto on_restart = [&end] { end.restart(); };
  // One of the two pointers must be set by now: without `sim`, `web` is dereferenced unchecked.
  if (sim) {
    sim->set_exit_hook(on_exit);
    sim->set_restart_hook(on_restart);
  } else {
    web->set_exit_hook(on_exit);
    web->set_restart_hook(on_restart);
  }
}

bool display_present() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as no display.
    if (value && *value) return true;
  }
  return false;
}

platform::PageAccess page_access() {
  // The table is built once per call and shared by the copies of the returned function.
  return [access = std::make_shared<config::AccessControl>(config::AccessControl::built_in())](
             std::string_view label, std::string_view function) { return access->check(label, function); };
}

Result<std::unique_ptr<platform::WebKitShell>> start_web_shell(Runtime& runtime, EventBus& events, WebShellParts parts) {
  platform::WebKitShellOptions options;
  options.media_origin = parts.media_server.origin();
  options.media_token = parts.media_server.token();
  options.settings_pages = parts.opener->has_settings_panels();
  options.reply_limit = commands::reply_limit;
  options.version = kProgramVersion;
  options.identifier = std::string(kAppIdentifier);
  for (auto png : config::app_icon_pngs()) options.icon_pngs.emplace_back(png);
  if (auto data = app_data_dir()) options.data_dir = *data / "webview";
  if (const auto program = running_program_path())
    options.pages_extension_dir = platform::pages_extension_dir_for(*program);
  // The origin is copied into the callback because `parts` ends with this function.
  options.app_scheme = [media_origin = parts.media_server.origin()](const platform::SchemeRequest& r) {
    return app::answer_app_request(config::embedded_assets(), r, media_origin);
  };
  options.asset_scheme = [asset_scope = parts.asset_scope](const platform::SchemeRequest& r) {
    return app::answer_media_request(asset_scope.get(), r);
  };
  options.open_external = [opener = parts.opener](const std::string& url) {
    if (auto opened = opener->open_url(url); !opened)
      QL_WARN("[Window]", "Cannot open {}: {}", url, opened.error().message);
  };
  options.page_emit = [&events](const std::string& name, const EventBus::Payload& payload) {
    if (auto sent = events.emit(name, payload); !sent)
      QL_WARN("[Window]", "A page's event was refused: {}", sent.error().message);
  };
  options.window_access = page_access();
  options.show_notification = [notifications = parts.notifications, &runtime](const std::string& title,
                                                                             const std::string& body) {
    // Showing runs on the blocking pool, so the shell's calling thread does not wait for it; the
    // title and body are copied because the job may run after this callback has returned.
    boost::asio::post(runtime.blocking_pool(), [notifications, notification = platform::Notification{title, body}] {
      if (auto shown = notifications->show(notification); !shown)
        QL_WARN("[Window]", "A page's notification was not shown: {}", shown.error().message);
    });
  };
  return platform::WebKitShell::start(runtime, std::move(options));
}

}  // namespace ql::program
