/*
 * Instantiates the JSON readers of three desktop request types in this unit.
 */
#include "capture/dazize_desktop_requests.hpp"

QL_JSON_INSTANTIATE_READERS(ql::capture::DazizeDesktopBridgeInitOptions);
QL_JSON_INSTANTIATE_READERS(ql::capture::DazizeDesktopStartRecordingRequest);
QL_JSON_INSTANTIATE_READERS(ql::capture::DazizeDesktopWindowRequest);
