/*
 * Pairs each wire type with a json_declaration overload, chosen by std::type_identity, that ties
 * its members to their camelCase keys. A resolve goes out as one flat body and comes back as a
 * variant with one shape per role, while a heartbeat comes back as a single record with the role
 * as an ordinary field. The claim id and token from an owner reply are what later heartbeat and
 * release calls send back. Members and keys are listed separately, so a change to a struct has to
 * be repeated in its declaration.
 */
#pragma once
// The records exchanged with the cloud's capture endpoints: the bodies the
// desktop sends (resolve, heartbeat, release, hosted recording control,
// recording event, transcript relay) and the replies it reads back and
// hands on to the front end (resolve, lease, release, recording control).
//
// Reading is strict: camelCase keys only, a key given twice refuses the
// record, no type is converted, and a reply read from text may be followed
// by white space only. Writing is compact with keys in the order declared
// here; an absent optional value is null unless its field says
// omit_when_none, when the key is left out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "capture_coordination/capture_coordination_requests.hpp"
#include "json/codec.hpp"

namespace ql::capture_coordination {

// The state of a capture: joining, capturing and uploading are live,
// complete and failed are finished.
enum class CaptureBotStatus { Joining, Capturing, Uploading, Complete, Failed };
// The strings are the wire form and are paired with the enumerators by name, so reordering the
// enum is harmless but changing a string alters the protocol.
inline auto json_declaration(std::type_identity<CaptureBotStatus>) {
  using E = CaptureBotStatus;
  return ql::json::decl::enumeration<E>("CaptureBotStatus", {{E::Joining, "joining"},
                                                             {E::Capturing, "capturing"},
                                                             {E::Uploading, "uploading"},
                                                             {E::Complete, "complete"},
                                                             {E::Failed, "failed"}});
}
// Lists the live states instead of excluding the finished ones, so a newly added state counts as
// not live until it is named here. Until then claim_persistence_action would forget an owner's or
// observer's claim in that state.
inline bool is_live(CaptureBotStatus state) {
  return state == CaptureBotStatus::Joining || state == CaptureBotStatus::Capturing ||
         state == CaptureBotStatus::Uploading;
}

// The role a heartbeat reports.
enum class CaptureLeaseRole { Owner, Observer, BotCanonical };
// The strings agree with lease_role_name and with the first three role tags of a resolve reply. A
// heartbeat has no counterpart to "waiting".
inline auto json_declaration(std::type_identity<CaptureLeaseRole>) {
  using E = CaptureLeaseRole;
  return ql::json::decl::enumeration<E>(
      "CaptureLeaseRole", {{E::Owner, "owner"}, {E::Observer, "observer"}, {E::BotCanonical, "bot_canonical"}});
}
// "owner", "observer" or "bot_canonical".
std::string_view lease_role_name(CaptureLeaseRole role);

// The hosted recording's pause state.
enum class RecordingControlState { Recording, Pausing, Paused, Resuming, Uncertain };
// This is the state the cloud reports, with its in-between steps. What the desktop asks for is the
// separate HostedRecordingDesiredState.
inline auto json_declaration(std::type_identity<RecordingControlState>) {
  using E = RecordingControlState;
  return ql::json::decl::enumeration<E>("RecordingControlState", {{E::Recording, "recording"},
                                                                  {E::Pausing, "pausing"},
                                                                  {E::Paused, "paused"},
                                                                  {E::Resuming, "resuming"},
                                                                  {E::Uncertain, "uncertain"}});
}

// ---------------------------------------------------------------------------
// Resolve.

// The resolve POST's body: the request's eleven members unchanged, with the
// two identities between "captureMode" and "claimId".
struct ResolveCaptureBody {
  std::string request_id;
  std::optional<std::string> local_recording_id;
  std::optional<std::string> calendar_occurrence_id;
  std::optional<std::string> ical_uid;
  std::optional<std::string> occurrence_start;
  std::optional<std::string> meeting_url;
  std::optional<std::string> meeting_title;
  std::optional<std::string> meeting_platform;
  // The initial value does not survive resolve_capture_body, which always copies the request's
  // mode over it.
  CaptureMode capture_mode = CaptureMode::Video;
  std::string installation_id;
  std::string app_session_id;
  // Optional as a pair of independent members: nothing in this type ties the presence of the id to
  // that of the token.
  std::optional<std::string> claim_id;
  std::optional<std::string> claim_token;  // a secret: never logged
  bool operator==(const ResolveCaptureBody&) const = default;
};
// The order of the fields here, not the order in the struct, decides the order of the keys. None
// of them is marked omit_when_none, so a request without a meeting address still writes
// "meetingUrl":null.
inline auto json_declaration(std::type_identity<ResolveCaptureBody>) {
  using namespace ql::json::decl;
  using R = ResolveCaptureBody;
  return record<R>("ResolveCaptureBody", field("requestId", &R::request_id),
                   field("localRecordingId", &R::local_recording_id),
                   field("calendarOccurrenceId", &R::calendar_occurrence_id), field("icalUid", &R::ical_uid),
                   field("occurrenceStart", &R::occurrence_start), field("meetingUrl", &R::meeting_url),
                   field("meetingTitle", &R::meeting_title), field("meetingPlatform", &R::meeting_platform),
                   field("captureMode", &R::capture_mode), field("installationId", &R::installation_id),
                   field("appSessionId", &R::app_session_id), field("claimId", &R::claim_id),
                   field("claimToken", &R::claim_token));
}
// The last two parameters are both strings, so swapping them compiles and would send each identity
// under the other's key: installation first, session second.
ResolveCaptureBody resolve_capture_body(const ResolveCaptureRequest& request, std::string installation_id,
                                        std::string app_session_id);

// Who captures, in an observer reply.
struct CaptureOwner {
  // Both parts are optional and so is the owner in the observer reply. A reader has to cope with
  // no owner at all and with an owner that has neither name.
  std::optional<std::string> display_name;
  std::optional<std::string> device_label;
  bool operator==(const CaptureOwner&) const = default;
};
inline auto json_declaration(std::type_identity<CaptureOwner>) {
  using namespace ql::json::decl;
  using R = CaptureOwner;
  return record<R>("CaptureOwner", field("displayName", &R::display_name), field("deviceLabel", &R::device_label));
}

// Role "owner": this desktop captures and holds the claim and its lease.
struct CaptureOwnerResolution {
  std::string meeting_key;
  // Joining counts as live, so a reply built in code without setting the state is treated as a
  // live claim and persisted.
  CaptureBotStatus state = CaptureBotStatus::Joining;
  // The key of the claim from here on: it names the persisted row and stands in the path of
  // heartbeat and release requests.
  std::string claim_id;
  // Handed on in two places, the persisted owner row and ReleaseOrphanClaim, so the no-logging
  // rule applies to those values as well.
  std::string claim_token;  // a secret: never logged
  // Kept as the text received; nothing in these records parses it or compares it with a clock.
  std::string lease_expires_at;
  std::string sdk_upload_id;
  std::string upload_token;  // a secret: never logged
  std::string api_url;
  CaptureMode recording_mode = CaptureMode::Video;
  bool realtime_transcript_enabled = false;
  // Three cases, not two: true, false and not stated. The last is written as null, so a reader can
  // tell it from a plain false.
  std::optional<bool> transcript_relay_enabled;
  // In milliseconds. Zero and absent differ when written: 0 appears as a number, while none drops
  // the key.
  std::optional<std::uint64_t> overlap_grace_ms;
  // Either id may be missing or blank. canonical_recording_reference prefers the public one below
  // and falls back to this one.
  std::optional<std::string> canonical_recording_id;
  std::optional<std::string> canonical_recording_public_id;
  bool operator==(const CaptureOwnerResolution&) const = default;
};
inline auto json_declaration(std::type_identity<CaptureOwnerResolution>) {
  using namespace ql::json::decl;
  using R = CaptureOwnerResolution;
  // There is no field for the role: the tag is supplied by the variant's declaration further down,
  // and adding it here as well would give the key twice.
  return record<R>("Owner", field("meetingKey", &R::meeting_key), field("state", &R::state),
                   field("claimId", &R::claim_id), field("claimToken", &R::claim_token),
                   field("leaseExpiresAt", &R::lease_expires_at), field("sdkUploadId", &R::sdk_upload_id),
                   field("uploadToken", &R::upload_token), field("apiUrl", &R::api_url),
                   field("recordingMode", &R::recording_mode),
                   field("realtimeTranscriptEnabled", &R::realtime_transcript_enabled, defaulted),
                   field("transcriptRelayEnabled", &R::transcript_relay_enabled),
                   field("overlapGraceMs", &R::overlap_grace_ms, omit_when_none),
                   field("canonicalRecordingId", &R::canonical_recording_id),
                   field("canonicalRecordingPublicId", &R::canonical_recording_public_id));
}

// Role "observer": another device owns the capture.
struct CaptureObserverResolution {
  std::string meeting_key;
  CaptureBotStatus state = CaptureBotStatus::Joining;
  // Persisting or forgetting after an observer reply is therefore keyed by the owner's claim, and
  // no token comes with it.
  std::string claim_id;  // the owner's claim
  std::string lease_expires_at;
  // Decides what becomes of a persisted claim that has a local recording: with a reference it is
  // linked, and without one it waits while the state is live.
  std::optional<std::string> canonical_recording_id;
  std::optional<std::string> canonical_recording_public_id;
  std::optional<CaptureOwner> owner;
  // Not optional, unlike the channel below: its declaration marks it defaulted, which goes with
  // the initial false.
  bool live_transcript_available = false;
  std::optional<std::string> live_transcript_channel;  // "claim": follow by the claim id
  std::optional<bool> successor_recording_active;
  bool operator==(const CaptureObserverResolution&) const = default;
};
inline auto json_declaration(std::type_identity<CaptureObserverResolution>) {
  using namespace ql::json::decl;
  using R = CaptureObserverResolution;
  // The two kinds of absence are mixed on purpose in the output: with nothing set, "owner" and
  // "liveTranscriptChannel" are written as null while "successorRecordingActive" does not appear.
  return record<R>("Observer", field("meetingKey", &R::meeting_key), field("state", &R::state),
                   field("claimId", &R::claim_id), field("leaseExpiresAt", &R::lease_expires_at),
                   field("canonicalRecordingId", &R::canonical_recording_id),
                   field("canonicalRecordingPublicId", &R::canonical_recording_public_id),
                   field("owner", &R::owner),
                   field("liveTranscriptAvailable", &R::live_transcript_available, defaulted),
                   field("liveTranscriptChannel", &R::live_transcript_channel),
                   field("successorRecordingActive", &R::successor_recording_active, omit_when_none));
}

// Role "bot_canonical": the hosted bot's recording is canonical.
struct CaptureBotCanonicalResolution {
  // This role has neither a claim id nor a token, which is why claim_persistence_action needs the
  // request's own claim id to forget a row.
  std::string meeting_key;
  CaptureBotStatus state = CaptureBotStatus::Joining;
  // A plain string here, where the owner and observer shapes have an optional. It serves as the
  // fallback when the public id is absent or blank.
  std::string canonical_recording_id;
  std::optional<std::string> canonical_recording_public_id;
  std::optional<std::string> bot_status;
  bool live_transcript_available = false;
  // Independent of the capture state above: that one says how far the capture has come, this one
  // whether the hosted recording is paused or changing over.
  std::optional<RecordingControlState> recording_control_state;
  std::optional<std::string> recording_paused_at;
  std::optional<bool> successor_recording_active;
  bool operator==(const CaptureBotCanonicalResolution&) const = default;
};
inline auto json_declaration(std::type_identity<CaptureBotCanonicalResolution>) {
  using namespace ql::json::decl;
  using R = CaptureBotCanonicalResolution;
  // A reply without bot status or pause details writes "botStatus":null but leaves out
  // "recordingControlState" and "recordingPausedAt".
  return record<R>("BotCanonical", field("meetingKey", &R::meeting_key), field("state", &R::state),
                   field("canonicalRecordingId", &R::canonical_recording_id),
                   field("canonicalRecordingPublicId", &R::canonical_recording_public_id),
                   field("botStatus", &R::bot_status),
                   field("liveTranscriptAvailable", &R::live_transcript_available, defaulted),
                   field("recordingControlState", &R::recording_control_state, omit_when_none),
                   field("recordingPausedAt", &R::recording_paused_at, omit_when_none),
                   field("successorRecordingActive", &R::successor_recording_active, omit_when_none));
}

// Role "waiting": nobody may capture yet.
struct CaptureWaitingResolution {
  std::string meeting_key;
  // Does not affect what becomes of a claim: for a waiting reply the decisions look at the role
  // alone, so the row stays unchanged and a persisted claim goes on waiting.
  CaptureBotStatus state = CaptureBotStatus::Joining;
  // In milliseconds. None means the cloud gave no delay, which is not the same as a delay of 0,
  // and is written as null.
  std::optional<std::uint64_t> retry_after_ms;
  std::optional<bool> can_take_over;
  bool operator==(const CaptureWaitingResolution&) const = default;
};
inline auto json_declaration(std::type_identity<CaptureWaitingResolution>) {
  using namespace ql::json::decl;
  using R = CaptureWaitingResolution;
  return record<R>("Waiting", field("meetingKey", &R::meeting_key), field("state", &R::state),
                   field("retryAfterMs", &R::retry_after_ms),
                   field("canTakeOver", &R::can_take_over, omit_when_none));
}

// The cloud's answer to a resolve, and the command's answer to the front
// end. "role" selects the shape and may stand anywhere in the object; it is
// written first, and is the first element of the array form.
using ResolveCaptureResponse = std::variant<CaptureOwnerResolution, CaptureObserverResolution,
                                            CaptureBotCanonicalResolution, CaptureWaitingResolution>;
// The tags are matched to the alternatives by position, so the third, "bot_canonical", stands for
// CaptureBotCanonicalResolution. Reordering the variant means reordering this list and the table
// in resolution_role_name too; otherwise a reply would be read as the wrong shape.
inline auto json_declaration(std::type_identity<ResolveCaptureResponse>) {
  return ql::json::decl::tagged<ResolveCaptureResponse>("ResolveCaptureResponse", "role",
                                                        {"owner", "observer", "bot_canonical", "waiting"});
}
// "owner", "observer", "bot_canonical" or "waiting".
std::string_view resolution_role_name(const ResolveCaptureResponse& reply);
// Spares callers a visit when only the state matters, since each role has one.
CaptureBotStatus resolution_state(const ResolveCaptureResponse& reply);

// ---------------------------------------------------------------------------
// Heartbeat.

// The heartbeat POST's body; the claim id travels in the address.
struct CaptureLeaseBody {
  // The token and the two identities below open the release, recording event and transcript relay
  // bodies as well, in the same order.
  std::string claim_token;  // a secret: never logged
  std::string installation_id;
  std::string app_session_id;
  bool operator==(const CaptureLeaseBody&) const = default;
};
inline auto json_declaration(std::type_identity<CaptureLeaseBody>) {
  using namespace ql::json::decl;
  using R = CaptureLeaseBody;
  return record<R>("CaptureLeaseBody", field("claimToken", &R::claim_token),
                   field("installationId", &R::installation_id), field("appSessionId", &R::app_session_id));
}

// One flat record for all three roles, so the type itself does not say which members go with which
// role. Callers branch on the role and must test each optional before using it.
struct CaptureLeaseResponse {
  // The initial role is Owner and the initial state is live, so an answer built in code without
  // setting them would clear the upload suppression in heartbeat_capture_claim.
  CaptureLeaseRole role = CaptureLeaseRole::Owner;
  CaptureBotStatus state = CaptureBotStatus::Joining;
  // Optional here, whereas the owner and observer replies to a resolve have it as a plain string.
  // A caller that renews on this time needs a plan for its absence.
  std::optional<std::string> lease_expires_at;
  // Read for each role, not just bot_canonical: the heartbeat takes a reference from these two ids
  // and tries to link the local recording whatever the role.
  std::optional<std::string> canonical_recording_id;
  std::optional<std::string> canonical_recording_public_id;
  std::optional<std::string> bot_status;
  // Starts as false and is marked defaulted in the declaration, so it is never written as null.
  bool live_transcript_available = false;
  std::optional<RecordingControlState> recording_control_state;
  std::optional<std::string> recording_paused_at;
  std::optional<bool> transcript_relay_enabled;
  std::optional<std::string> live_transcript_channel;
  std::optional<std::uint64_t> overlap_grace_ms;
  std::optional<bool> successor_recording_active;
  bool operator==(const CaptureLeaseResponse&) const = default;
};
inline auto json_declaration(std::type_identity<CaptureLeaseResponse>) {
  using namespace ql::json::decl;
  using R = CaptureLeaseResponse;
  // Absent values are written in two ways: with nothing optional set, "leaseExpiresAt" and
  // "transcriptRelayEnabled" appear as null, while "overlapGraceMs" and "recordingPausedAt" are
  // left out. Changing a field's mark changes what the front end receives.
  return record<R>("CaptureLeaseResponse", field("role", &R::role), field("state", &R::state),
                   field("leaseExpiresAt", &R::lease_expires_at),
                   field("canonicalRecordingId", &R::canonical_recording_id),
                   field("canonicalRecordingPublicId", &R::canonical_recording_public_id),
                   field("botStatus", &R::bot_status),
                   field("liveTranscriptAvailable", &R::live_transcript_available, defaulted),
                   field("recordingControlState", &R::recording_control_state, omit_when_none),
                   field("recordingPausedAt", &R::recording_paused_at, omit_when_none),
                   field("transcriptRelayEnabled", &R::transcript_relay_enabled),
                   field("liveTranscriptChannel", &R::live_transcript_channel),
                   field("overlapGraceMs", &R::overlap_grace_ms, omit_when_none),
                   field("successorRecordingActive", &R::successor_recording_active, omit_when_none));
}

// ---------------------------------------------------------------------------
// Release.

struct CaptureReleaseBody {
  std::string claim_token;  // a secret: never logged
  std::string installation_id;
  std::string app_session_id;
  // release_capture always fills this from the request, so the initial value matters only for a
  // body built elsewhere.
  CaptureReleaseReason reason = CaptureReleaseReason::Stopped;
  bool operator==(const CaptureReleaseBody&) const = default;
};
inline auto json_declaration(std::type_identity<CaptureReleaseBody>) {
  using namespace ql::json::decl;
  using R = CaptureReleaseBody;
  return record<R>("CaptureReleaseBody", field("claimToken", &R::claim_token),
                   field("installationId", &R::installation_id), field("appSessionId", &R::app_session_id),
                   field("reason", &R::reason));
}

struct CaptureReleaseResponse {
  // False is still a successful exchange: release_capture_claim drops the local row and token
  // without looking at this member.
  bool released = false;
  // Starts as finished, unlike the other replies, which start at the live Joining.
  CaptureBotStatus state = CaptureBotStatus::Complete;
  bool operator==(const CaptureReleaseResponse&) const = default;
};
inline auto json_declaration(std::type_identity<CaptureReleaseResponse>) {
  using namespace ql::json::decl;
  using R = CaptureReleaseResponse;
  return record<R>("CaptureReleaseResponse", field("released", &R::released), field("state", &R::state));
}

// ---------------------------------------------------------------------------
// Hosted recording control.

struct HostedRecordingControlBody {
  // Unlike the lease and release bodies, this one carries no claim token and no identities.
  std::string request_id;
  HostedRecordingDesiredState state = HostedRecordingDesiredState::Recording;
  bool operator==(const HostedRecordingControlBody&) const = default;
};
inline auto json_declaration(std::type_identity<HostedRecordingControlBody>) {
  using namespace ql::json::decl;
  using R = HostedRecordingControlBody;
  return record<R>("HostedRecordingControlBody", field("requestId", &R::request_id), field("state", &R::state));
}

struct HostedRecordingControlResponse {
  // What was asked for, next to what has been reached below. The two can differ while a change is
  // under way, for instance a desired pause with the state still at Pausing.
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
  // The desired state and the update time are marked defaulted and so keep the struct's initial
  // values when not given, whereas the state has no such mark.
  return record<R>("HostedRecordingControlResponse", field("desiredState", &R::desired_state, defaulted),
                   field("state", &R::state), field("botStatus", &R::bot_status), field("pausedAt", &R::paused_at),
                   field("updatedAt", &R::updated_at, defaulted));
}

// ---------------------------------------------------------------------------
// Recording events and the transcript relay.

struct CaptureRecordingEventBody {
  std::string claim_token;  // a secret: never logged
  std::string installation_id;
  std::string app_session_id;
  CaptureRecordingEventKind event = CaptureRecordingEventKind::Started;
  // Window and reason are left out of the body when absent, not sent as null.
  std::optional<std::string> window_id;
  std::optional<std::string> reason;
  // An unsigned count of milliseconds, written even when it is still the initial 0, because its
  // field has no omit mark.
  std::uint64_t client_timestamp_ms = 0;
  bool operator==(const CaptureRecordingEventBody&) const = default;
};
inline auto json_declaration(std::type_identity<CaptureRecordingEventBody>) {
  using namespace ql::json::decl;
  using R = CaptureRecordingEventBody;
  // With neither window nor reason the keys are "claimToken", "installationId", "appSessionId",
  // "event" and "clientTimestampMs", in that order.
  return record<R>("CaptureRecordingEventBody", field("claimToken", &R::claim_token),
                   field("installationId", &R::installation_id), field("appSessionId", &R::app_session_id),
                   field("event", &R::event), field("windowId", &R::window_id, omit_when_none),
                   field("reason", &R::reason, omit_when_none),
                   field("clientTimestampMs", &R::client_timestamp_ms));
}

struct CaptureTranscriptRelayBody {
  std::string claim_token;  // a secret: never logged
  std::string installation_id;
  std::string app_session_id;
  // One token and one pair of identities cover the whole batch. The vector's order is the order of
  // the events in the JSON array.
  std::vector<CaptureTranscriptPushEvent> events;
  bool operator==(const CaptureTranscriptRelayBody&) const = default;
};
inline auto json_declaration(std::type_identity<CaptureTranscriptRelayBody>) {
  using namespace ql::json::decl;
  using R = CaptureTranscriptRelayBody;
  return record<R>("CaptureTranscriptRelayBody", field("claimToken", &R::claim_token),
                   field("installationId", &R::installation_id), field("appSessionId", &R::app_session_id),
                   field("events", &R::events));
}

}  // namespace ql::capture_coordination

// Lists the bodies and replies that are read or written on their own. CaptureOwner and the four
// role shapes are not listed because they travel inside ResolveCaptureResponse.
QL_JSON_EXTERN_RECORD(ql::capture_coordination::ResolveCaptureBody);
QL_JSON_EXTERN_RECORD(ql::capture_coordination::ResolveCaptureResponse);
QL_JSON_EXTERN_RECORD(ql::capture_coordination::CaptureLeaseBody);
QL_JSON_EXTERN_RECORD(ql::capture_coordination::CaptureLeaseResponse);
QL_JSON_EXTERN_RECORD(ql::capture_coordination::CaptureReleaseBody);
QL_JSON_EXTERN_RECORD(ql::capture_coordination::CaptureReleaseResponse);
QL_JSON_EXTERN_RECORD(ql::capture_coordination::HostedRecordingControlBody);
QL_JSON_EXTERN_RECORD(ql::capture_coordination::HostedRecordingControlResponse);
QL_JSON_EXTERN_RECORD(ql::capture_coordination::CaptureRecordingEventBody);
QL_JSON_EXTERN_RECORD(ql::capture_coordination::CaptureTranscriptRelayBody);
