// The feedback metadata tree: its whole shape against a golden text, the
// replacements of sources that could not be read, and what is taken out
// before the tree leaves the machine.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.hpp"
#include "feedback/metadata.hpp"
#include "support/build_paths.hpp"

namespace ql::feedback {
namespace {

using namespace std::chrono_literals;

SystemTime at(std::int64_t unix_seconds) { return SystemTime(std::chrono::seconds(unix_seconds)); }

// Id and name are the same string, so a preferred id in these tests reads like a device name.
nlohmann::json device(std::string name, bool is_default, std::string type) {
  return {{"id", name}, {"name", name}, {"is_default", is_default}, {"device_type", type}};
}

// One complete set of inputs with a fixed time. Tests take a fresh copy and change what they are
// about. The golden text is built from these values, so a change here may need a matching change
// there.
FeedbackMetadataInputs full_inputs() {
  FeedbackMetadataInputs in;
  in.app_version = "1.4.2";
  in.platform = {{"os", "linux"}, {"arch", "x86_64"}, {"version", "Debian GNU/Linux 12 (bookworm)"},
                 {"summary", "Debian GNU/Linux 12 (bookworm)"}};
  in.settings_store = {{"llm_enabled", true},           {"transcription_backend", "whisper"},
                       {"transcription_language", "de-DE"}, {"llm_backend", "ollama:llama3.2"},
                       {"audio_sample_rate", 48000},    {"avoid_virtual_meeting_mics", false},
                       {"update_channel", "beta"},      {"selected_workspace", "ws-1"}};
  in.chat_backend = "ollama:llama3.2";
  in.chat_model = "llama3.2";
  in.summarization_backend = "llama_run";
  in.snippet_cleaner_backend = "llama_run";
  in.transcription_backend = "whisper";
  in.transcription_model = "base.en";
  in.diagnostics_snapshot = {{"debugLoggingEnabled", false}, {"nowMs", 1234}, {"audio", nlohmann::json::object()},
                             {"droppedLogLines", 0}};
  in.state.current_recording_id = "rec-live";
  in.state.mic_muted = true;
  in.state.meeting_detection_enabled = true;
  in.state.auto_stop_enabled = true;
  in.state.detection_mode = app::DetectionMode::Advanced;
  in.state.detection_sensitivity = app::DetectionLevel::Low;
  in.state.auto_record_threshold = app::DetectionLevel::VeryHigh;
  in.state.meeting_end_grace_period = 30;
  in.state.keep_audio_files = true;
  in.state.auto_delete_days = 30;
  app::MeetingDebugEvent event;
  event.event_type = "auto_start";
  event.trigger_stage = "threshold";
  event.recorded_at = "2026-03-01T10:00:00Z";
  event.app_name = "Zoom";
  // Carries a query and a fragment, the parts that strip_url_query removes.
  event.meeting_url = "https://zoom.us/j/123?pwd=secret#frag";
  event.detection_method = "network";
  event.confidence = 0.5f;
  event.reason = "meeting app and microphone";
  in.state.meeting_debug_events = {event};
  in.recording_id = "rec-1";
  db::Recording r;
  r.id = "rec-1";
  r.title = "Weekly sync";
  r.kind = "meeting";
  r.recording_origin = "auto";
  r.auto_trigger_debug = R"({"reason":"mic","confidence":0.75})";
  // Start and end are 125 s apart, while the fixed current time is 200 s after the start, so a
  // duration measured to the end can be told from one measured until now.
  r.record_start = db::UtcTime(std::chrono::seconds(1'700'000'000));
  r.record_end = db::UtcTime(std::chrono::seconds(1'700'000'125));
  // Five characters but six bytes, as are the notes, so a count of characters differs from a count
  // of bytes.
  r.transcript = "Hällo";
  r.notes = "n\u00f6tes";
  // Lies below the home directory set further down, so redact_home_path has something to shorten.
  r.audio_path = "/home/ada/Recordings/rec-1/mixed_audio.wav";
  r.storage_dir = "/home/ada/Recordings/rec-1";
  r.event_attendees = R"(["a","b"])";
  r.meeting_url = "https://meet.example/abc-def?authuser=ada@example.com";
  in.recording = r;
  in.transcript_file_chars = 42;
  in.devices = nlohmann::json::array({device("Built-in Mic", true, "Input"), device("USB Mic", false, "Input"),
                                      device("Speakers", true, "Output")});
  // Filled by position: the first value is the preferred microphone. Reordering the members of the
  // struct would silently shift values of the same type.
  in.frontend = feedback::FeedbackFrontendContext{"USB Mic", std::nullopt, true, false, std::nullopt, "ws-1"};
  in.startup_health = {{"mode", "normal"}, {"crashReports", nlohmann::json::array()}};
  in.now = at(1'700'000'200);
  in.home_dir = "/home/ada";
  return in;
}

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string, so
// the comparison fails instead of passing unnoticed.
std::string read_golden(const std::string& name) {
  std::ifstream file(std::string(test::beside_test_program(QL_FEEDBACK_GOLDEN)) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << file.rdbuf();
  return s.str();
}

TEST(FeedbackMetadata, WholeTreeMatchesGoldenText) {
  const auto tree = assemble_feedback_metadata(full_inputs());
  // dump writes no final newline, so one is added to match the text file.
  EXPECT_EQ(tree.dump(2) + "\n", read_golden("metadata_full.json"));
}

TEST(FeedbackMetadata, ThresholdsAreTheSingleValuesWidened) {
  const auto text = assemble_feedback_metadata(full_inputs()).dump();
  // The levels are held as float. Widening 0.4f to double prints these digits; a double constant
  // would print 0.4 and change the output.
  EXPECT_NE(text.find("\"detectionSensitivityThreshold\":0.4000000059604645"), std::string::npos);
  EXPECT_NE(text.find("\"autoRecordThresholdValue\":0.949999988079071"), std::string::npos);
}

TEST(FeedbackMetadata, RecordingShapes) {
  auto in = full_inputs();
  // No id means that no recording was asked for, and the value is null. An id without a recording
  // gives a short object with found set to false, and an empty id still counts as asked for.
  in.recording_id.reset();
  in.recording.reset();
  EXPECT_TRUE(assemble_feedback_metadata(in)["recording"].is_null());

  in.recording_id = "";
  EXPECT_EQ(assemble_feedback_metadata(in)["recording"].dump(),
            R"({"contextSource":"requested","found":false,"id":""})");
  in.recording_id = "missing";
  EXPECT_EQ(assemble_feedback_metadata(in)["recording"].dump(),
            R"({"contextSource":"requested","found":false,"id":"missing"})");
}

TEST(FeedbackMetadata, DurationRule) {
  struct Case {
    std::optional<std::int64_t> duration;
    std::optional<std::int64_t> start, end;
    nlohmann::json expected;
  };
  // A stored duration wins over the times, even a negative one. From 100 to 50 would be -50 and is
  // raised to 0. With a start alone the fixed current time is the end: 1700000200 - 1700000000 =
  // 200.
  const Case cases[] = {
      {-5, 100, 50, -5},              // a stored duration is written as stored
      {std::nullopt, 100, 50, 0},     // end before start
      {std::nullopt, std::nullopt, std::nullopt, nullptr},
      {std::nullopt, 1'700'000'000, std::nullopt, 200},  // until now
  };
  for (const auto& c : cases) {
    auto in = full_inputs();
    in.recording->duration = c.duration;
    // The shared inputs set both times, so they are cleared before a case puts in its own.
    in.recording->record_start.reset();
    in.recording->record_end.reset();
    if (c.start) in.recording->record_start = db::UtcTime(std::chrono::seconds(*c.start));
    if (c.end) in.recording->record_end = db::UtcTime(std::chrono::seconds(*c.end));
    EXPECT_EQ(assemble_feedback_metadata(in)["recording"]["durationSeconds"], c.expected);
  }
}

TEST(FeedbackMetadata, SettingsDrivenValues) {
  struct Case {
    nlohmann::json rate;
    std::uint32_t expected;
  };
  // A fractional, textual, negative or missing rate falls back to 16000; nothing is rounded or
  // parsed.
  for (const auto& c : {Case{48000, 48000}, Case{44100.5, 16000}, Case{"48000", 16000}, Case{-1, 16000},
                        Case{nullptr, 16000}}) {
    auto in = full_inputs();
    // The null case stands for an absent key, not for a stored null.
    if (c.rate.is_null()) in.settings_store.erase("audio_sample_rate");
    else in.settings_store["audio_sample_rate"] = c.rate;
    EXPECT_EQ(assemble_feedback_metadata(in)["audio"]["sampleRate"], c.expected) << c.rate;
  }
  auto in = full_inputs();
  // The string "false" is not a boolean, so the default true applies. The snapshot treats a wrong
  // type differently and shows null.
  in.settings_store["avoid_virtual_meeting_mics"] = "false";
  in.settings_store["llm_enabled"] = "true";
  in.settings_store["transcription_language"] = "";
  auto tree = assemble_feedback_metadata(in);
  EXPECT_EQ(tree["audio"]["avoidVirtualMeetingMics"], true);
  EXPECT_TRUE(tree["settings"]["snapshot"]["llmEnabled"].is_null());
  EXPECT_EQ(tree["ai"]["transcription"]["language"], "");
  // An empty language is still a stored string, so the mode is forced; auto-detect needs the value
  // to be absent.
  EXPECT_EQ(tree["ai"]["transcription"]["languageMode"], "forced");

  in.settings_store = nullptr;  // the store could not be opened
  tree = assemble_feedback_metadata(in);
  // Without a store the snapshot keeps its keys with null values, while the derived values below
  // use their defaults.
  for (const auto& [key, value] : tree["settings"]["snapshot"].items()) EXPECT_TRUE(value.is_null()) << key;
  EXPECT_EQ(tree["ai"]["transcription"]["languageMode"], "auto_detect");
  EXPECT_EQ(tree["audio"]["sampleRate"], 16000);
  EXPECT_EQ(tree["audio"]["avoidVirtualMeetingMics"], true);
}

TEST(FeedbackMetadata, DeviceChoice) {
  auto in = full_inputs();
  // No device has this id, so there is no preferred microphone and the default input becomes the
  // effective one.
  in.frontend->preferred_mic_device_id = "Nowhere";
  // Repeats a device already in the list; the count of 4 shows that duplicates are not merged.
  in.devices.push_back(device("Built-in Mic", true, "Input"));
  auto audio = assemble_feedback_metadata(in)["audio"];
  EXPECT_TRUE(audio["preferredMic"].is_null());
  EXPECT_EQ(audio["effectiveMic"], audio["defaultInput"]);
  EXPECT_EQ(audio["availableDeviceCount"], 4);

  // With no devices and no front-end settings there is nothing to fall back to, so the choices are
  // null and not missing.
  in.devices = nlohmann::json::array();
  in.frontend.reset();
  audio = assemble_feedback_metadata(in)["audio"];
  EXPECT_EQ(audio["availableDeviceCount"], 0);
  for (const char* k : {"preferredMic", "preferredSpeaker", "defaultInput", "defaultSpeaker", "effectiveMic",
                        "effectiveSpeaker", "preferredMicDeviceId", "preferredSpeakerDeviceId"})
    EXPECT_TRUE(audio[k].is_null()) << k;
}

TEST(FeedbackMetadata, HelperRules) {
  // An empty list is a known count of zero. Anything that is not a JSON array gives no count at
  // all.
  EXPECT_EQ(count_event_attendees("[]"), 0u);
  EXPECT_EQ(count_event_attendees("{}"), std::nullopt);
  EXPECT_EQ(count_event_attendees("not json"), std::nullopt);
  EXPECT_EQ(count_event_attendees(std::nullopt), std::nullopt);

  // Log lines and the two log paths are removed; the remaining keys pass through.
  auto stripped = strip_diagnostics_for_feedback(
      {{"recentLogs", {"x"}}, {"logDir", "/d"}, {"logFilePath", "/f"}, {"nowMs", 1}});
  EXPECT_EQ(stripped.dump(), R"({"nowMs":1})");

  EXPECT_EQ(strip_url_query("https://zoom.us/j/1?pwd=x#y"), "https://zoom.us/j/1");
  // A trailing slash on the home directory makes no difference to the result.
  EXPECT_EQ(redact_home_path("/home/ada/x", "/home/ada/"), "~/x");
  // "/home/ada" is a plain prefix of "/home/adam", so a match has to end at a path separator.
  EXPECT_EQ(redact_home_path("/home/adam/x", "/home/ada"), "/home/adam/x");
  // An empty home directory turns the replacement off; as a prefix it would match every path.
  EXPECT_EQ(redact_home_path("/srv/x", ""), "/srv/x");
}

TEST(FeedbackMetadata, PlatformFromOsReleaseElseKernel) {
  test::TempDir dir;
  const auto file = dir.path() / "os-release";
  std::ofstream(file) << "NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n";
  auto platform = collect_platform_info(file);
  // PRETTY_NAME is used even though NAME comes first in the file, and its quotes are removed.
  EXPECT_EQ(platform["version"], "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(platform["summary"], platform["version"]);

  platform = collect_platform_info(dir.path() / "missing");
  ASSERT_TRUE(platform["version"].is_string());  // the kernel's name and release
  EXPECT_EQ(platform["version"].get<std::string>().rfind("Linux ", 0), 0u);
}

}  // namespace
}  // namespace ql::feedback
