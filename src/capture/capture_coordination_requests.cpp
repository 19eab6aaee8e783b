/*
 * Instantiates the JSON record codecs of four capture request and event types in one translation
 * unit.
 */
#include "capture/capture_coordination_requests.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::capture::NotifyQuilloryBotSentRequest);
QL_JSON_INSTANTIATE_RECORD(ql::capture::CaptureRecordingEventRequest);
QL_JSON_INSTANTIATE_RECORD(ql::capture::CaptureTranscriptPushEvent);
QL_JSON_INSTANTIATE_RECORD(ql::capture::PushCaptureTranscriptRequest);
