/*
 * Holds the non-inline helpers of the capture records and the codec instantiations for them. The
 * helpers name a role, read a state whatever the role, and join a request with the two identities
 * into the resolve body.
 */
#include "capture_coordination/capture_records.hpp"

namespace ql::capture_coordination {

std::string_view lease_role_name(CaptureLeaseRole role) {
  switch (role) {
    case CaptureLeaseRole::Owner: return "owner";
    case CaptureLeaseRole::Observer: return "observer";
    case CaptureLeaseRole::BotCanonical: return "bot_canonical";
  }
  // Reached only by a value outside the three enumerators, since each of them returns above.
  return "owner";
}

// Copies member by member, so a new request member must be added here as well as to the struct and
// its JSON declaration; left out here, it would go out with its default value.
ResolveCaptureBody resolve_capture_body(const ResolveCaptureRequest& request, std::string installation_id,
                                        std::string app_session_id) {
  return ResolveCaptureBody{.request_id = request.request_id,
                            .local_recording_id = request.local_recording_id,
                            .calendar_occurrence_id = request.calendar_occurrence_id,
                            .ical_uid = request.ical_uid,
                            .occurrence_start = request.occurrence_start,
                            .meeting_url = request.meeting_url,
                            .meeting_title = request.meeting_title,
                            .meeting_platform = request.meeting_platform,
                            .capture_mode = request.capture_mode,
                            .installation_id = std::move(installation_id),
                            .app_session_id = std::move(app_session_id),
                            .claim_id = request.claim_id,
                            .claim_token = request.claim_token};
}

std::string_view resolution_role_name(const ResolveCaptureResponse& reply) {
  // Indexed by the variant's position, so the names must keep the order of its alternatives: index
  // 2 is CaptureBotCanonicalResolution and gives "bot_canonical".
  constexpr std::string_view kNames[] = {"owner", "observer", "bot_canonical", "waiting"};
  return kNames[reply.index()];
}

// One generic lambda serves the whole variant because each alternative has a member called state
// of the same type.
CaptureBotStatus resolution_state(const ResolveCaptureResponse& reply) {
  return std::visit([](const auto& role) { return role.state; }, reply);
}

}  // namespace ql::capture_coordination

// These lines match the QL_JSON_EXTERN_RECORD list at the end of the header one for one; a record
// added to either list belongs in both.
QL_JSON_INSTANTIATE_RECORD(ql::capture_coordination::ResolveCaptureBody);
QL_JSON_INSTANTIATE_RECORD(ql::capture_coordination::ResolveCaptureResponse);
QL_JSON_INSTANTIATE_RECORD(ql::capture_coordination::CaptureLeaseBody);
QL_JSON_INSTANTIATE_RECORD(ql::capture_coordination::CaptureLeaseResponse);
QL_JSON_INSTANTIATE_RECORD(ql::capture_coordination::CaptureReleaseBody);
QL_JSON_INSTANTIATE_RECORD(ql::capture_coordination::CaptureReleaseResponse);
QL_JSON_INSTANTIATE_RECORD(ql::capture_coordination::HostedRecordingControlBody);
QL_JSON_INSTANTIATE_RECORD(ql::capture_coordination::HostedRecordingControlResponse);
QL_JSON_INSTANTIATE_RECORD(ql::capture_coordination::CaptureRecordingEventBody);
QL_JSON_INSTANTIATE_RECORD(ql::capture_coordination::CaptureTranscriptRelayBody);
