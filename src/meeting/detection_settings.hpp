#pragma once
// How readily meetings are recognised and acted on: detection sensitivity,
// the auto-record threshold, advanced detection (the detection mode) and
// automatic stop, and one detection pass on demand. A running detection
// loop reads each cell afresh, so a new value applies from its next read.
//
// The setters log the argument as received, write the cell, then store the
// value under AppState's lock ("Failed to get settings store: {}" when the
// store cannot be opened, the store's own text when saving fails; the cell
// keeps the new value either way).

#include <memory>
#include <string>

#include "app/app_state.hpp"
#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "meeting/meeting_info.hpp"
#include "meeting/meeting_services.hpp"

namespace ql::meeting {

// The level's name ("low", "medium", "high", "veryhigh").
Task<std::string> get_detection_sensitivity(std::shared_ptr<app::SharedAppState> shared);
// `level` is read with parse_detection_level (an unknown text is "high")
// and stored under its name.
Task<Result<void>> set_detection_sensitivity(SettingsStores& settings, std::shared_ptr<app::SharedAppState> shared,
                                             std::string level);
Task<std::string> get_auto_record_threshold(std::shared_ptr<app::SharedAppState> shared);
Task<Result<void>> set_auto_record_threshold(SettingsStores& settings, std::shared_ptr<app::SharedAppState> shared,
                                             std::string level);

// True exactly while the mode is advanced.
Task<bool> get_advanced_detection(std::shared_ptr<app::SharedAppState> shared);
// true sets advanced, false basic.
Task<Result<void>> set_advanced_detection(SettingsStores& settings, std::shared_ptr<app::SharedAppState> shared,
                                          bool enabled);

Task<bool> get_auto_stop_enabled(std::shared_ptr<app::SharedAppState> shared);
Task<Result<void>> set_auto_stop_enabled(SettingsStores& settings, std::shared_ptr<app::SharedAppState> shared,
                                         bool enabled);

// Runs one detection pass (the detector's, meeting_detector_of) with the
// current mode and whether a recording is current, AppState released while
// it runs. Replies the pass's error text unchanged, or logs
// "[MeetingDetect] Manual check: " with the result's debug text and replies
// the result. Changes nothing else. check_meeting_now replies its JSON form
// (five keys).
Task<Result<MeetingInfo>> run_manual_meeting_check(MeetingServices services,
                                                   std::shared_ptr<app::SharedAppState> shared);
Task<Result<nlohmann::ordered_json>> check_meeting_now(MeetingServices services,
                                                       std::shared_ptr<app::SharedAppState> shared);

}  // namespace ql::meeting
