#pragma once
// The capture client's stream services record as the program wires it:
// over the cloud record, with the library's database when the set-up step
// opened it, and the process-wide relay, report and subscription state.

#include <memory>

#include "capture_coordination/capture_stream_services.hpp"
#include "cloud/cloud_services.hpp"
#include "platform/app_handle.hpp"

namespace ql::program {

capture_coordination::CaptureStreamServices capture_stream_services(platform::AppHandle& app,
                                                                    cloud::CloudServices cloud);
// After the set-up step: the database it opened goes into the record's slot.
void fill_capture_stream_services(platform::AppHandle& app, const capture_coordination::CaptureStreamServices& streams);

}  // namespace ql::program
