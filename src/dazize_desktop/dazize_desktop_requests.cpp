#include "dazize_desktop/dazize_desktop_requests.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::dazize_desktop::DazizeDesktopBridgeInitOptions);
QL_JSON_INSTANTIATE_RECORD(ql::dazize_desktop::DazizeDesktopStartRecordingRequest);
QL_JSON_INSTANTIATE_RECORD(ql::dazize_desktop::DazizeDesktopWindowRequest);
