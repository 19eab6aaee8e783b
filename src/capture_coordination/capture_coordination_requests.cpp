#include "capture_coordination/capture_coordination_requests.hpp"

namespace ql::capture_coordination {

std::string_view capture_mode_name(CaptureMode mode) { return mode == CaptureMode::Video ? "video" : "audio_only"; }

}  // namespace ql::capture_coordination

QL_JSON_INSTANTIATE_RECORD(ql::capture_coordination::ResolveCaptureRequest);
QL_JSON_INSTANTIATE_RECORD(ql::capture_coordination::CaptureLeaseRequest);
QL_JSON_INSTANTIATE_RECORD(ql::capture_coordination::CaptureReleaseRequest);
QL_JSON_INSTANTIATE_RECORD(ql::capture_coordination::HostedRecordingControlRequest);
QL_JSON_INSTANTIATE_RECORD(ql::capture_coordination::BotTranscriptStreamRequest);
QL_JSON_INSTANTIATE_RECORD(ql::capture_coordination::HostedLiveTranscriptActivityRequest);
QL_JSON_INSTANTIATE_RECORD(ql::capture_coordination::NotifyQuilloryBotSentRequest);
QL_JSON_INSTANTIATE_RECORD(ql::capture_coordination::CaptureRecordingEventRequest);
QL_JSON_INSTANTIATE_RECORD(ql::capture_coordination::CaptureTranscriptPushEvent);
QL_JSON_INSTANTIATE_RECORD(ql::capture_coordination::PushCaptureTranscriptRequest);
