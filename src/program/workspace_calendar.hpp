#pragma once
// The tray agenda's cloud calendar: the selected workspace's upcoming
// events, read through the workspace's upcoming-events query over the
// cloud services record.

#include <memory>

#include "cloud/cloud_services.hpp"
#include "meeting/cloud_calendar.hpp"

namespace ql::program {

std::shared_ptr<meeting::CloudCalendar> workspace_cloud_calendar(std::shared_ptr<cloud::CloudServices> cloud);

}  // namespace ql::program
