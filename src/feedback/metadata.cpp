/*
 * Builds the JSON tree that goes with a feedback report. collect_feedback_metadata does the
 * reading: settings, model names, application state, the recording's row, devices and crash
 * reports go into a FeedbackMetadataInputs whose defaults stand in for a source that gives
 * nothing. assemble_feedback_metadata then shapes that struct into the tree, with helpers for the
 * larger branches. Settings pass through two stages, first the stored keys and then the named
 * snapshot, from which the audio branch takes its values. Addresses and paths are shortened during
 * assembly, the diagnostics already during reading.
 */
#include "feedback/metadata.hpp"

#include <sys/utsname.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/diagnostics.hpp"
#include "app/startup_health.hpp"
#include "audio/audio_devices.hpp"
#include "audio/audio_settings_commands.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "db/time.hpp"
#include "llm/backend.hpp"
#include "llm/model_names.hpp"
#include "llm/snippet_cleaner_settings.hpp"
#include "platform/app_settings.hpp"
#include "recordings/recording_folders.hpp"

namespace ql::feedback {

// One table drives both ends: read_settings_store fetches these keys and settings_snapshot writes
// these members. Other code leans on its rows: assemble_feedback_metadata finds
// transcription_language only because it is fetched here, and audio_object indexes audioSampleRate
// and avoidVirtualMeetingMics in the snapshot.
const SnapshotKey kSettingsSnapshotKeys[15] = {
    {"llmEnabled", "llm_enabled"},
    {"transcriptionBackend", "transcription_backend"},
    {"transcriptionLanguage", "transcription_language"},
    {"llmBackend", "llm_backend"},
    {"summarizationBackend", "summarization_backend"},
    {"snippetCleanerBackend", "snippet_cleaner_backend"},
    {"snippetCleanerModel", "snippet_cleaner_model"},
    {"selectedWorkspace", "selected_workspace"},
    {"useStaging", "use_staging"},
    {"useLocalQuillory", "use_local_ql"},
    {"updateChannel", "update_channel"},
    {"audioSampleRate", "audio_sample_rate"},
    {"avoidVirtualMeetingMics", "avoid_virtual_meeting_mics"},
    {"debugLoggingEnabled", "debug_logging_enabled"},
    {"diarizationEnabled", "diarization_enabled"},
};

namespace {

struct Level {
  const char* name;
  float threshold;
  const char* description;
};
constexpr Level kLevels[] = {
    {"low", 0.40f, "Triggers easily - meeting app open or mic active"},
    {"medium", 0.60f, "Balanced - meeting app + mic, or network activity"},
    {"high", 0.85f, "Conservative - requires network traffic + mic"},
    {"veryhigh", 0.95f, "Very strict - requires browser URL confirmation"},
};

// The enumerator's integer value is the row number, so kLevels has to keep the order of
// app::DetectionLevel and gain a row when a level is added.
const Level& level_of(app::DetectionLevel level) { return kLevels[static_cast<int>(level)]; }

// An absent value becomes JSON null rather than a missing member, so the tree keeps its shape
// whether or not a source had data.
nlohmann::json opt_text(const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); }
template <class T>
nlohmann::json opt_value(const std::optional<T>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

// The result points into `store` and is good only while that stays unchanged. Null means an absent
// key or a store that is no object, such as the null store of an unopened settings file; a key
// stored as JSON null still gives a non-null pointer.
const nlohmann::json* store_value(const nlohmann::json& store, const char* key) {
  if (!store.is_object()) return nullptr;
  auto it = store.find(key);
  return it == store.end() ? nullptr : &*it;
}

std::optional<std::string> store_text(const nlohmann::json& store, const char* key) {
  auto* v = store_value(store, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Every row of the table gets a member, null for a missing key, so later lookups on the const
// snapshot find what they index.
nlohmann::json settings_snapshot(const nlohmann::json& store) {
  auto snapshot = nlohmann::json::object();
  for (const auto& k : kSettingsSnapshotKeys) {
    auto* v = store_value(store, k.key);
    nlohmann::json value = v ? *v : nlohmann::json(nullptr);
    // Other settings keep whatever type was stored; this one is a boolean or null, so the text
    // "true" is reported as null.
    if (std::string_view(k.member) == "llmEnabled" && !value.is_boolean()) value = nullptr;
    snapshot[k.member] = std::move(value);
  }
  return snapshot;
}

nlohmann::json device_or_null(const nlohmann::json* device) { return device ? *device : nlohmann::json(nullptr); }

// The pointer refers into `devices`. No preference and a preference for an unlisted device both
// give null, which lets audio_object fall back to the default.
const nlohmann::json* find_device_by_id(const nlohmann::json& devices, const std::optional<std::string>& id) {
  if (!id) return nullptr;
  for (const auto& d : devices)
    if (d.value("id", std::string()) == *id) return &d;
  return nullptr;
}

const nlohmann::json* find_default(const nlohmann::json& devices, std::string_view type) {
  for (const auto& d : devices)
    if (d.value("device_type", std::string()) == type && d.value("is_default", false)) return &d;
  return nullptr;
}

nlohmann::json audio_object(const FeedbackMetadataInputs& in, const nlohmann::json& snapshot) {
  // operator[] on a const object requires the key to exist; settings_snapshot has put it there.
  const auto& rate = snapshot["audioSampleRate"];
  std::uint32_t sample_rate = 16000;
  // Only a non-negative integer replaces 16000: 48000 is taken, while -1, 44100.5, the text
  // "48000" and null leave the default. The sign test must precede the unsigned read, which would
  // turn -1 into a huge number.
  if (rate.is_number_unsigned() || (rate.is_number_integer() && rate.get<std::int64_t>() >= 0))
    sample_rate = static_cast<std::uint32_t>(rate.get<std::uint64_t>());
  const auto& avoid = snapshot["avoidVirtualMeetingMics"];
  // On unless the stored value is exactly false; null or a value of another type gives true.
  const bool avoid_virtual = !(avoid.is_boolean() && !avoid.get<bool>());

  std::optional<std::string> preferred_mic_id, preferred_speaker_id;
  if (in.frontend) {
    preferred_mic_id = in.frontend->preferred_mic_device_id;
    preferred_speaker_id = in.frontend->preferred_speaker_device_id;
  }
  const auto* preferred_mic = find_device_by_id(in.devices, preferred_mic_id);
  const auto* preferred_speaker = find_device_by_id(in.devices, preferred_speaker_id);
  const auto* default_input = find_default(in.devices, "Input");
  const auto* default_speaker = find_default(in.devices, "Output");

  auto audio = nlohmann::json::object();
  audio["sampleRate"] = sample_rate;
  audio["avoidVirtualMeetingMics"] = avoid_virtual;
  audio["micMuted"] = in.state.mic_muted;
  audio["speakerMuted"] = in.state.speaker_muted;
  audio["preferredMicDeviceId"] = opt_text(preferred_mic_id);
  audio["preferredSpeakerDeviceId"] = opt_text(preferred_speaker_id);
  audio["preferredMic"] = device_or_null(preferred_mic);
  audio["preferredSpeaker"] = device_or_null(preferred_speaker);
  audio["defaultInput"] = device_or_null(default_input);
  audio["defaultSpeaker"] = device_or_null(default_speaker);
  // The preferred device wins only when it is listed. With preferred id "a" unlisted and default
  // input "b", preferredMicDeviceId is still "a", preferredMic is null and effectiveMic is the
  // object of "b".
  audio["effectiveMic"] = device_or_null(preferred_mic ? preferred_mic : default_input);
  audio["effectiveSpeaker"] = device_or_null(preferred_speaker ? preferred_speaker : default_speaker);
  audio["availableDeviceCount"] = in.devices.size();
  return audio;
}

nlohmann::json meeting_detection_object(const AppStateCopy& s) {
  auto m = nlohmann::json::object();
  m["enabled"] = s.meeting_detection_enabled;
  m["meetingDetected"] = s.meeting_detected;
  m["currentRecordingId"] = opt_text(s.current_recording_id);
  m["autoRecordEnabled"] = s.auto_record_on_meeting;
  m["autoStopEnabled"] = s.auto_stop_enabled;
  m["detectionMode"] = std::string(app::detection_mode_name(s.detection_mode));
  const auto& sensitivity = level_of(s.detection_sensitivity);
  m["detectionSensitivity"] = sensitivity.name;
  // Widening the float shows its rounding: 0.40f enters the tree as about 0.400000006.
  m["detectionSensitivityThreshold"] = static_cast<double>(sensitivity.threshold);
  m["detectionSensitivityDescription"] = sensitivity.description;
  const auto& threshold = level_of(s.auto_record_threshold);
  m["autoRecordThreshold"] = threshold.name;
  m["autoRecordThresholdValue"] = static_cast<double>(threshold.threshold);
  m["autoRecordThresholdDescription"] = threshold.description;
  m["gracePeriodSeconds"] = s.meeting_end_grace_period;
  auto events = nlohmann::json::array();
  for (const auto& event : s.meeting_debug_events) {
    auto serialized = app::serialize_meeting_debug_event(event);
    // An event that cannot be serialized is left out without failing the report, so the array may
    // be shorter than the state's list.
    if (!serialized) continue;
    // Parsed back into the sorted tree, so its keys follow the tree's order.
    auto value = nlohmann::json::parse(serialized->dump());
    if (auto it = value.find("meetingUrl"); it != value.end() && it->is_string())
      *it = strip_url_query(it->get<std::string>());
    events.push_back(std::move(value));
  }
  m["events"] = std::move(events);
  return m;
}

// Gives null when no recording was asked for, a short object with found false when the id has no
// row, and otherwise the full object, which has no found member.
nlohmann::json recording_object(const FeedbackMetadataInputs& in) {
  if (!in.recording_id) return nullptr;
  if (!in.recording) {
    return {{"id", *in.recording_id}, {"contextSource", "requested"}, {"found", false}};
  }
  const auto& r = *in.recording;
  auto o = nlohmann::json::object();
  o["id"] = r.id;
  o["contextSource"] = "requested";
  o["title"] = r.title;
  o["kind"] = opt_text(r.kind);
  o["sourceApp"] = opt_text(r.source_app);
  o["dictationTone"] = opt_text(r.dictation_tone);
  o["recordingOrigin"] = opt_text(r.recording_origin);
  o["autoTriggerDebug"] = opt_text(r.auto_trigger_debug);
  nlohmann::json parsed = nullptr;
  if (r.auto_trigger_debug) {
    // The last argument turns parse exceptions off, so malformed text yields a discarded value,
    // replaced here by null. The raw text stays in autoTriggerDebug.
    parsed = nlohmann::json::parse(*r.auto_trigger_debug, nullptr, false);
    if (parsed.is_discarded()) parsed = nullptr;
  }
  o["autoTriggerDebugParsed"] = std::move(parsed);

  nlohmann::json duration = nullptr;
  // A stored duration wins over the timestamps. Without one, a recording that has a start but no
  // end is measured up to in.now: start 10:00:00 and now 10:02:30.9 give 150, as the cast drops
  // the fraction. An end before the start gives 0, and no start gives null.
  if (r.duration) {
    duration = *r.duration;
  } else if (r.record_start) {
    const auto end = r.record_end ? *r.record_end : in.now;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(end - *r.record_start).count();
    duration = seconds < 0 ? 0 : seconds;
  }
  o["durationSeconds"] = std::move(duration);
  o["recordStart"] = r.record_start ? nlohmann::json(db::format_rfc3339_offset(*r.record_start)) : nlohmann::json(nullptr);
  o["recordEnd"] = r.record_end ? nlohmann::json(db::format_rfc3339_offset(*r.record_end)) : nlohmann::json(nullptr);
  // This can be false while transcriptChars has a number: a blank transcript is still counted, and
  // a null count means the row has no transcript.
  o["hasTranscript"] = r.transcript && !text::is_blank(*r.transcript);
  o["transcriptChars"] = r.transcript ? nlohmann::json(text::scalar_count(*r.transcript)) : nlohmann::json(nullptr);
  o["transcriptFileChars"] = opt_value(in.transcript_file_chars);
  o["notesChars"] = text::scalar_count(r.notes);
  o["audioPath"] = r.audio_path ? nlohmann::json(redact_home_path(*r.audio_path, in.home_dir)) : nlohmann::json(nullptr);
  o["storageDir"] =
      r.storage_dir ? nlohmann::json(redact_home_path(*r.storage_dir, in.home_dir)) : nlohmann::json(nullptr);
  o["eventId"] = opt_text(r.event_id);
  o["eventTitle"] = opt_text(r.event_title);
  o["eventStartTime"] = opt_value(r.event_start_time);
  o["eventEndTime"] = opt_value(r.event_end_time);
  o["eventAttendeeCount"] = opt_value(count_event_attendees(r.event_attendees));
  o["meetingUrl"] = r.meeting_url ? nlohmann::json(strip_url_query(*r.meeting_url)) : nlohmann::json(nullptr);
  return o;
}

nlohmann::json frontend_object(const std::optional<FeedbackFrontendContext>& f) {
  if (!f) return nullptr;
  return {{"preferredMicDeviceId", opt_text(f->preferred_mic_device_id)},
          {"preferredSpeakerDeviceId", opt_text(f->preferred_speaker_device_id)},
          {"devModeEnabled", opt_value(f->dev_mode_enabled)},
          {"useStaging", opt_value(f->use_staging)},
          {"useLocalQuillory", opt_value(f->use_local_quillory)},
          {"selectedWorkspaceId", opt_text(f->selected_workspace_id)}};
}

}  // namespace

// The snapshot is built first because both the settings and the audio branch use it. In the braced
// lists below, a list made up of pairs that start with text becomes a JSON object.
nlohmann::json assemble_feedback_metadata(const FeedbackMetadataInputs& in) {
  const auto snapshot = settings_snapshot(in.settings_store);
  // A stored text makes languageMode "forced"; a missing key or a value of another type makes it
  // "auto_detect".
  const auto language = store_text(in.settings_store, "transcription_language");

  auto tree = nlohmann::json::object();
  tree["settings"] = {{"snapshot", snapshot},
                      {"menuBarMode", in.state.menu_bar_mode},
                      {"keepAudioFiles", in.state.keep_audio_files},
                      {"autoDeleteEnabled", in.state.auto_delete_enabled},
                      {"autoDeleteDays", in.state.auto_delete_days},
                      {"autoDeleteAudioOnly", in.state.auto_delete_audio_only}};
  tree["ai"] = {
      {"chat", {{"backend", in.chat_backend}, {"model", opt_text(in.chat_model)}}},
      {"summarization", {{"backend", in.summarization_backend}, {"model", opt_text(in.summarization_model)}}},
      {"snippetCleaner", {{"backend", in.snippet_cleaner_backend}, {"model", opt_text(in.snippet_cleaner_model)}}},
      {"transcription",
       {{"backend", in.transcription_backend},
        {"model", opt_text(in.transcription_model)},
        {"language", opt_text(language)},
        {"languageMode", language ? "forced" : "auto_detect"},
        {"detectedLanguage", nullptr},
        {"diarizationEnabled", false}}}};
  tree["audio"] = audio_object(in, snapshot);
  tree["permissions"] = {{"microphone", nullptr},   {"systemAudio", nullptr},   {"accessibility", nullptr},
                         {"inputMonitoring", nullptr}, {"automation", nullptr}, {"calendar", "denied"},
                         {"speechRecognition", "not_available"}};
  tree["meetingDetection"] = meeting_detection_object(in.state);
  tree["recording"] = recording_object(in);
  tree["diagnostics"] = {{"debugLoggingEnabled", in.debug_logging_enabled}, {"snapshot", in.diagnostics_snapshot}};
  tree["submittedAt"] = json::format_rfc3339(in.now, json::Fraction::automatic, json::UtcOffset::plus_zero);
  tree["app"] = {{"version", in.app_version}, {"platform", in.platform}, {"startupHealth", in.startup_health}};
  tree["frontend"] = frontend_object(in.frontend);
  return tree;
}

// Asks the kernel only when the os-release file gives no usable text: a missing file, no
// PRETTY_NAME line and an empty value all lead to uname. If that fails too, the version is null.
nlohmann::json collect_platform_info(const std::filesystem::path& os_release) {
  std::optional<std::string> version;
  if (std::ifstream file(os_release); file) {
    std::string line;
    while (std::getline(file, line)) {
      if (!line.starts_with("PRETTY_NAME=")) continue;
      // 12 is the length of "PRETTY_NAME=".
      std::string value = line.substr(12);
      // Removes one pair of matching quotes; a value quoted at one end only stays whole. The size
      // test keeps a lone quote character from counting as its own pair.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      // Invalid bytes are replaced because nlohmann::json by default throws when it dumps text
      // that is not UTF-8.
      const auto decoded = text::utf8_lossy(value);
      const auto trimmed = text::trim_white_space(decoded);
      if (!trimmed.empty()) version = std::string(trimmed);
      break;
    }
  }
  if (!version) {
    struct utsname u {};
    if (uname(&u) == 0) {
      const auto text = text::utf8_lossy(std::string(u.sysname) + " " + u.release);
      const auto trimmed = text::trim_white_space(text);
      if (!trimmed.empty()) version = std::string(trimmed);
    }
  }
  const std::string os(app::os_name());
  const std::string arch(app::arch_name());
  return {{"os", os},
          {"arch", arch},
          {"version", opt_text(version)},
          {"summary", version ? *version : os + " " + arch}};
}

// The text "[]" gives 0; absent text, malformed JSON and JSON of another type give no count, which
// the report shows as null.
std::optional<std::size_t> count_event_attendees(const std::optional<std::string>& attendees) {
  if (!attendees) return std::nullopt;
  auto parsed = nlohmann::json::parse(*attendees, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
  return parsed.size();
}

// Erasing by key throws on a value that is not an object, hence the test; such a value passes
// unchanged. A missing key is no error.
nlohmann::json strip_diagnostics_for_feedback(nlohmann::json value) {
  if (value.is_object()) {
    value.erase("recentLogs");
    value.erase("logDir");
    value.erase("logFilePath");
  }
  return value;
}

// Cuts at whichever of ? and # comes first: "host/room?pwd=1#top" becomes "host/room". With
// neither, find_first_of gives npos and substr keeps the whole text.
std::string strip_url_query(std::string_view url) {
  const auto cut = url.find_first_of("?#");
  return std::string(url.substr(0, cut));
}

std::string redact_home_path(std::string_view path, std::string_view home) {
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  if (home.empty() || home == "/") return std::string(path);
  if (path == home) return "~";
  // The slash after the prefix keeps sibling folders apart: with home "/home/u",
  // "/home/u/rec/a.wav" becomes "~/rec/a.wav" but "/home/user2/a.wav" is kept.
  if (path.starts_with(home) && path.size() > home.size() && path[home.size()] == '/')
    return "~" + std::string(path.substr(home.size()));
  return std::string(path);
}

namespace {

// Null when the file cannot be opened, otherwise an object with just those table keys that have a
// value. store_value copes with both forms.
nlohmann::json read_settings_store(SettingsStores& settings) {
  auto store = platform::open_app_settings_file(settings, "settings.json");
  if (!store) return nullptr;
  auto values = nlohmann::json::object();
  auto remember = [&](const char* key) {
    if (auto v = (*store)->get(key)) values[key] = std::move(*v);
  };
  for (const auto& k : kSettingsSnapshotKeys) remember(k.key);
  return values;
}

Task<AppStateCopy> copy_app_state(app::SharedAppState& shared) {
  AppStateCopy c;
  // `state` stays in scope until the co_return, so the shared state remains locked across the
  // awaits below. Assembly later works on the copy and needs no lock.
  auto state = co_await shared.lock();
  c.current_recording_id = co_await state->current_recording_id->get();
  c.mic_muted = co_await state->mic_muted->get();
  c.speaker_muted = co_await state->speaker_muted->get();
  c.meeting_detection_enabled = co_await state->meeting_detection_enabled->get();
  c.meeting_detected = co_await state->meeting_active->get();
  c.auto_record_on_meeting = co_await state->auto_record_on_meeting->get();
  c.auto_stop_enabled = co_await state->auto_stop_enabled->get();
  c.detection_mode = co_await state->detection_mode->get();
  c.detection_sensitivity = co_await state->detection_sensitivity->get();
  c.auto_record_threshold = co_await state->auto_record_threshold->get();
  c.meeting_end_grace_period = co_await state->meeting_end_grace_period->get();
  c.menu_bar_mode = co_await state->menu_bar_mode->get();
  c.keep_audio_files = co_await state->keep_audio_files->get();
  c.auto_delete_enabled = co_await state->auto_delete_enabled->get();
  c.auto_delete_days = co_await state->auto_delete_days->get();
  c.auto_delete_audio_only = co_await state->auto_delete_audio_only->get();
  c.meeting_debug_events = co_await state->meeting_debug_events->get();
  co_return c;
}

// Gives no count when the folder cannot be resolved, the file cannot be opened or its bytes are
// not valid UTF-8; the report then shows null.
std::optional<std::size_t> transcript_file_chars(const db::Recording& r) {
  auto dir = recordings::resolve_recording_dir({r.id, r.storage_dir, r.audio_path});
  if (!dir) return std::nullopt;
  std::ifstream file(*dir / "transcript.txt", std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream content;
  content << file.rdbuf();
  if (file.bad()) return std::nullopt;
  const auto text = content.str();
  if (!text::is_valid_utf8(text)) return std::nullopt;
  return text::scalar_count(text);
}

}  // namespace

// As a coroutine it keeps both optionals in its own frame, but `feedback` is a reference: the
// caller must keep that record alive until the task has finished.
Task<FeedbackMetadata> collect_feedback_metadata(const FeedbackServices& feedback,
                                                 std::optional<std::string> recording_id,
                                                 std::optional<FeedbackFrontendContext> frontend) {
  // Each slot is read once and the result kept, so the tests and uses below agree even if set-up
  // fills a slot between two awaits.
  const auto state = feedback.app_state->get();
  const auto db = feedback.database->get();
  FeedbackMetadataInputs in;
  in.app_version = std::string(app::app_version());
  in.platform = collect_platform_info();
  in.settings_store = read_settings_store(feedback.cloud.settings);
  {
    auto store = platform::open_app_settings_file(feedback.cloud.settings, "settings.json");
    in.transcription_backend = "whisper";
    if (store)
      if (auto v = (*store)->get("transcription_backend"); v && v->is_string()) in.transcription_backend = v->get<std::string>();
  }
  // A backend setting that cannot be read leaves the name "unknown"; the tests further down then
  // skip the model lookup and the model stays null.
  if (auto chat = llm::get_llm_backend_setting(feedback.cloud.settings)) in.chat_backend = *chat;
  if (auto notes = llm::get_summarization_backend_setting(feedback.cloud.settings)) in.summarization_backend = *notes;
  if (auto cleaner = llm::read_snippet_cleaner_backend(feedback.cloud.settings)) {
    in.snippet_cleaner_backend = *cleaner;
    if (auto model = co_await llm::read_snippet_cleaner_model(*feedback.llm)) in.snippet_cleaner_model = *model;
  }
  if (in.chat_backend != "unknown")
    in.chat_model = co_await llm::chat_model_for_backend(*feedback.llm, in.chat_backend);
  if (in.summarization_backend != "unknown")
    in.summarization_model = co_await llm::chat_model_for_backend(*feedback.llm, in.summarization_backend);
  in.transcription_model = co_await llm::transcription_model_for_backend(*feedback.llm, in.transcription_backend);

  const auto diagnostics = app::collect_diagnostics_report(0);
  // The stripping has to happen here, because assembly puts the snapshot into the tree as it is.
  in.diagnostics_snapshot = strip_diagnostics_for_feedback(nlohmann::json::parse(app::to_json(diagnostics).dump()));
  in.debug_logging_enabled = log::debug_logging_enabled();

  if (state) in.state = co_await copy_app_state(*state);

  // Kept even when no row is found or there is no database, so recording_object can report the id
  // with found false.
  in.recording_id = recording_id;
  if (recording_id && db) {
    auto row = co_await db::get_recording(*db, *recording_id);
    if (row && *row) {
      in.recording = std::move(**row);
      in.transcript_file_chars = transcript_file_chars(*in.recording);
    }
  }

  if (const auto& devices = feedback.audio_devices) {
    // Without a listing the array stays empty, so the report has a device count of 0 and null
    // device objects.
    if (auto listed = audio::list_audio_devices(*devices)) in.devices = json::to_value(*listed);
  }
  in.frontend = std::move(frontend);

  FeedbackMetadata result;
  // Payload and file names come from the same call, so the names handed to the caller belong to
  // the reports in the tree. Without start-up health the tree gets an empty object and the list
  // stays empty.
  if (auto health = feedback.startup_health->get()) {
    auto reports = health->crash_reports_for_feedback(feedback.cloud.settings, feedback.runtime().clock());
    in.startup_health = std::move(reports.payload);
    result.crash_reports = std::move(reports.file_names);
  }
  // Set before assembly, which uses this one instant both for submittedAt and for the length of a
  // recording without an end.
  in.now = std::chrono::system_clock::now();
  // getenv gives null when HOME is unset, and a std::string must not be assigned from null;
  // home_dir then stays empty and redact_home_path returns paths unchanged.
  if (const char* home = std::getenv("HOME")) in.home_dir = home;
  result.tree = assemble_feedback_metadata(in);
  co_return result;
}

}  // namespace ql::feedback
