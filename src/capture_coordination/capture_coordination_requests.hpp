#pragma once
// The argument records of the capture-coordination commands that the
// front end calls with a "request": the resolve of who captures a meeting,
// a claim's heartbeat and release, the hosted recording's pause control,
// the hosted bot's sent notice, a recording event of a claimed capture, the
// transcript lines pushed for relay, a canonical transcript subscription
// and the hosted live-transcript flag. Each is read whole before its
// command's body runs, so a missing or mistyped member is the command's
// argument error. Keys are camelCase only (no snake_case spelling is
// read), text is taken as given (trimming is each command's own check),
// and every record also reads from an array of its members in declaration
// order; what may be left off the end of that array is said per record.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/codec.hpp"

namespace ql::capture_coordination {

// What a desktop records of a meeting; also the owner's "recordingMode" and
// the recording's stored `cloud_capture_mode`.
enum class CaptureMode { Video, AudioOnly };
inline auto json_declaration(std::type_identity<CaptureMode>) {
  using E = CaptureMode;
  return ql::json::decl::enumeration<E>("CaptureMode", {{E::Video, "video"}, {E::AudioOnly, "audio_only"}});
}
// "video" or "audio_only".
std::string_view capture_mode_name(CaptureMode mode);

// What the user asks the hosted recording to be.
enum class HostedRecordingDesiredState { Recording, Paused };
inline auto json_declaration(std::type_identity<HostedRecordingDesiredState>) {
  using E = HostedRecordingDesiredState;
  return ql::json::decl::enumeration<E>("HostedRecordingDesiredState",
                                        {{E::Recording, "recording"}, {E::Paused, "paused"}});
}

// Why a claim is released.
enum class CaptureReleaseReason { Stopped, MeetingEnded, ApplicationExit, Superseded, Error, DropoutEvent };
inline auto json_declaration(std::type_identity<CaptureReleaseReason>) {
  using E = CaptureReleaseReason;
  return ql::json::decl::enumeration<E>("CaptureReleaseReason", {{E::Stopped, "stopped"},
                                                                 {E::MeetingEnded, "meeting_ended"},
                                                                 {E::ApplicationExit, "application_exit"},
                                                                 {E::Superseded, "superseded"},
                                                                 {E::Error, "error"},
                                                                 {E::DropoutEvent, "dropout_event"}});
}

// resolve_quillory_capture: who captures this meeting. Every member has its
// place in the array form (an absent one as null). Also the stored copy of
// a persisted claim's request (`capture_claims.request_json`), written with
// all eleven keys, absent ones as null.
struct ResolveCaptureRequest {
  std::string request_id;  // the caller's id; a blank one is refused by the resolve
  std::optional<std::string> local_recording_id;
  std::optional<std::string> calendar_occurrence_id;
  std::optional<std::string> ical_uid;
  std::optional<std::string> occurrence_start;
  std::optional<std::string> meeting_url;
  std::optional<std::string> meeting_title;
  std::optional<std::string> meeting_platform;
  CaptureMode capture_mode = CaptureMode::Video;
  std::optional<std::string> claim_id;
  std::optional<std::string> claim_token;  // a secret: never logged
  bool operator==(const ResolveCaptureRequest&) const = default;
};
inline auto json_declaration(std::type_identity<ResolveCaptureRequest>) {
  using namespace ql::json::decl;
  using R = ResolveCaptureRequest;
  return record<R>("ResolveCaptureRequest", field("requestId", &R::request_id),
                   field("localRecordingId", &R::local_recording_id),
                   field("calendarOccurrenceId", &R::calendar_occurrence_id), field("icalUid", &R::ical_uid),
                   field("occurrenceStart", &R::occurrence_start), field("meetingUrl", &R::meeting_url),
                   field("meetingTitle", &R::meeting_title), field("meetingPlatform", &R::meeting_platform),
                   field("captureMode", &R::capture_mode), field("claimId", &R::claim_id),
                   field("claimToken", &R::claim_token));
}

// heartbeat_quillory_capture: the claim whose lease is renewed.
struct CaptureLeaseRequest {
  std::string claim_id;
  std::string claim_token;  // a secret: never logged
  bool operator==(const CaptureLeaseRequest&) const = default;
};
inline auto json_declaration(std::type_identity<CaptureLeaseRequest>) {
  using namespace ql::json::decl;
  using R = CaptureLeaseRequest;
  return record<R>("CaptureLeaseRequest", field("claimId", &R::claim_id), field("claimToken", &R::claim_token));
}

// release_quillory_capture. The workspace the claim was persisted under may
// be left off the end of the array form, so three elements are complete.
struct CaptureReleaseRequest {
  std::string claim_id;
  std::string claim_token;  // a secret: never logged
  CaptureReleaseReason reason = CaptureReleaseReason::Stopped;
  std::optional<std::string> workspace_id;
  bool operator==(const CaptureReleaseRequest&) const = default;
};
inline auto json_declaration(std::type_identity<CaptureReleaseRequest>) {
  using namespace ql::json::decl;
  using R = CaptureReleaseRequest;
  return record<R>("CaptureReleaseRequest", field("claimId", &R::claim_id), field("claimToken", &R::claim_token),
                   field("reason", &R::reason), field("workspaceId", &R::workspace_id, defaulted));
}

// control_quillory_hosted_recording: pause or resume the hosted recording.
struct HostedRecordingControlRequest {
  std::string recording_public_id;
  std::string request_id;
  HostedRecordingDesiredState state = HostedRecordingDesiredState::Recording;
  bool operator==(const HostedRecordingControlRequest&) const = default;
};
inline auto json_declaration(std::type_identity<HostedRecordingControlRequest>) {
  using namespace ql::json::decl;
  using R = HostedRecordingControlRequest;
  return record<R>("HostedRecordingControlRequest", field("recordingPublicId", &R::recording_public_id),
                   field("requestId", &R::request_id), field("state", &R::state));
}

// stream_quillory_bot_transcript: follow a canonical recording's transcript
// ({"recordingPublicId", "localRecordingId"}) or a claim's ({"channel":
// "claim", "claimId", "localRecordingId"}). An absent recording id is the
// empty text; the array form may stop after the local recording id.
struct BotTranscriptStreamRequest {
  std::string recording_public_id;
  std::string local_recording_id;
  std::optional<std::string> channel;
  std::optional<std::string> claim_id;
  bool operator==(const BotTranscriptStreamRequest&) const = default;
};
inline auto json_declaration(std::type_identity<BotTranscriptStreamRequest>) {
  using namespace ql::json::decl;
  using R = BotTranscriptStreamRequest;
  return record<R>("BotTranscriptStreamRequest", field("recordingPublicId", &R::recording_public_id, defaulted),
                   field("localRecordingId", &R::local_recording_id),
                   field("channel", &R::channel, defaulted), field("claimId", &R::claim_id, defaulted));
}

// set_hosted_live_transcript_active: the hosted canonical live transcript
// of a recording started or stopped. Checked further by
// validate_hosted_live_transcript_activity (capture_decisions.hpp).
struct HostedLiveTranscriptActivityRequest {
  std::string recording_id;
  bool live = false;
  std::string source;
  bool operator==(const HostedLiveTranscriptActivityRequest&) const = default;
};
inline auto json_declaration(std::type_identity<HostedLiveTranscriptActivityRequest>) {
  using namespace ql::json::decl;
  using R = HostedLiveTranscriptActivityRequest;
  return record<R>("HostedLiveTranscriptActivityRequest", field("recordingId", &R::recording_id),
                   field("live", &R::live), field("source", &R::source));
}

// notify_quillory_bot_sent: the meeting the hosted bot was sent to, and
// the local recording it belongs to.
struct NotifyQuilloryBotSentRequest {
  std::string join_url;
  std::string local_recording_id;
  bool operator==(const NotifyQuilloryBotSentRequest&) const = default;
};
inline auto json_declaration(std::type_identity<NotifyQuilloryBotSentRequest>) {
  using namespace ql::json::decl;
  using R = NotifyQuilloryBotSentRequest;
  return record<R>("NotifyQuilloryBotSentRequest", field("joinUrl", &R::join_url),
                   field("localRecordingId", &R::local_recording_id));
}

enum class CaptureRecordingEventKind { Started, Stopped, FailedToStart };
inline auto json_declaration(std::type_identity<CaptureRecordingEventKind>) {
  using E = CaptureRecordingEventKind;
  return ql::json::decl::enumeration<E>(
      "CaptureRecordingEventKind",
      {{E::Started, "started"}, {E::Stopped, "stopped"}, {E::FailedToStart, "failed_to_start"}});
}

// report_capture_recording_event. The array form holds the members in this
// order; the window id and the reason may be null there, the timestamp
// must be there.
struct CaptureRecordingEventRequest {
  std::string claim_id;
  std::string claim_token;  // a secret: never logged
  CaptureRecordingEventKind event = CaptureRecordingEventKind::Started;
  std::optional<std::string> window_id;
  std::optional<std::string> reason;
  std::uint64_t client_timestamp_ms = 0;
  bool operator==(const CaptureRecordingEventRequest&) const = default;
};
inline auto json_declaration(std::type_identity<CaptureRecordingEventRequest>) {
  using namespace ql::json::decl;
  using R = CaptureRecordingEventRequest;
  return record<R>("CaptureRecordingEventRequest", field("claimId", &R::claim_id),
                   field("claimToken", &R::claim_token), field("event", &R::event),
                   field("windowId", &R::window_id, defaulted, omit_when_none),
                   field("reason", &R::reason, defaulted, omit_when_none),
                   field("clientTimestampMs", &R::client_timestamp_ms));
}

// One pushed transcript line; revisions of one utterance share its key.
struct CaptureTranscriptPushEvent {
  std::string utterance_key;
  std::optional<std::uint64_t> revision;
  std::string text;
  std::optional<std::string> speaker_name;
  std::optional<std::string> speaker_email;
  std::optional<double> start_seconds;
  std::optional<double> end_seconds;
  bool is_final = false;
  bool operator==(const CaptureTranscriptPushEvent&) const = default;
};
inline auto json_declaration(std::type_identity<CaptureTranscriptPushEvent>) {
  using namespace ql::json::decl;
  using R = CaptureTranscriptPushEvent;
  return record<R>("CaptureTranscriptPushEvent", field("utteranceKey", &R::utterance_key),
                   field("revision", &R::revision, defaulted, omit_when_none), field("text", &R::text),
                   field("speakerName", &R::speaker_name, defaulted, omit_when_none),
                   field("speakerEmail", &R::speaker_email, defaulted, omit_when_none),
                   field("startSeconds", &R::start_seconds, defaulted, omit_when_none),
                   field("endSeconds", &R::end_seconds, defaulted, omit_when_none),
                   field("isFinal", &R::is_final));
}

// push_quillory_capture_transcript.
struct PushCaptureTranscriptRequest {
  std::string claim_id;
  std::string claim_token;  // a secret: never logged
  std::vector<CaptureTranscriptPushEvent> events;
  bool operator==(const PushCaptureTranscriptRequest&) const = default;
};
inline auto json_declaration(std::type_identity<PushCaptureTranscriptRequest>) {
  using namespace ql::json::decl;
  using R = PushCaptureTranscriptRequest;
  return record<R>("PushCaptureTranscriptRequest", field("claimId", &R::claim_id),
                   field("claimToken", &R::claim_token), field("events", &R::events));
}

}  // namespace ql::capture_coordination

QL_JSON_EXTERN_RECORD(ql::capture_coordination::ResolveCaptureRequest);
QL_JSON_EXTERN_RECORD(ql::capture_coordination::CaptureLeaseRequest);
QL_JSON_EXTERN_RECORD(ql::capture_coordination::CaptureReleaseRequest);
QL_JSON_EXTERN_RECORD(ql::capture_coordination::HostedRecordingControlRequest);
QL_JSON_EXTERN_RECORD(ql::capture_coordination::BotTranscriptStreamRequest);
QL_JSON_EXTERN_RECORD(ql::capture_coordination::HostedLiveTranscriptActivityRequest);
QL_JSON_EXTERN_RECORD(ql::capture_coordination::NotifyQuilloryBotSentRequest);
QL_JSON_EXTERN_RECORD(ql::capture_coordination::CaptureRecordingEventRequest);
QL_JSON_EXTERN_RECORD(ql::capture_coordination::CaptureTranscriptPushEvent);
QL_JSON_EXTERN_RECORD(ql::capture_coordination::PushCaptureTranscriptRequest);
