#pragma once
// The signed-in account's credits as the recorder asks for them before a
// live session on the Quillory cloud: GET "/v3/rest/recorder/credits" as
// the signed-in user (the live service's access, cloud_transcription_stream.hpp).

#include <optional>
#include <string>

#include "cloud/cloud_error.hpp"
#include "core/runtime.hpp"
#include "transcription/transcription_services.hpp"

namespace ql::transcription {

inline constexpr const char* kRecorderCreditsPath = "/v3/rest/recorder/credits";
// The request's own bound; the caller's preflight limit is shorter.
inline constexpr std::chrono::seconds kRecorderCreditsRequestLimit{30};

struct RecorderCreditsSection {
  bool is_allowed = false;
  std::optional<double> credits_remaining;
  bool is_unlimited = false;
};

struct RecorderCredits {
  RecorderCreditsSection transcription;
  RecorderCreditsSection chat;
  bool subscription_active = false;
  std::optional<std::string> plan;
};

// The credits record, or the CloudError of the answer (401
// NotAuthenticated, 402 InsufficientCredits, 403 PermissionDenied, ...; no
// access: NotAuthenticated; an unreadable body: ParseError; no answer:
// NetworkError). The environment is local when chosen, else staging when
// `use_staging`, else production.
Task<cloud::CloudResult<RecorderCredits>> fetch_recorder_credits(TranscriptionServices services, bool use_staging);

// Reads the answer's body; a missing section or field counts as false/none.
cloud::CloudResult<RecorderCredits> read_recorder_credits(std::string_view body);

}  // namespace ql::transcription
