/*
 * Turns a tray click into an action done on the spot or a task handed to StartupNeighbours. Quit
 * and restart first go through the recording guard; when it returns true the handler stops there,
 * and otherwise the graceful exit is recorded before the shell is told to leave. The guard reads
 * the recording id under the shared state's lock, with a time limit, and tells the user through an
 * event. Failed events and label refreshes are logged and do not stop the action that caused them.
 */
#include "app/tray_handlers.hpp"

#include "app/app_state.hpp"
#include "app/settings_values.hpp"
#include "app/startup_health.hpp"
#include "core/logger.hpp"

namespace ql::app {
namespace {

// Must run after the guard has let the action through and before the shell exits or restarts:
// recorded earlier, a refused quit would count as a graceful exit. An empty slot means there is
// nothing to record.
void record_graceful_exit_if_tracked(const AppServices& app) {
  if (auto health = app.startup_health->get()) health->record_graceful_exit(app.settings);
}

// Only windows that exist are touched, so none is created here. Focus is requested in list order,
// so with both open the dashboard is asked last. Results are dropped because the quit is refused
// either way.
void bring_windows_forward(const AppServices& app) {
  for (const char* label : {"main", "dashboard"}) {
    if (!app.shell.has_window(label)) continue;
    (void)app.shell.show(label);
    (void)app.shell.unminimize(label);
    (void)app.shell.set_focus(label);
  }
}

void emit_event(const AppServices& app, std::string_view name, const nlohmann::json& payload) {
  if (auto sent = app.events.emit(name, payload); !sent)
    QL_WARN("[Tray]", "Failed to emit {}: {}", name, sent.error().message);
}

void relabel(StartupNeighbours& neighbours) {
  if (auto r = neighbours.relabel_tray_menu(); !r)
    QL_WARN("[Tray]", "Failed to refresh menu labels: {}", r.error().message);
}

void toggle_main_window(const AppServices& app, StartupNeighbours& neighbours) {
  if (!app.shell.has_window("main")) {
    QL_ERROR("[Tray]", "Main window not found!");
    return;
  }
  // A failed query counts as hidden, so the click then tries to show the window instead of hiding
  // it.
  const bool visible = app.shell.is_visible("main").value_or(false);
  QL_INFO("[Tray]", "Window is_visible: {}", visible);
  if (visible) {
    if (auto r = app.shell.hide("main"); !r) QL_ERROR("[Tray]", "Failed to hide window: {}", r.error().message);
    relabel(neighbours);
    return;
  }
  if (auto r = app.shell.show("main"); !r) {
    QL_ERROR("[Tray]", "Failed to show window: {}", r.error().message);
  } else {
    QL_INFO("[Tray]", "Window shown successfully");
  }
  if (auto r = app.shell.set_focus("main"); !r) QL_ERROR("[Tray]", "Failed to set focus: {}", r.error().message);
  relabel(neighbours);
  emit_event(app, "window-manually-shown", nullptr);
}

}  // namespace

// The coroutine holds `shared` by value, which keeps the state alive across its waits. `app` and
// the text behind `action` are only referred to, so the caller must keep them until the task ends.
Task<bool> guard_quit_while_recording_task(const AppServices& app, std::shared_ptr<SharedAppState> shared,
                                           std::string_view action) {
  std::optional<std::string> recording_id;
  if (shared) {
    auto locked = co_await shared->try_lock_for(app.clock(), kQuitGuardLockTimeout);
    if (!locked) {
      // Failing closed: a recording being started holds the record's lock,
      // and quitting now would lose it.
      QL_WARN("[Tray]", "Blocking {}: the recording state is busy", action);
      emit_event(app, "recorder-toast", {{"level", "warning"}, {"title", kQuitGuardBusyTitle}});
      co_return true;
    }
    // The id is copied out inside this block so that the lock is released at its end, before the
    // toast is sent and the windows are raised.
    recording_id = co_await (*locked)->current_recording_id->get();
  }
  if (!recording_id) co_return false;
  const std::string& id = *recording_id;
  QL_WARN("[Tray]", "Blocking {} while recording {} is active", action, id);
  // With `action` "quitting" the title reads "Stop recording before quitting", so callers pass a
  // word that fits after "before".
  emit_event(app, "recorder-toast",
             {{"level", "warning"},
              {"title", fmt::format("Stop recording before {}", action)},
              {"description", fmt::format("Recording {} is still active. Stop it first so Quillory can finish "
                                          "saving the audio and transcript.",
                                          id)}});
  bring_windows_forward(app);
  co_return true;
}

bool guard_quit_while_recording(const AppServices& app, std::string_view action) {
  auto shared = app.app_state->get();
  if (!shared) return false;
  return app.runtime.block_on(guard_quit_while_recording_task(app, std::move(shared), action));
}

void handle_tray_menu_event(const AppServices& app, StartupNeighbours& neighbours,
                            const platform::TrayMenuEvent& event) {
  const std::string& id = event.id;
  if (id == "quit") {
    QL_INFO("[Tray]", "Quit Completely clicked");
    if (guard_quit_while_recording(app, "quitting")) return;
    record_graceful_exit_if_tracked(app);
    app.shell.exit(0);
  } else if (id == "restart") {
    QL_INFO("[Tray]", "Restart clicked");
    if (guard_quit_while_recording(app, "restarting")) return;
    // Sent before restart(), while this process is still there to send it, and only once the guard
    // has agreed.
    emit_event(app, "app-restart", nullptr);
    record_graceful_exit_if_tracked(app);
    app.shell.restart();
  } else if (id == "settings") {
    QL_INFO("[Tray]", "Settings clicked");
    neighbours.spawn_tray_task(TrayTask::Settings);
  } else if (id == "close_window") {
    QL_INFO("[Tray]", "Close Window clicked");
    // The windows are hidden, not destroyed, so toggle_window can still find "main" afterwards.
    // One relabel after the loop covers both.
    for (const char* label : {"main", "dashboard"})
      if (app.shell.has_window(label)) (void)app.shell.hide(label);
    relabel(neighbours);
  } else if (id == "check_updates") {
    QL_INFO("[Tray]", "Check for Updates clicked");
    neighbours.spawn_tray_task(TrayTask::CheckUpdates);
  } else if (id == "show_dashboard") {
    QL_INFO("[Tray]", "Show dashboard clicked");
    show_dashboard(neighbours);
  } else if (id == "dictation") {
    QL_INFO("[Tray]", "Dictation Bar clicked");
    neighbours.spawn_tray_task(TrayTask::Dictation);
  } else if (id == "recordings") {
    QL_INFO("[Tray]", "Recordings clicked");
    neighbours.spawn_tray_task(TrayTask::Recordings);
  } else if (id == "toggle_dock_icon") {
    QL_INFO("[Tray]", "Toggle Dock Icon clicked");
    // toggle_dock_icon takes AppServices by value because the detached task can outlive this call
    // and its `app` reference.
    spawn_detached(app.runtime.executor(), toggle_dock_icon(app), "toggle_dock_icon");
  } else if (id == "start_recording") {
    QL_INFO("[Tray]", "Start Recording clicked");
    neighbours.spawn_tray_task(TrayTask::StartRecording);
  } else if (id == "stop_recording") {
    QL_INFO("[Tray]", "Stop Recording clicked");
    neighbours.spawn_tray_task(TrayTask::StopRecording);
  } else if (id == "toggle_window") {
    QL_INFO("[Tray]", "Toggle window clicked");
    toggle_main_window(app, neighbours);
  }
}

void handle_tray_icon_event(StartupNeighbours& neighbours, const platform::TrayIconEvent& event) {
  if (event.kind == platform::TrayIconEventKind::DoubleClick && event.button == platform::MouseButton::Left)
    show_dashboard(neighbours);
}

void show_dashboard(StartupNeighbours& neighbours) { neighbours.spawn_tray_task(TrayTask::Home); }

Task<void> toggle_dock_icon(AppServices app) {
  bool hidden = false;
  // A setting that is absent or not a boolean leaves `hidden` false, so the first toggle writes
  // true, emits hidden = true and logs "hidden".
  if (auto store = open_app_settings_file(app.settings, "settings.json")) {
    if (auto value = (*store)->get("hide_dock_icon"); value && value->is_boolean()) hidden = value->get<bool>();
  }
  if (auto store = open_app_settings_file(app.settings, "settings.json")) {
    (*store)->set("hide_dock_icon", !hidden);
    (void)(*store)->save();
  }
  emit_event(app, "dock-icon-changed", {{"hidden", !hidden}});
  QL_INFO("[Tray]", "Dock icon now {}", !hidden ? "hidden" : "visible");
  co_return;
}

}  // namespace ql::app
