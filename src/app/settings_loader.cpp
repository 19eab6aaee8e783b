#define QL_LOG_TARGET "quillory_recorder_lib::app::state"

#include "app/settings_loader.hpp"

#include <algorithm>

#include "core/logger.hpp"
#include "app/settings_values.hpp"

namespace ql::app {

namespace {

using nlohmann::json;

// Every read opens the store afresh; the store keeps one instance per file,
// so this costs a map look-up once the file is loaded.
class StoreReader {
 public:
  explicit StoreReader(SettingsStores& settings) : settings_(settings) {}

  Result<std::shared_ptr<SettingsStore>> open() { return open_app_settings_file(settings_, "settings.json"); }

  // The stored value of `key` (nullopt when absent), or the error of a store
  // that cannot be opened, which is logged here.
  Result<std::optional<json>> get(const char* key) {
    auto store = open();
    if (!store) {
      QL_WARN("", "Failed to load settings store: {}", store.error().message);
      return std::unexpected(store.error());
    }
    return (*store)->get(key);
  }

 private:
  SettingsStores& settings_;
};

// Present and of the right type -> its value; otherwise the column's default.
bool read_bool(StoreReader& reader, const char* key, bool absent, bool wrong_type, bool unreadable) {
  auto v = reader.get(key);
  if (!v) return unreadable;
  if (!*v) return absent;
  if (!(*v)->is_boolean()) return wrong_type;
  return (*v)->get<bool>();
}

// Only a non-negative JSON integer counts; no range applies.
std::uint64_t read_count(StoreReader& reader, const char* key, std::uint64_t fallback) {
  auto v = reader.get(key);
  if (!v || !*v) return fallback;
  const json& value = **v;
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return fallback;
}

// A meeting-end delay: a stored count above kMaxMeetingGraceSeconds counts
// as that bound.
std::uint64_t read_grace_seconds(StoreReader& reader, const char* key, std::uint64_t fallback) {
  return std::min(read_count(reader, key, fallback), kMaxMeetingGraceSeconds);
}

DetectionLevel read_level(StoreReader& reader, const char* key) {
  auto v = reader.get(key);
  if (!v || !*v || !(*v)->is_string()) return DetectionLevel::Medium;
  return parse_detection_level((*v)->get<std::string>());
}

DetectionMode read_detection_mode(StoreReader& reader) {
  auto v = reader.get("advanced_detection");
  if (!v || !*v) return DetectionMode::Advanced;
  if (!(*v)->is_boolean()) return DetectionMode::Basic;
  return (*v)->get<bool>() ? DetectionMode::Advanced : DetectionMode::Basic;
}

MeetingEndBehavior read_meeting_end_behavior(StoreReader& reader) {
  auto store = reader.open();
  if (!store) {
    QL_WARN("", "Failed to load settings store: {}", store.error().message);
    return MeetingEndBehavior::Auto;
  }
  auto v = (*store)->get("meeting_end_behavior");
  if (!v) {
    // Installations from before the behaviour existed chose auto-stop with
    // the fixed delay; keep that when they ever stored auto_stop_enabled.
    return (*store)->get("auto_stop_enabled") ? MeetingEndBehavior::Fixed : MeetingEndBehavior::Auto;
  }
  if (v->is_string()) {
    const auto& text = v->get_ref<const std::string&>();
    if (text == "fixed") return MeetingEndBehavior::Fixed;
    if (text == "auto") return MeetingEndBehavior::Auto;
  }
  QL_WARN("", "Invalid meeting_end_behavior setting; preserving fixed-delay behavior");
  return MeetingEndBehavior::Fixed;
}

bool marker_set(const SettingsStore& store, const char* marker) {
  auto v = store.get(marker);
  return v && v->is_boolean() && v->get<bool>();
}

void migrate_to_advanced_detection(StoreReader& reader, DetectionMode& mode) {
  auto store = reader.open();
  if (!store) {
    QL_WARN("", "Failed to load settings store for Advanced detection migration: {}",
            store.error().message);
    return;
  }
  if (marker_set(**store, kAdvancedDetectionMarker)) return;
  (*store)->set("advanced_detection", true);
  (*store)->set(kAdvancedDetectionMarker, true);
  if (auto saved = (*store)->save()) {
    QL_INFO("[MeetingDetect]", "Enabled Advanced detection as the reliable auto-trigger default");
  } else {
    QL_WARN("", "Failed to save Advanced detection default migration: {}", saved.error().message);
  }
  mode = DetectionMode::Advanced;
}

void migrate_thresholds_to_medium(StoreReader& reader, DetectionLevel& sensitivity,
                                  DetectionLevel& threshold) {
  auto store = reader.open();
  if (!store) {
    QL_WARN("", "Failed to load settings store for threshold migration: {}", store.error().message);
    return;
  }
  if (marker_set(**store, kThresholdMigrationMarker)) return;
  bool changed = false;
  if (sensitivity == DetectionLevel::High) {
    (*store)->set("detection_sensitivity", "medium");
    sensitivity = DetectionLevel::Medium;
    changed = true;
  }
  if (threshold == DetectionLevel::High) {
    (*store)->set("auto_record_threshold", "medium");
    threshold = DetectionLevel::Medium;
    changed = true;
  }
  (*store)->set(kThresholdMigrationMarker, true);
  auto saved = (*store)->save();
  if (!saved) {
    QL_WARN("", "Failed to save threshold migration flag: {}", saved.error().message);
  } else if (changed) {
    QL_INFO("[MeetingDetect]", "Migrated detection defaults to medium for auto-start reliability");
  }
}

}  // namespace

AppSettings load_app_settings(SettingsStores& settings) {
  StoreReader reader(settings);
  AppSettings s;
  s.meeting_detection_enabled = read_bool(reader, "meeting_detection_enabled", true, true, true);
  s.auto_record_on_meeting = read_bool(reader, "auto_record_on_meeting", false, false, false);
  s.detection_mode = read_detection_mode(reader);
  migrate_to_advanced_detection(reader, s.detection_mode);
  s.detection_sensitivity = read_level(reader, "detection_sensitivity");
  s.auto_record_threshold = read_level(reader, "auto_record_threshold");
  migrate_thresholds_to_medium(reader, s.detection_sensitivity, s.auto_record_threshold);
  s.meeting_note_prompt_enabled = read_bool(reader, "meeting_note_prompt_enabled", true, true, true);
  // A stored non-boolean switches auto-stop off rather than on.
  s.auto_stop_enabled = read_bool(reader, "auto_stop_enabled", true, false, true);
  s.meeting_end_behavior = read_meeting_end_behavior(reader);
  s.meeting_end_grace_period = read_grace_seconds(reader, "meeting_end_grace_period", 30);
  s.covered_meeting_end_grace_period = read_grace_seconds(reader, "covered_meeting_end_grace_period", 5);
  s.auto_meeting_end_fallback_grace_period =
      read_grace_seconds(reader, "auto_meeting_end_fallback_grace_period", 30);
  s.menu_bar_mode = read_bool(reader, "menu_bar_mode", false, false, false);
  s.hide_dock_icon = read_bool(reader, "hide_dock_icon", false, false, false);
  s.keep_audio_files = read_bool(reader, "keep_audio_files", true, true, true);
  s.auto_delete_enabled = read_bool(reader, "auto_delete_enabled", false, false, false);
  s.auto_delete_days = read_count(reader, "auto_delete_days", 30);
  s.auto_delete_audio_only = read_bool(reader, "auto_delete_audio_only", true, true, true);
  return s;
}

AppState load_app_state(platform::AppHandle app, const LoadAppStateOptions& options) {
  std::shared_ptr<recording_core::RecordingStateMachine> fsm;
  if (options.make_recording_fsm) fsm = options.make_recording_fsm(RecorderApp{app.runtime, app.events, app.settings});
  AppSettings settings = load_app_settings(app.settings);
  return AppState(std::move(app), std::move(fsm), settings);
}

}  // namespace ql::app
