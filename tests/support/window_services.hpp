#pragma once
// The window layer's services record over a test's parts, as the program's
// wiring builds it: with a dashboard navigation slot of its own.

#include <memory>

#include "platform/app_handle.hpp"
#include "window/window_services.hpp"

namespace ql::test {

inline window::WindowServices window_services(platform::AppHandle& app) {
  return window::WindowServices{app.runtime, app.shell, app.events, app.settings,
                                std::make_shared<window::PendingDashboardNavigation>()};
}

}  // namespace ql::test
