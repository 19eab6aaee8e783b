#pragma once
// The argument records of the capture-coordination commands that the
// front end calls with a "request": the hosted bot's sent notice, a
// recording event of a claimed capture, and the transcript lines pushed
// for relay. Each is read whole before its command's body runs, so a
// missing or mistyped member is the command's argument error.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/codec.hpp"

namespace ql::capture_coordination {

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

QL_JSON_EXTERN_RECORD(ql::capture_coordination::NotifyQuilloryBotSentRequest);
QL_JSON_EXTERN_RECORD(ql::capture_coordination::CaptureRecordingEventRequest);
QL_JSON_EXTERN_RECORD(ql::capture_coordination::CaptureTranscriptPushEvent);
QL_JSON_EXTERN_RECORD(ql::capture_coordination::PushCaptureTranscriptRequest);
