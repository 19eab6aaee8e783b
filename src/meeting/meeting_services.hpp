#pragma once
// What meeting detection works with: the runtime, the event bus and the
// settings stores; the window layer (the take-notes card, the main window
// the tray's menu names); the state its detection passes share and the
// machine's probes; the parts a test (or another program) replaces: the
// detector itself, the prompt window, the SDK's meeting presence, the
// workspace observer and the cloud calendar; and the tray with its agenda.
// Built once by the program's wiring (src/program/), which puts it under
// management for the meeting commands and hands it to the start-up
// neighbours that create the tray; the detection loop gets a copy at spawn.
//
// Every member is a reference to a program-lifetime part or a shared
// pointer, so a copy is cheap and refers to the same services; a task that
// outlives its caller takes the record by value. An optional service is a
// pointer that may be null, with the behaviour its comment names. What a
// later set-up step makes (the tray's state, the SDK bridge) goes in a
// ServiceSlot the record is built with.

#include <memory>

#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "core/service_slot.hpp"
#include "core/settings_store.hpp"
#include "window/window_services.hpp"

namespace ql::platform {
class DesktopWindows;
class MeetingProbes;
class Tray;
}  // namespace ql::platform

namespace ql::dazize_desktop {
class DazizeDesktopBridge;
}  // namespace ql::dazize_desktop

namespace ql::meeting {

class CloudCalendar;        // cloud_calendar.hpp
class MeetingPassState;     // detection_pass.hpp
class MeetingPromptWindow;  // prompt_window.hpp
class SdkMeetingPresence;   // loop_neighbours.hpp
class WorkspaceObserver;    // loop_neighbours.hpp
struct MeetingDetector;     // detector.hpp
struct TrayParts;           // tray_menu.hpp

struct MeetingServices {
  Runtime& runtime;
  EventBus& events;
  SettingsStores& settings;
  window::WindowServices window;

  // Detection. Never null: what the passes share (their lock, probe
  // threads and window titles).
  std::shared_ptr<MeetingPassState> detection_pass;
  // Null: this machine's (procfs).
  std::shared_ptr<platform::MeetingProbes> probes;
  // Null: no front-window and no window-title signal.
  std::shared_ptr<platform::DesktopWindows> desktop_windows;
  // Null: the built-in loop and pass; an empty member of it, the built-in one.
  std::shared_ptr<const MeetingDetector> detector;
  // Null: the SDK's window history (a reader of its own for each loop).
  std::shared_ptr<SdkMeetingPresence> sdk_presence;
  // Null: the quiet observer of this platform (one for each loop).
  std::shared_ptr<WorkspaceObserver> workspace;
  // Never null; empty until set-up builds the SDK bridge, and in a program
  // without one (the silence watchdog then never acts).
  std::shared_ptr<ServiceSlot<dazize_desktop::DazizeDesktopBridge>> sdk_bridge;

  // Null: the window layer's card on the shell.
  std::shared_ptr<MeetingPromptWindow> prompt_window;

  // The tray. Null: no tray facility (the tray cannot be created).
  std::shared_ptr<platform::Tray> tray;
  // Never null; empty until create_system_tray fills it.
  std::shared_ptr<TrayParts> tray_parts;
  // Null: the stand-in, whose every fetch fails (the agenda falls back).
  std::shared_ptr<CloudCalendar> cloud_calendar;

  Clock& clock() const { return runtime.clock(); }
};

// A record over the program's parts and the window layer's record, with
// new shared detection state, empty slots and every optional service
// absent; the wiring (or a test) then sets the optional ones it has.
MeetingServices make_meeting_services(Runtime& runtime, EventBus& events, SettingsStores& settings,
                                      window::WindowServices window);

}  // namespace ql::meeting
