#pragma once
// The detector's levels and modes as the meeting settings, the debug view
// and the log lines show them. The enumerations themselves, their stored
// names and the reading of a level from text live with AppState, which
// holds them in its cells; this header adds each level's threshold and
// description and the names log lines use.

#include <string_view>

#include "app/app_state.hpp"

namespace ql::meeting {

using app::DetectionLevel;
using app::DetectionMode;
using app::MeetingEndBehavior;
using app::detection_level_name;         // "low", "medium", "high", "veryhigh"
using app::detection_mode_name;          // "calendar", "basic", "advanced"
using app::meeting_end_behavior_name;    // "fixed", "auto"
using app::parse_detection_level;

// The lowest detection confidence (0 to 1) at which the level counts as
// met: the 32-bit floats nearest to 0.4, 0.6, 0.85 and 0.95.
float detection_level_threshold(DetectionLevel level);
// For example "Conservative - requires network traffic + mic" for High.
std::string_view detection_level_description(DetectionLevel level);
// "Low", "Medium", "High", "VeryHigh".
std::string_view detection_level_log_name(DetectionLevel level);
// "Calendar", "Basic", "Advanced".
std::string_view detection_mode_log_name(DetectionMode mode);

// True when `confidence` is at or above the level's threshold.
bool meets_detection_level(float confidence, DetectionLevel level);

}  // namespace ql::meeting
