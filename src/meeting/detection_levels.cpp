#include "meeting/detection_levels.hpp"

namespace ql::meeting {

float detection_level_threshold(DetectionLevel level) {
  switch (level) {
    case DetectionLevel::Low: return 0.4f;
    case DetectionLevel::Medium: return 0.6f;
    case DetectionLevel::High: return 0.85f;
    case DetectionLevel::VeryHigh: return 0.95f;
  }
  return 0.85f;
}

std::string_view detection_level_description(DetectionLevel level) {
  switch (level) {
    case DetectionLevel::Low: return "Triggers easily - meeting app open or mic active";
    case DetectionLevel::Medium: return "Balanced - meeting app + mic, or network activity";
    case DetectionLevel::High: return "Conservative - requires network traffic + mic";
    case DetectionLevel::VeryHigh: return "Very strict - requires browser URL confirmation";
  }
  return "Conservative - requires network traffic + mic";
}

std::string_view detection_level_log_name(DetectionLevel level) {
  switch (level) {
    case DetectionLevel::Low: return "Low";
    case DetectionLevel::Medium: return "Medium";
    case DetectionLevel::High: return "High";
    case DetectionLevel::VeryHigh: return "VeryHigh";
  }
  return "High";
}

std::string_view detection_mode_log_name(DetectionMode mode) {
  switch (mode) {
    case DetectionMode::Calendar: return "Calendar";
    case DetectionMode::Basic: return "Basic";
    case DetectionMode::Advanced: return "Advanced";
  }
  return "Advanced";
}

bool meets_detection_level(float confidence, DetectionLevel level) {
  return confidence >= detection_level_threshold(level);
}

}  // namespace ql::meeting
