#include "cloud/dazize_desktop_playback.hpp"

QL_JSON_INSTANTIATE_READERS(ql::cloud::DazizeDesktopPlaybackResponse);
