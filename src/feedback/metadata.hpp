#pragma once
// The description of the machine and of the recorder's state that every
// feedback report carries: a JSON tree whose objects list their members in
// byte-ascending key order at every level (nlohmann::json keeps a sorted
// map). It is gathered once per submission and never fails as a whole:
// each source that cannot be read is replaced by a fixed value.
//
// Gathering is split from assembly: collect_feedback_metadata reads the
// settings, AppState, the database, the devices and the start-up health
// into FeedbackMetadataInputs; assemble_feedback_metadata turns those into
// the tree, so the tree's shape is checked without a running program.
//
// Before the tree leaves the machine the meeting addresses lose their query
// and fragment (they may carry meeting passwords and tokens) and local paths
// under the user's home folder are written from "~".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "db/recording.hpp"
#include "feedback/feedback_frontend_context.hpp"
#include "feedback/feedback_services.hpp"

namespace ql::db {
class Database;
}

namespace ql::feedback {

// The values of AppState the report reads, copied under the locks.
struct AppStateCopy {
  std::optional<std::string> current_recording_id;
  bool mic_muted = false;
  bool speaker_muted = false;
  bool meeting_detection_enabled = false;
  bool meeting_detected = false;
  bool auto_record_on_meeting = false;
  bool auto_stop_enabled = false;
  app::DetectionMode detection_mode = app::DetectionMode::Advanced;
  app::DetectionLevel detection_sensitivity = app::DetectionLevel::Medium;
  app::DetectionLevel auto_record_threshold = app::DetectionLevel::Medium;
  std::uint64_t meeting_end_grace_period = 0;
  bool menu_bar_mode = false;
  bool keep_audio_files = false;
  bool auto_delete_enabled = false;
  std::uint64_t auto_delete_days = 0;
  bool auto_delete_audio_only = false;
  std::vector<app::MeetingDebugEvent> meeting_debug_events;  // newest first
};

// Everything the tree is built from, each source already read or replaced.
struct FeedbackMetadataInputs {
  std::string app_version;
  nlohmann::json platform;  // collect_platform_info
  // null when the settings store could not be opened; else the stored keys.
  nlohmann::json settings_store = nullptr;
  std::string chat_backend = "unknown";
  std::optional<std::string> chat_model;
  std::string summarization_backend = "unknown";
  std::optional<std::string> summarization_model;
  std::string snippet_cleaner_backend = "unknown";
  std::optional<std::string> snippet_cleaner_model;
  std::string transcription_backend = "whisper";
  std::optional<std::string> transcription_model;
  nlohmann::json diagnostics_snapshot = nullptr;  // already stripped
  bool debug_logging_enabled = false;
  AppStateCopy state;
  std::optional<std::string> recording_id;  // the requested id
  std::optional<db::Recording> recording;   // the row when found
  std::optional<std::size_t> transcript_file_chars;
  // Device objects {"id", "name", "is_default", "device_type"}: inputs,
  // then outputs; empty when enumeration failed.
  nlohmann::json devices = nlohmann::json::array();
  std::optional<FeedbackFrontendContext> frontend;
  nlohmann::json startup_health = nlohmann::json::object();  // {"crashReports", "mode"}
  SystemTime now{};
  // Local paths below it are written from "~"; empty: paths stay as they are.
  std::string home_dir;
};

struct FeedbackMetadata {
  std::vector<std::string> crash_reports;  // file names the tree includes
  nlohmann::json tree;
};

// The fifteen settings of the report's snapshot: (member, settings key).
struct SnapshotKey {
  const char* member;
  const char* key;
};
extern const SnapshotKey kSettingsSnapshotKeys[15];

nlohmann::json assemble_feedback_metadata(const FeedbackMetadataInputs& in);

// {"os", "arch", "version", "summary"}: the operating system's name and
// the processor architecture; the version is the PRETTY_NAME of
// `os_release` when it has one, else the kernel's name and release, else
// null (the summary is then "<os> <arch>").
nlohmann::json collect_platform_info(const std::filesystem::path& os_release = "/etc/os-release");

// The number of elements when `attendees` parses as a JSON array.
std::optional<std::size_t> count_event_attendees(const std::optional<std::string>& attendees);
// Removes "recentLogs", "logDir" and "logFilePath" from an object.
nlohmann::json strip_diagnostics_for_feedback(nlohmann::json value);
// A meeting address without its query and fragment.
std::string strip_url_query(std::string_view url);
// `path` with a leading `home` folder written as "~".
std::string redact_home_path(std::string_view path, std::string_view home);

// Gathers everything (state from AppState, the row from the database, the
// devices, the start-up health, the language models in use: all from
// `feedback`) and assembles the tree. Never fails; a part the record has
// not got (a program part not set up) counts as default values and no row.
Task<FeedbackMetadata> collect_feedback_metadata(const FeedbackServices& feedback,
                                                 std::optional<std::string> recording_id,
                                                 std::optional<FeedbackFrontendContext> frontend);

}  // namespace ql::feedback
