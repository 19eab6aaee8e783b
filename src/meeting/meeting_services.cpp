#include "meeting/meeting_services.hpp"

#include "dazize_desktop/bridge.hpp"
#include "meeting/detection_pass.hpp"
#include "meeting/tray_menu.hpp"

namespace ql::meeting {

MeetingServices make_meeting_services(Runtime& runtime, EventBus& events, SettingsStores& settings,
                                      window::WindowServices window) {
  return MeetingServices{
      .runtime = runtime,
      .events = events,
      .settings = settings,
      .window = std::move(window),
      .detection_pass = std::make_shared<MeetingPassState>(),
      .probes = nullptr,
      .desktop_windows = nullptr,
      .detector = nullptr,
      .sdk_presence = nullptr,
      .workspace = nullptr,
      .sdk_bridge = std::make_shared<ServiceSlot<dazize_desktop::DazizeDesktopBridge>>(),
      .prompt_window = nullptr,
      .tray = nullptr,
      .tray_parts = std::make_shared<TrayParts>(),
      .cloud_calendar = nullptr,
  };
}

}  // namespace ql::meeting
