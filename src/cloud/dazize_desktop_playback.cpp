#include "cloud/dazize_desktop_playback.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::cloud::DazizeDesktopPlaybackResponse);
