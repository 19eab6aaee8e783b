#include "capture/dazize_desktop_requests.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::capture::DazizeDesktopBridgeInitOptions);
QL_JSON_INSTANTIATE_RECORD(ql::capture::DazizeDesktopStartRecordingRequest);
QL_JSON_INSTANTIATE_RECORD(ql::capture::DazizeDesktopWindowRequest);
