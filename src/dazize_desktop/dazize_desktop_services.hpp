#pragma once
// What the outside recording SDK's commands work with: the bridge (in a
// slot that the set-up step fills, shared with meeting detection) and the
// cloud services record (the selected workspace and the environment of
// the recording's processing link). Built by the program's wiring
// (src/program/dazize_desktop_services.cpp) and put under management for
// the command bodies.

#include <memory>

#include "cloud/cloud_services.hpp"
#include "core/service_slot.hpp"
#include "dazize_desktop/bridge.hpp"

namespace ql::dazize_desktop {

struct DazizeDesktopServices {
  // Empty until the set-up step built the bridge.
  std::shared_ptr<ServiceSlot<DazizeDesktopBridge>> bridge;
  std::shared_ptr<cloud::CloudServices> cloud;
};

}  // namespace ql::dazize_desktop
