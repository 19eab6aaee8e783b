#define QL_LOG_TARGET "quillory_recorder_lib::meeting"
#include "meeting/detection_settings.hpp"

#include "core/logger.hpp"
#include "meeting/detection_levels.hpp"
#include "meeting/detector.hpp"
#include "meeting/settings_writes.hpp"

namespace ql::meeting {

namespace {

using LevelCell = app::SharedCell<DetectionLevel> app::AppState::*;

Task<std::string> read_level_name(std::shared_ptr<app::SharedAppState> shared, LevelCell cell) {
  auto state = co_await shared->lock();
  const DetectionLevel level = co_await ((*state).*cell)->get();
  co_return std::string(detection_level_name(level));
}

Task<Result<void>> write_level(SettingsStores& settings, std::shared_ptr<app::SharedAppState> shared, LevelCell cell,
                               const char* key, std::string text) {
  const DetectionLevel level = parse_detection_level(text);
  auto state = co_await shared->lock();
  co_await ((*state).*cell)->set(level);
  co_return store_meeting_settings(settings, {{key, std::string(detection_level_name(level))}});
}

}  // namespace

Task<std::string> get_detection_sensitivity(std::shared_ptr<app::SharedAppState> shared) {
  return read_level_name(std::move(shared), &app::AppState::detection_sensitivity);
}

Task<Result<void>> set_detection_sensitivity(SettingsStores& settings, std::shared_ptr<app::SharedAppState> shared,
                                             std::string level) {
  QL_INFO("[MeetingDetect]", "set_detection_sensitivity: {}", level);
  return write_level(settings, std::move(shared), &app::AppState::detection_sensitivity, "detection_sensitivity",
                     std::move(level));
}

Task<std::string> get_auto_record_threshold(std::shared_ptr<app::SharedAppState> shared) {
  return read_level_name(std::move(shared), &app::AppState::auto_record_threshold);
}

Task<Result<void>> set_auto_record_threshold(SettingsStores& settings, std::shared_ptr<app::SharedAppState> shared,
                                             std::string level) {
  QL_INFO("[MeetingDetect]", "set_auto_record_threshold: {}", level);
  return write_level(settings, std::move(shared), &app::AppState::auto_record_threshold, "auto_record_threshold",
                     std::move(level));
}

Task<bool> get_advanced_detection(std::shared_ptr<app::SharedAppState> shared) {
  auto state = co_await shared->lock();
  co_return co_await state->detection_mode->get() == DetectionMode::Advanced;
}

Task<Result<void>> set_advanced_detection(SettingsStores& settings, std::shared_ptr<app::SharedAppState> shared,
                                          bool enabled) {
  QL_INFO("[MeetingDetect]", "set_advanced_detection: {}", enabled);
  const DetectionMode mode = enabled ? DetectionMode::Advanced : DetectionMode::Basic;
  auto state = co_await shared->lock();
  co_await state->detection_mode->set(mode);
  co_return store_meeting_settings(settings, {{"advanced_detection", mode == DetectionMode::Advanced}});
}

Task<bool> get_auto_stop_enabled(std::shared_ptr<app::SharedAppState> shared) {
  auto state = co_await shared->lock();
  co_return co_await state->auto_stop_enabled->get();
}

Task<Result<void>> set_auto_stop_enabled(SettingsStores& settings, std::shared_ptr<app::SharedAppState> shared,
                                         bool enabled) {
  QL_INFO("[MeetingDetect]", "set_auto_stop_enabled: {}", enabled);
  auto state = co_await shared->lock();
  co_await state->auto_stop_enabled->set(enabled);
  co_return store_meeting_settings(settings, {{"auto_stop_enabled", enabled}});
}

Task<Result<MeetingInfo>> run_manual_meeting_check(MeetingServices services,
                                                   std::shared_ptr<app::SharedAppState> shared) {
  DetectionMode mode;
  app::SharedCell<std::optional<std::string>> recording_id;
  {
    auto state = co_await shared->lock();
    mode = co_await state->detection_mode->get();
    recording_id = state->current_recording_id;
  }
  const bool recording_current = (co_await recording_id->get()).has_value();
  auto pass = meeting_detector_of(services).pass;
  auto info = co_await pass(services, mode, recording_current);
  if (!info) co_return std::unexpected(std::move(info).error());
  QL_INFO("[MeetingDetect]", "Manual check: {}", meeting_info_debug_text(*info));
  co_return info;
}

Task<Result<nlohmann::ordered_json>> check_meeting_now(MeetingServices services,
                                                       std::shared_ptr<app::SharedAppState> shared) {
  auto info = co_await run_manual_meeting_check(std::move(services), std::move(shared));
  if (!info) co_return std::unexpected(std::move(info).error());
  co_return meeting_info_json(*info);
}

}  // namespace ql::meeting
