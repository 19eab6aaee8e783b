#pragma once
// The argument and reply records of the stream and hosted-control
// commands: the bot transcript stream request, the hosted recording's
// control request and reply, and the hosted live-transcript report.

#include <optional>
#include <string>

#include "core/error.hpp"
#include "json/codec.hpp"

namespace ql::capture_coordination {

// stream_quillory_bot_transcript. The array form holds the four members in
// this order.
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
                   field("channel", &R::channel, defaulted, omit_when_none),
                   field("claimId", &R::claim_id, defaulted, omit_when_none));
}

enum class HostedRecordingDesiredState { Recording, Paused };
inline auto json_declaration(std::type_identity<HostedRecordingDesiredState>) {
  using E = HostedRecordingDesiredState;
  return ql::json::decl::enumeration<E>("HostedRecordingDesiredState",
                                        {{E::Recording, "recording"}, {E::Paused, "paused"}});
}

enum class RecordingControlState { Recording, Pausing, Paused, Resuming, Uncertain };
inline auto json_declaration(std::type_identity<RecordingControlState>) {
  using E = RecordingControlState;
  return ql::json::decl::enumeration<E>("RecordingControlState", {{E::Recording, "recording"},
                                                                  {E::Pausing, "pausing"},
                                                                  {E::Paused, "paused"},
                                                                  {E::Resuming, "resuming"},
                                                                  {E::Uncertain, "uncertain"}});
}

// control_quillory_hosted_recording.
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

// The cloud's view of the hosted recording's control, and the command's
// reply (every key written, absent values as null).
struct HostedRecordingControlResponse {
  HostedRecordingDesiredState desired_state = HostedRecordingDesiredState::Recording;
  RecordingControlState state = RecordingControlState::Recording;
  std::optional<std::string> bot_status;
  std::optional<std::string> paused_at;
  std::string updated_at;
  bool operator==(const HostedRecordingControlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<HostedRecordingControlResponse>) {
  using namespace ql::json::decl;
  using R = HostedRecordingControlResponse;
  return record<R>("HostedRecordingControlResponse", field("desiredState", &R::desired_state, defaulted),
                   field("state", &R::state), field("botStatus", &R::bot_status, defaulted),
                   field("pausedAt", &R::paused_at, defaulted), field("updatedAt", &R::updated_at, defaulted));
}

// set_hosted_live_transcript_active.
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

}  // namespace ql::capture_coordination

QL_JSON_EXTERN_RECORD(ql::capture_coordination::BotTranscriptStreamRequest);
QL_JSON_EXTERN_RECORD(ql::capture_coordination::HostedRecordingControlRequest);
QL_JSON_EXTERN_RECORD(ql::capture_coordination::HostedRecordingControlResponse);
QL_JSON_EXTERN_RECORD(ql::capture_coordination::HostedLiveTranscriptActivityRequest);

namespace ql::capture_coordination {

// The report with its recording id and source trimmed, or the user's text:
// "Local recording ID is invalid" (not 1 to 256 bytes), "Live transcript
// source is not canonical" (not "quillory_team", "quillory_bot" or
// "dazize_realtime").
Result<HostedLiveTranscriptActivityRequest> validate_hosted_live_transcript_activity(
    HostedLiveTranscriptActivityRequest request);

}  // namespace ql::capture_coordination
