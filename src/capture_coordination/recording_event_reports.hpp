#pragma once
// The capture owner's reports of its own recording (started, stopped,
// failed to start) to the claim's "/recording-events" endpoint. The
// command checks and normalises a report and answers at once; a sender
// task of its own posts it, with up to three attempts about 0, 1 and 4 s
// apart. A refusal of the claim (not signed in, permission denied, 404)
// mutes the claim: its later reports end without a request. The process
// remembers the 8 claims muted last.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "capture_coordination/capture_coordination_requests.hpp"
#include "capture_coordination/capture_records.hpp"
#include "capture_coordination/capture_stream_services.hpp"
#include "cloud/cloud_error.hpp"
#include "core/runtime.hpp"

namespace ql::capture_coordination {

inline constexpr int kRecordingEventAttempts = 3;
inline constexpr std::size_t kRecordingEventReasonLimit = 512;

// A checked report: ids and token trimmed and never empty, the window id
// and reason absent when blank (the reason cut to 512 characters), the
// timestamp never 0.
struct CaptureRecordingEventReport {
  std::string claim_id;
  std::string claim_token;  // a secret: never logged
  std::optional<std::string> window_id;
  std::optional<std::string> reason;
  std::uint64_t client_timestamp_ms = 0;
  CaptureRecordingEventKind kind = CaptureRecordingEventKind::Started;
  bool operator==(const CaptureRecordingEventReport&) const = default;
};

cloud::CloudResult<CaptureRecordingEventReport> build_capture_recording_event(
    const CaptureRecordingEventRequest& request);

// The body of one report, given the installation and session ids.
CaptureRecordingEventBody capture_recording_event_body(const CaptureRecordingEventReport& report,
                                                       std::string installation_id, std::string app_session_id);

// One POST of the report, without retry.
Task<cloud::CloudResult<void>> post_capture_recording_event(const CaptureStreamServices& services,
                                                            const CaptureRecordingEventReport& report);

// The sender: at once for a muted claim, else up to three attempts.
Task<void> send_capture_recording_event(CaptureStreamServices services, CaptureRecordingEventReport report);

// The command's work: builds the report and starts its sender.
cloud::CloudResult<void> report_capture_recording_event(const CaptureStreamServices& services,
                                                        const CaptureRecordingEventRequest& request);

}  // namespace ql::capture_coordination
