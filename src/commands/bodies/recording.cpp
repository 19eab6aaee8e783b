/*
 * Connects the recording commands to the session flows. Each body first fetches the shared
 * application state, and start and stop also fetch the database; a failed lookup ends the command
 * with its error before a flow begins. The arguments are then turned into a request or passed
 * singly, and the flow's result is the reply. The bodies keep no state of their own between calls.
 */
#include "commands/bodies/recording.hpp"

#include "app/app_state.hpp"
#include "commands/services.hpp"
#include "db/database.hpp"
#include "recording_flows/recording_controls.hpp"
#include "recording_flows/recording_services.hpp"
#include "recording_flows/start_recording.hpp"
#include "recording_flows/stop_recording.hpp"

namespace ql::commands::bodies {
namespace {

namespace rs = recording_flows;

// The registry receives the parameter name and the command name along with the request, here and
// in the database lookup below.
Result<std::shared_ptr<app::SharedAppState>> recording_state_of(Call& call) {
  return call.app().state.get<app::SharedAppState>("state", call.command());
}

Result<std::shared_ptr<db::Database>> recording_db_of(Call& call) {
  return state_for_command<db::Database>(call.app().state, "db", call.command());
}

// A record argument the table has already read whole; none when absent or null.
template <class T>
std::optional<T> recording_record_arg(Call& call, std::string_view key) {
  // Absent, null and unreadable values all give an empty optional, so a caller cannot tell them
  // apart. Reading the argument earlier, in the command table, is what reports a malformed record;
  // this second read only fetches the value.
  const nlohmann::json* value = call.json(key);
  if (!value || value->is_null()) return std::nullopt;
  auto read = json::from_value<T>(*value);
  if (!read) return std::nullopt;
  return std::move(*read);
}

// Gathers the start arguments without judging them. Every field is optional, so a call with no
// arguments still gives a request, with each of these fields empty; defaults and conflicts between
// fields are left to the flow. A new argument needs a line here to reach the flow.
rs::StartRecordingRequest start_request_of(Call& c) {
  rs::StartRecordingRequest r;
  r.mic_device_id = c.get_optional<std::string>("micDeviceId");
  r.speaker_device_id = c.get_optional<std::string>("speakerDeviceId");
  r.mic_muted = c.get_optional<bool>("micMuted");
  r.speaker_muted = c.get_optional<bool>("speakerMuted");
  r.meeting_context = recording_record_arg<rs::MeetingContext>(c, "meetingContext");
  r.kind = c.get_optional<std::string>("kind");
  r.capture_system_audio = c.get_optional<bool>("captureSystemAudio");
  r.source_app = c.get_optional<std::string>("sourceApp");
  r.dictation_tone = c.get_optional<std::string>("dictationTone");
  r.origin = c.get_optional<std::string>("origin");
  r.trigger_context = c.get_optional<std::string>("triggerContext");
  r.capture_mode = c.get_optional<std::string>("captureMode");
  r.screen_source = recording_record_arg<rs::StartScreenSource>(c, "screenSource");
  r.screen_transcript_enabled = c.get_optional<bool>("screenTranscriptEnabled");
  r.include_camera = c.get_optional<bool>("includeCamera");
  r.camera_overlay_position = c.get_optional<std::string>("cameraOverlayPosition");
  r.mirror_camera = c.get_optional<bool>("mirrorCamera");
  return r;
}

}  // namespace

Task<Result<std::string>> start_recording(Call& call) {
  auto state = recording_state_of(call);
  if (!state) co_return std::unexpected(state.error());
  auto db = recording_db_of(call);
  if (!db) co_return std::unexpected(db.error());
  auto recording = services<rs::RecordingServices>(call);
  // Dereferencing state and db unwraps the results and passes on the shared pointers, whereas
  // recording is dereferenced to the services object itself. All three locals live in the
  // coroutine frame until the awaited flow ends.
  co_return co_await rs::start_recording(*recording, *state, *db, start_request_of(call));
}

Task<Result<void>> stop_recording(Call& call) {
  auto state = recording_state_of(call);
  if (!state) co_return std::unexpected(state.error());
  auto db = recording_db_of(call);
  if (!db) co_return std::unexpected(db.error());
  // The values are matched to the request's fields by position, and all three are optional
  // strings, so swapping two would still compile. Keep the order in step with the struct.
  rs::StopRecordingRequest request{call.get_optional<std::string>("origin"),
                                   call.get_optional<std::string>("expectedKind"),
                                   call.get_optional<std::string>("expectedRecordingId")};
  auto recording = services<rs::RecordingServices>(call);
  co_return co_await rs::stop_recording(*recording, *state, *db, std::move(request));
}

Task<Result<void>> pause_recording(Call& call) {
  auto state = recording_state_of(call);
  if (!state) co_return std::unexpected(state.error());
  // Pause and resume require expectedRecordingId, unlike stop, where it may be absent. Both take
  // the runtime's clock rather than reading the time themselves.
  co_return co_await rs::pause_recording(call.app().runtime.clock(), *state,
                                         call.get<std::string>("expectedRecordingId"));
}

Task<Result<void>> resume_recording(Call& call) {
  auto state = recording_state_of(call);
  if (!state) co_return std::unexpected(state.error());
  co_return co_await rs::resume_recording(call.app().runtime.clock(), *state,
                                          call.get<std::string>("expectedRecordingId"));
}

Task<Result<recording_core::RecordingStatusSnapshot>> get_recording_status(Call& call) {
  auto state = recording_state_of(call);
  if (!state) co_return std::unexpected(state.error());
  co_return co_await rs::get_recording_status(call.app().runtime.clock(), *state);
}

// The reply has two layers: an error when the state lookup or the flow fails, and an empty
// optional inside a success when the flow gives no id.
Task<Result<std::optional<std::string>>> get_current_recording_id(Call& call) {
  auto state = recording_state_of(call);
  if (!state) co_return std::unexpected(state.error());
  co_return co_await rs::get_current_recording_id(call.app().runtime.clock(), *state);
}

Task<Result<bool>> get_mic_muted(Call& call) {
  auto state = recording_state_of(call);
  if (!state) co_return std::unexpected(state.error());
  // The microphone and system audio commands share one flow and differ only in the input they
  // name; the front end's "speaker" is SystemAudio here.
  co_return co_await rs::get_muted(*state, rs::MuteInput::Microphone);
}

Task<Result<bool>> get_speaker_muted(Call& call) {
  auto state = recording_state_of(call);
  if (!state) co_return std::unexpected(state.error());
  co_return co_await rs::get_muted(*state, rs::MuteInput::SystemAudio);
}

Task<Result<void>> set_mic_muted(Call& call) {
  auto state = recording_state_of(call);
  if (!state) co_return std::unexpected(state.error());
  co_await rs::set_muted(*state, rs::MuteInput::Microphone, call.get<bool>("muted"));
  // Reached once the switch has been awaited, so the success reply never precedes it. An error
  // result from this command can come only from the state lookup.
  co_return Result<void>{};
}

Task<Result<void>> set_speaker_muted(Call& call) {
  auto state = recording_state_of(call);
  if (!state) co_return std::unexpected(state.error());
  co_await rs::set_muted(*state, rs::MuteInput::SystemAudio, call.get<bool>("muted"));
  co_return Result<void>{};
}

}  // namespace ql::commands::bodies
