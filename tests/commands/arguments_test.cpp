// Argument decoding through the whole surface: the payload as the front end
// sends it, the reply as it receives it.

#include "commands/dispatch.hpp"
#include "commands/runner.hpp"
#include "commands/neighbour_services.hpp"
#include "surface_fixture.hpp"

namespace ql::commands::test {
namespace {

using nlohmann::json;

// Wraps a reason in the sentence that names the failing key and command. With muted, set_mic_muted
// and "invalid type: null, expected a boolean" it gives "invalid args `muted` for command
// `set_mic_muted`: invalid type: null, expected a boolean". The leading "invalid args `" is also
// what the parameterised test searches for when it decides whether decoding failed, so the two
// spellings have to change together.
std::string invalid(const std::string& key, const std::string& command, const std::string& inner) {
  return "invalid args `" + key + "` for command `" + command + "`: " + inner;
}
// The key and the command each appear twice in the result: in backquotes in the outer sentence,
// and bare in the reason. This is for a top-level key that is absent. A member absent inside a
// record reads differently, as in "missing field `eventId`", and those cases pass that text to
// invalid() directly.
std::string missing(const std::string& key, const std::string& command) {
  return invalid(key, command, "command " + command + " missing required key " + key);
}
// The reason for a payload of raw bytes, where there are no keys to look up. It names the key that
// was wanted, so a command with several keyed arguments is reported by one of them.
std::string bytes(const std::string& key, const std::string& command) {
  return invalid(key, command,
                 "command " + command + " expected a value for key " + key + " but the IPC call used a bytes payload");
}
// The reply of a recording command whose body ran without the recording
// state under management: decoding succeeded.
std::string unmanaged_state(const std::string& command) {
  // The field name is fixed to `state`. Commands that need the database fail with the same
  // sentence about `db`, and their cases spell that text out in full, so this helper cannot stand
  // in for them.
  return "state not managed for field `state` on command `" + command +
         "`. You must call `.manage()` before using this command";
}

// One row of the table: a command, what is sent to it and the reply text that must come back. A
// row can expect only one error, even when several arguments are bad, because decoding reports the
// first failing key.
struct Case {
  const char* command;
  // Nested braces follow the JSON library's rule: a list whose elements are all pairs starting
  // with a string becomes an object, and any other list becomes an array. So {"a", 1} is an array
  // of two, but {{"user", "c"}} would be the object {"user":"c"}. Rows that need an array of such
  // pairs, or an empty array or object, therefore say json::array or json::object explicitly.
  json payload;
  // A text here does not always mean that decoding failed. Rows that expect unmanaged_state(), or
  // "onboarding patch must be an object", pin a refusal other than an "invalid args" one. Use the
  // full text when the exact refusal matters, because an empty string accepts every reply that is
  // not an argument error.
  std::string error;  // empty: decoding succeeds
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Case. Without it a failing row would be shown as the raw bytes of the struct instead of its
// command and payload.
void PrintTo(const Case& c, std::ostream* os) { *os << c.command << " " << c.payload.dump(); }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one SurfaceTest already has. GoogleTest constructs a new fixture
// object for each row.
class Arguments : public SurfaceTest, public ::testing::WithParamInterface<Case> {};

// Each row takes one of two paths. An empty error asks only that the reply is not an argument
// error, while a non-empty one asks for exactly that failure. The same body therefore serves the
// rows that must be refused and the rows that must get through.
TEST_P(Arguments, FailWithTheirTextOrReachTheBody) {
  const auto& c = GetParam();
  auto reply = call(c.command, c.payload);
  // An assertion, not an expectation: it leaves the test when no reply came, so the dereferences
  // below are never reached with an empty one.
  ASSERT_TRUE(reply);
  // Success is not required here, since many bodies refuse in the fixture for reasons of their
  // own. A failure passes as long as its body lacks "invalid args `", which means that such a row
  // proves acceptance of the arguments but says nothing about the result.
  if (c.error.empty()) {
    // Decoded: the body ran (and answered by its own rules, which may be a
    // refusal of its own), or the command is still waiting for its body.
    EXPECT_TRUE(reply->success || reply->body.find("invalid args `") == std::string::npos) << c.command << " " << reply->body;
    // Without this return a row with an empty error would go on to the exact comparison and be
    // required to fail with an empty text.
    return;
  }
  // Compares the whole reply, so a success that happened to carry the same text would not match,
  // and neither would a text that differs in one quote or space.
  EXPECT_EQ(*reply, failure(c.error)) << c.command << " " << c.payload.dump();
}

// Rows come in pairs around a limit: height 4294967295 is accepted as u32 and 4294967296 is
// refused, while 3.0 is refused as floating point although it is whole. Records may also arrive as
// arrays, read by position. When such an array is too short, the reported length is the position
// of the first element that cannot be left out, not the array's size: ["u", null, "hi"] has three
// elements but gives "invalid length 7", since positions 3 to 6 may be absent. An array that is
// too long is worded differently, as "expected fewer elements in array".
INSTANTIATE_TEST_SUITE_P(
    Cases, Arguments,
    ::testing::Values(
        // Missing required keys, and the first failing key in declaration order.
        Case{"pause_recording", json::object(), missing("expectedRecordingId", "pause_recording")},
        Case{"set_debug_logging_enabled", json::object(), missing("enabled", "set_debug_logging_enabled")},
        Case{"set_meeting_capture_completion", json::object(),
             missing("localRecordingId", "set_meeting_capture_completion")},
        Case{"set_meeting_capture_completion", {{"localRecordingId", 5}},
             invalid("localRecordingId", "set_meeting_capture_completion",
                     "invalid type: integer `5`, expected a string")},
        Case{"set_meeting_capture_completion", {{"localRecordingId", "r"}},
             missing("completed", "set_meeting_capture_completion")},
        Case{"upload_recording", {{"workspaceId", "w"}}, missing("filePath", "upload_recording")},
        Case{"upload_recording", {{"filePath", "/a"}}, missing("workspaceId", "upload_recording")},
        Case{"upload_recording", {{"filePath", "/a"}, {"workspaceId", "w"}}, ""},
        Case{"import_whisper_model", {{"sourcePath", "/m"}}, missing("copy", "import_whisper_model")},
        Case{"import_whisper_model", {{"sourcePath", "/m"}, {"copy", true}, {"customName", nullptr}}, ""},
        Case{"send_feedback", {{"feedback", "x"}}, missing("feedbackType", "send_feedback")},
        Case{"log_frontend_error", {{"windowLabel", "main"}, {"message", "m"}},
             missing("source", "log_frontend_error")},
        Case{"get_screen_capture_source_preview", json::object(),
             missing("sourceId", "get_screen_capture_source_preview")},
        Case{"list_quillory_folders", json::object(), missing("request", "list_quillory_folders")},
        Case{"ask_local_recordings_question", {{"question", "q"}, {"requestId", "r"}},
             missing("recordingIds", "ask_local_recordings_question")},
        Case{"set_onboarding_state", json::object(), missing("patch", "set_onboarding_state")},
        // A payload that is not an object has no members.
        Case{"pause_recording", json::array({"r"}), missing("expectedRecordingId", "pause_recording")},
        Case{"pause_recording", nullptr, missing("expectedRecordingId", "pause_recording")},
        // Only the camelCase key is read: a snake_case twin alone is absent.
        Case{"pause_recording", {{"expected_recording_id", "r"}}, missing("expectedRecordingId", "pause_recording")},
        Case{"pause_recording", {{"expectedRecordingId", "r"}, {"expected_recording_id", 7}, {"extra", {1, 2}}},
             unmanaged_state("pause_recording")},
        Case{"list_recordings_in_folder", {{"folderId", "f"}, {"limit", 10}, {"offset", "ignored"}}, ""},
        // No coercion.
        Case{"set_mic_muted", {{"muted", "true"}},
             invalid("muted", "set_mic_muted", "invalid type: string \"true\", expected a boolean")},
        Case{"set_mic_muted", {{"muted", 1}}, invalid("muted", "set_mic_muted", "invalid type: integer `1`, expected a boolean")},
        Case{"set_mic_muted", {{"muted", nullptr}}, invalid("muted", "set_mic_muted", "invalid type: null, expected a boolean")},
        Case{"audio_open", {{"sessionId", json::array()}}, invalid("sessionId", "audio_open", "invalid type: sequence, expected a string")},
        Case{"audio_open", {{"sessionId", json::object()}}, invalid("sessionId", "audio_open", "invalid type: map, expected a string")},
        Case{"audio_open", {{"sessionId", "say \"hi\"\n"}}, ""},
        // Whole numbers keep their width and sign.
        Case{"set_window_height", {{"height", -1}}, invalid("height", "set_window_height", "invalid value: integer `-1`, expected u32")},
        Case{"set_window_height", {{"height", 1.5}}, invalid("height", "set_window_height", "invalid type: floating point `1.5`, expected u32")},
        Case{"set_window_height", {{"height", 4294967296ULL}},
             invalid("height", "set_window_height", "invalid value: integer `4294967296`, expected u32")},
        Case{"set_window_height", {{"height", 4294967295ULL}}, ""},
        Case{"set_window_height", {{"height", 3.0}}, invalid("height", "set_window_height", "invalid type: floating point `3.0`, expected u32")},
        Case{"catch_me_up", {{"transcriptSegments", json::array()}, {"minutes", -5}},
             invalid("minutes", "catch_me_up", "invalid value: integer `-5`, expected u32")},
        Case{"set_auto_delete_days", {{"days", -1}}, invalid("days", "set_auto_delete_days", "invalid value: integer `-1`, expected u64")},
        Case{"set_auto_delete_days", {{"days", 1.5}}, invalid("days", "set_auto_delete_days", "invalid type: floating point `1.5`, expected u64")},
        Case{"set_auto_delete_days", {{"days", "30"}}, invalid("days", "set_auto_delete_days", "invalid type: string \"30\", expected u64")},
        Case{"set_auto_delete_days", {{"days", 18446744073709551615ULL}}, ""},
        Case{"send_feedback", {{"feedback", "x"}, {"feedbackType", "Bug"}, {"rating", 4.5}},
             invalid("rating", "send_feedback", "invalid type: floating point `4.5`, expected i32")},
        Case{"openai_chat_with_config", {{"message", "m"}, {"maxTokens", 10.5}},
             invalid("maxTokens", "openai_chat_with_config", "invalid type: floating point `10.5`, expected u32")},
        Case{"openai_chat_with_config", {{"message", "m"}, {"temperature", 0.7}, {"maxTokens", 100}}, ""},
        // Numbers take integers and fractions.
        Case{"resize_dictation_window", {{"width", 300.5}, {"height", 2}}, ""},
        Case{"resize_dictation_window", {{"width", "300"}, {"height", 2}},
             invalid("width", "resize_dictation_window", "invalid type: string \"300\", expected f64")},
        // Optional arguments: absent and null are none; any other value must match.
        Case{"start_recording", json::object(), unmanaged_state("start_recording")},
        Case{"stop_recording", {{"origin", nullptr}}, unmanaged_state("stop_recording")},
        Case{"stop_recording", {{"origin", false}}, invalid("origin", "stop_recording", "invalid type: boolean `false`, expected a string")},
        Case{"get_diagnostics_snapshot", {{"maxLines", -1}},
             invalid("maxLines", "get_diagnostics_snapshot", "invalid value: integer `-1`, expected u32")},
        Case{"get_upcoming_meetings", json::object(), ""},
        Case{"get_upcoming_meetings", {{"calendarIds", {"a", 1}}},
             invalid("calendarIds", "get_upcoming_meetings", "invalid type: integer `1`, expected a string")},
        Case{"get_upcoming_meetings", {{"calendarIds", "a"}},
             invalid("calendarIds", "get_upcoming_meetings", "invalid type: string \"a\", expected a sequence")},
        Case{"set_microphone_device", {{"device", 3}}, invalid("device", "set_microphone_device", "invalid type: integer `3`, expected a string")},
        Case{"merge_recordings", {{"recordingIds", json::array()}}, ""},
        // Any JSON value.
        Case{"set_onboarding_state", {{"patch", nullptr}}, "onboarding patch must be an object"},
        Case{"set_pending_dashboard_navigation", {{"payload", {1, "two"}}}, ""},
        // Records: an object or an array; anything else names the record.
        Case{"get_quillory_collection_policy", {{"context", 7}},
             invalid("context", "get_quillory_collection_policy", "invalid type: integer `7`, expected struct CloudWorkspaceContext")},
        // A closed database fails a library command before any argument is read.
        Case{"create_recording", {{"recording", 7}},
             "state not managed for field `db` on command `create_recording`. You must call `.manage()` before "
             "using this command"},
        Case{"list_quillory_folders", {{"request", "x"}},
             invalid("request", "list_quillory_folders", "invalid type: string \"x\", expected struct ListCloudFoldersRequest")},
        Case{"list_quillory_folders", {{"request", nullptr}},
             invalid("request", "list_quillory_folders", "invalid type: null, expected struct ListCloudFoldersRequest")},
        Case{"notify_quillory_bot_sent", {{"request", true}},
             invalid("request", "notify_quillory_bot_sent", "invalid type: boolean `true`, expected struct NotifyQuilloryBotSentRequest")},
        Case{"save_chat_history", {{"recordingId", "r"}, {"messages", {1}}},
             invalid("messages", "save_chat_history", "invalid type: integer `1`, expected struct ChatMessage")},
        // Records read whole by their owner's reader before the body runs.
        Case{"list_quillory_folders", {{"request", json::array()}},
             invalid("request", "list_quillory_folders",
                     "invalid length 0, expected struct ListCloudFoldersRequest with 4 elements")},
        Case{"list_quillory_folders", {{"request", {{"context", json::array()}}}},
             invalid("request", "list_quillory_folders",
                     "invalid length 0, expected struct CloudWorkspaceContext with 3 elements")},
        Case{"list_quillory_folders", {{"request", {{"context", json::array({"w"})}, {"page", 2.5}}}},
             invalid("request", "list_quillory_folders", "invalid type: floating point `2.5`, expected u32")},
        Case{"list_quillory_folders", {{"request", json::array({json::array({"w"})})}}, ""},
        Case{"create_quillory_space", {{"request", json::array({json::array({"w"}), "Name", "shared"})}},
             invalid("request", "create_quillory_space",
                     "invalid length 3, expected struct CreateQuillorySpaceRequest with 4 elements")},
        Case{"rename_quillory_space", {{"request", {{"spaceId", 5}, {"name", "n"}}}},
             invalid("request", "rename_quillory_space", "invalid type: integer `5`, expected a string")},
        Case{"get_quillory_collection_policy", {{"context", {{"workspaceId", "w"}, {"useLocal", true}}}}, ""},
        Case{"assign_quillory_participant",
             {{"request", {{"context", json::array({"w"})}, {"assignment", {"assignScreenName", "s", "p", "x"}}}}},
             invalid("request", "assign_quillory_participant", "invalid length 3, expected 2 elements in sequence")},
        Case{"create_recording_folder", {{"input", json::array({"a"})}},
             invalid("input", "create_recording_folder",
                     "invalid length 1, expected struct CreateRecordingFolderInput with 4 elements")},
        Case{"update_recording_folder", {{"folderId", "f"}, {"input", {{"name", "n"}, {"moveExistingRecordings", false}}}},
             ""},
        Case{"start_recording", {{"meetingContext", json::array({"e", "t", 1, 2, json::array()})}},
             invalid("meetingContext", "start_recording", "invalid length 5, expected struct MeetingContext with 6 elements")},
        Case{"start_recording", {{"meetingContext", nullptr}, {"screenSource", nullptr}}, ""},
        Case{"start_recording", {{"meetingContext", json::object()}},
             invalid("meetingContext", "start_recording", "missing field `eventId`")},
        Case{"start_recording", {{"screenSource", json::array({"1", "display", "n"})}}, ""},
        Case{"is_video_meeting",
             {{"event", {{"id", "e"}, {"title", "t"}, {"startTime", 1}, {"endTime", 2}, {"isAllDay", false},
                         {"attendees", json::array()}, {"calendarColor", {255, 0}}}}},
             invalid("event", "is_video_meeting", "invalid length 2, expected a tuple of size 3")},
        Case{"save_chat_history", {{"recordingId", "r"}, {"messages", json::array({json::array({"user", "c"})})}},
             invalid("messages", "save_chat_history", "invalid length 2, expected struct ChatMessage with 3 elements")},
        Case{"anthropic_chat", {{"message", "m"}, {"history", json::array({json::array({"user", "c", "t"})})}},
             invalid("history", "anthropic_chat", "invalid length 3, expected fewer elements in array")},
        Case{"catch_me_up", {{"transcriptSegments", json::array({{{"text", "a"}, {"timestamp", 1.5}}})}, {"minutes", 5}},
             invalid("transcriptSegments", "catch_me_up", "invalid type: floating point `1.5`, expected i64")},
        Case{"flush_live_transcript", {{"recordingId", "r"}, {"segments", json::array({{{"Text", "a"}, {"source", "s"}}})}},
             "state not managed for field `db` on command `flush_live_transcript`. You must call `.manage()` before "
             "using this command"},
        Case{"set_storage_preferences",
             {{"preferences", {{"storageRoot", ""}, {"defaultRoot", ""}, {"defaultProjectId", nullptr},
                               {"compressLocalAudio", false}, {"projects", json::array({json::array({"p", "n", ""})})}}}},
             invalid("preferences", "set_storage_preferences",
                     "invalid length 3, expected struct RecordingProject with 4 elements")},
        Case{"init_dazize_desktop_bridge", {{"options", json::array({nullptr, nullptr})}},
             invalid("options", "init_dazize_desktop_bridge",
                     "invalid length 2, expected struct DazizeDesktopBridgeInitOptions with 3 elements")},
        Case{"init_dazize_desktop_bridge", {{"options", json::object()}}, ""},
        Case{"list_quillory_folders",
             {{"request", {{"context", {{"workspaceId", "w"}}}, {"filter", {{"includeSubfolders", nullptr}}}}}},
             invalid("request", "list_quillory_folders", "invalid type: null, expected a boolean")},
        Case{"list_quillory_folders", {{"request", {{"context", {{"workspaceId", "w"}}}, {"filter", {nullptr, nullptr}}}}}, ""},
        Case{"send_feedback", {{"feedback", "f"}, {"feedbackType", "bug"}, {"frontendContext", nullptr}}, ""},
        Case{"send_feedback", {{"feedback", "f"}, {"feedbackType", "bug"}, {"frontendContext", "x"}},
             invalid("frontendContext", "send_feedback", "invalid type: string \"x\", expected struct FeedbackFrontendContext")},
        Case{"pause_dazize_desktop_recording", {{"request", json::array({"w", "x"})}},
             invalid("request", "pause_dazize_desktop_recording", "invalid length 2, expected fewer elements in array")},
        Case{"send_feedback", {{"feedback", "f"}, {"feedbackType", "bug"}, {"frontendContext", {{"useStaging", 1}, {"selectedWorkspaceId", 2}}}},
             invalid("frontendContext", "send_feedback", "invalid type: integer `2`, expected a string")},
        Case{"save_template", {{"template", {{"id", "t"}, {"name", "n"}, {"icon", "i"}, {"description", ""},
                                            {"sections", {{{"title", "a"}, {"prompt", "b"}}}}}}},
             invalid("template", "save_template", "missing field `required`")},
        // Enumerations of names, spelt exactly.
        Case{"set_quillory_environment", {{"environment", "prod"}},
             invalid("environment", "set_quillory_environment",
                     "unknown variant `prod`, expected one of `production`, `staging`, `local`")},
        Case{"set_quillory_environment", {{"environment", 1}},
             invalid("environment", "set_quillory_environment", "invalid type: integer `1`, expected string or map")},
        Case{"set_quillory_environment", {{"environment", json::object()}},
             invalid("environment", "set_quillory_environment", "invalid value: map, expected map with a single key")},
        Case{"set_quillory_environment", {{"environment", {{"staging", 1}}}},
             invalid("environment", "set_quillory_environment", "invalid type: integer `1`, expected unit")},
        Case{"set_quillory_environment", {{"environment", {{"staging", nullptr}}}}, ""},
        Case{"set_quillory_environment", {{"environment", "staging"}}, ""},
        Case{"resolve_verified_upload_retention",
             {{"localRecordingId", "l"}, {"workspaceId", "w"}, {"environment", "e"}, {"cloudRecordingId", "c"}, {"action", "ask"}},
             invalid("action", "resolve_verified_upload_retention", "unknown variant `ask`, expected `keep` or `delete`")},
        Case{"set_verified_upload_local_retention", {{"retention", "Keep"}},
             invalid("retention", "set_verified_upload_local_retention",
                     "unknown variant `Keep`, expected one of `ask`, `keep`, `delete`")},
        // The capture requests are read whole before their bodies run.
        Case{"notify_quillory_bot_sent", {{"request", {{"joinUrl", "https://meet.example/abc"}}}},
             invalid("request", "notify_quillory_bot_sent", "missing field `localRecordingId`")},
        Case{"notify_quillory_bot_sent", {{"request", "x"}},
             invalid("request", "notify_quillory_bot_sent",
                     "invalid type: string \"x\", expected struct NotifyQuilloryBotSentRequest")},
        Case{"notify_quillory_bot_sent", {{"request", {{"joinUrl", "https://meet.example/abc"}, {"localRecordingId", "r"}}}}, ""},
        Case{"report_capture_recording_event", {{"request", json::array({"c", "t", "started", "w"})}},
             invalid("request", "report_capture_recording_event",
                     "invalid length 5, expected struct CaptureRecordingEventRequest with 6 elements")},
        Case{"report_capture_recording_event", {{"request", json::array({"c", "t", "started", nullptr, nullptr, 1})}}, ""},
        Case{"report_capture_recording_event",
             {{"request", {{"claimId", "c"}, {"claimToken", "t"}, {"event", "Started"}, {"clientTimestampMs", 1}}}},
             invalid("request", "report_capture_recording_event",
                     "unknown variant `Started`, expected one of `started`, `stopped`, `failed_to_start`")},
        Case{"report_capture_recording_event",
             {{"request", {{"claimId", "c"}, {"claimToken", "t"}, {"event", {{"failed_to_start", nullptr}}}, {"clientTimestampMs", 1}}}},
             ""},
        Case{"report_capture_recording_event",
             {{"request", {{"claimId", "c"}, {"claimToken", "t"}, {"event", "stopped"}, {"clientTimestampMs", -1}}}},
             invalid("request", "report_capture_recording_event", "invalid value: integer `-1`, expected u64")},
        Case{"report_capture_recording_event",
             {{"request", {{"claimId", "c"}, {"claimToken", "t"}, {"event", "stopped"}, {"clientTimestampMs", 1.5}}}},
             invalid("request", "report_capture_recording_event", "invalid type: floating point `1.5`, expected u64")},
        Case{"report_capture_recording_event", {{"request", {{"claimId", "c"}, {"claimToken", "t"}, {"event", "stopped"}}}},
             invalid("request", "report_capture_recording_event", "missing field `clientTimestampMs`")},
        Case{"push_quillory_capture_transcript", {{"request", {{"claimId", "c"}, {"claimToken", "t"}, {"events", json::array()}}}}, ""},
        Case{"push_quillory_capture_transcript", {{"request", {{"claimId", "c"}, {"claimToken", "t"}, {"events", json::object()}}}},
             invalid("request", "push_quillory_capture_transcript", "invalid type: map, expected a sequence")},
        Case{"push_quillory_capture_transcript",
             {{"request", {{"claimId", "c"}, {"claimToken", "t"}, {"events", json::array({json::array({"u", nullptr})})}}}},
             invalid("request", "push_quillory_capture_transcript",
                     "invalid length 2, expected struct CaptureTranscriptPushEvent with 8 elements")},
        Case{"push_quillory_capture_transcript",
             {{"request", {{"claimId", "c"}, {"claimToken", "t"}, {"events", json::array({json::array({"u", nullptr, "hi"})})}}}},
             invalid("request", "push_quillory_capture_transcript",
                     "invalid length 7, expected struct CaptureTranscriptPushEvent with 8 elements")},
        Case{"push_quillory_capture_transcript",
             {{"request", {{"claimId", "c"}, {"claimToken", "t"},
                           {"events", json::array({{{"utteranceKey", "u"}, {"revision", nullptr}, {"text", "hi"}, {"startSeconds", 3}, {"isFinal", true}}})}}}},
             ""}));

// Bytes are not treated like a JSON payload without members. With an empty object stop_recording
// gets past its optional origin and fails on its state, but with bytes the same argument is an
// error. The second half shows the opposite rule for commands that take nothing from the payload.
TEST_F(SurfaceTest, BytesPayloadFailsEveryKeyedArgumentAndIsIgnoredOtherwise) {
  // The contents do not matter to the expectations: no expected text mentions them, and the same
  // value is sent to every command here.
  platform::Bytes raw{1, 2, 3};
  EXPECT_EQ(call("pause_recording", raw), failure(bytes("expectedRecordingId", "pause_recording")));
  // Also for an optional argument.
  EXPECT_EQ(call("stop_recording", raw), failure(bytes("origin", "stop_recording")));
  EXPECT_EQ(call("set_dock_icon_visible", raw), failure(bytes("visible", "set_dock_icon_visible")));
  // A command without keyed arguments does not look at the payload.
  EXPECT_EQ(call("has_notch", raw), ok("false"));
  EXPECT_EQ(call("check_camera_access", raw), ok("true"));
  // The refusal is about the missing state and not about the payload, which shows that the call
  // got as far as looking up its state with bytes attached.
  EXPECT_EQ(call("get_current_recording_id", raw), failure(unmanaged_state("get_current_recording_id")));
}

// The third argument of call() is the label of the calling window. The same command and payload
// are sent twice, so the label alone accounts for the difference between the two replies.
TEST_F(SurfaceTest, CallingWindowMustBeAWindow) {
  // An empty label belongs to no window, and the refusal has its own wording without the "invalid
  // args" prefix, because the window does not come from a payload key.
  EXPECT_EQ(call("get_notch_info", json::object(), ""), failure("the calling web view does not belong to a window"));
  // Only success is checked. The notch details in the body are left out of the expectation.
  EXPECT_TRUE(call("get_notch_info", json::object(), "main")->success);
}

TEST_F(SurfaceTest, StringValuesAreDescribedWithTheirEscapes) {
  EXPECT_EQ(call("set_mic_muted", json{{"muted", "a\"b\\c\td\x01"}}),
            failure(invalid("muted", "set_mic_muted", "invalid type: string \"a\\\"b\\\\c\\td\\u{1}\", expected a boolean")));
}

// Every enumeration argument of the table reaches its body as its
// spelling, whether the front end sent the spelling or its one-key map.
TEST_F(SurfaceTest, EnumerationArgumentsReachTheirBodiesAsTheirSpelling) {
  // Counts the enumeration arguments found, so that the end of the test can tell whether the loops
  // checked anything.
  int checked = 0;
  // Walks the real command table instead of a list of names, so an enumeration argument added to a
  // command is covered without a change here.
  for (const auto& command : command_table()) {
    for (const auto& decl : command.args) {
      // Arguments that do not come from a payload key are skipped, as are keyed ones of other
      // kinds. An enumeration nested inside a record, such as the event of
      // report_capture_recording_event, has a record as its top-level argument and is covered by
      // rows of the table above instead.
      if (decl.source != ArgSource::Keyed || decl.type.kind != ValueKind::Enum) continue;
      // A copy of the command that declares just this one argument. The payload below holds a
      // single key, so with the full declaration list a command such as
      // resolve_verified_upload_retention would fail on its other required keys before action
      // could be checked.
      const Command alone{command.name, command.mode, {decl}, command.run};
      for (auto choice : decl.type.choices) {
        // The two accepted forms of a choice. For keep they are the string "keep" and the object
        // {"keep": null}.
        for (const json& given : {json(std::string(choice)), json{{std::string(choice), nullptr}}}) {
          // Built anew for each form, so a value decoded from the string cannot make the check of
          // the map form pass.
          Call decoded(app, std::string(command.name), "main", alone.args);
          platform::Payload payload = json{{std::string(decl.key), given}};
          // Decoding is called directly and not through call(), because the point is the value
          // handed to the body, which a reply need not show.
          auto read = decode_arguments(alone, decoded, payload, "main");
          // Leaves the test on failure, since reading the value back makes sense only after a
          // successful decode. The streamed message is evaluated only when the assertion fails, so
          // error() is not asked of a successful result.
          ASSERT_TRUE(read) << command.name << " " << given.dump() << ": " << read.error().message;
          // Both forms have to read back as the bare spelling: {"environment": {"staging": null}}
          // must give "staging", exactly as {"environment": "staging"} does. A body can then read
          // a string without knowing which form was sent.
          EXPECT_EQ(decoded.get<std::string>(decl.key), choice) << command.name << " " << given.dump();
        }
      }
      // Counted once per argument, outside the loops over choices and forms, so an argument with
      // many choices cannot raise the total by itself.
      ++checked;
    }
  }
  // Guards against passing with nothing checked, as would happen if the filter above stopped
  // matching. The rows of the parameterised test name three such arguments: environment, action
  // and retention.
  EXPECT_GE(checked, 3);
}

// The probe: the map form used to reach the body, which read a string and
// answered with the JSON library's exception text.
TEST_F(SurfaceTest, TheMapFormOfARetentionIsStoredAsItsSpelling) {
  // The reply body is JSON text, so the expected string includes its quotes. The map {"keep":
  // null} went in and only its key comes out.
  EXPECT_EQ(call("set_verified_upload_local_retention", json{{"retention", {{"keep", nullptr}}}}), ok(R"("keep")"));
  // Depends on the call before it: reading the setting back shows that the spelling itself was
  // stored, and not merely echoed in the first reply.
  EXPECT_EQ(call("get_verified_upload_local_retention"), ok(R"("keep")"));
}

// Without capture coordination the coverage still answers null, as its
// reply is, and logs its note.
// A surface whose capture coordination is left out (an empty one is
// managed first, so the program's is not).
struct NoCaptureCoordinationSurfaceTest : SurfaceTest {
  // Takes no arguments, as TEST_F needs a fixture it can construct by default. The change to the
  // surface goes in as a callback that the base fixture is given at construction, because a test
  // body would start too late to get in ahead of the program's own coordination.
  NoCaptureCoordinationSurfaceTest()
      : SurfaceTest([](platform::AppHandle& app) {
          // The type is named explicitly so that the entry is registered as CaptureCoordination,
          // although the pointer holds no object. A command that looks it up finds nothing to
          // coordinate with.
          app.state.manage<CaptureCoordination>(std::shared_ptr<CaptureCoordination>());
        }) {}
};

TEST_F(NoCaptureCoordinationSurfaceTest, CaptureCoverageAnswersNullWithoutCoordination) {
  // With covered set to false the call still succeeds, and its body is the JSON value null, not an
  // empty text.
  EXPECT_EQ(call("set_meeting_capture_coverage", json{{"localRecordingId", "r"}, {"covered", false}}), ok("null"));
  // Has to follow the call, since it counts what was logged so far. The r at the end is the
  // localRecordingId that was sent, and exactly one match is required, so a note written twice
  // fails as well as a missing one.
  EXPECT_EQ(count_logged("Hosted bot coverage cleared for recording r"), 1);
}

}  // namespace
}  // namespace ql::commands::test
