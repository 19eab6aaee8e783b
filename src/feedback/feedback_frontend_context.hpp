#pragma once
// The front end's own settings attached to a feedback report (the optional
// "frontendContext" argument of send_feedback). No member is required; the
// array form holds all six values.

#include <optional>
#include <string>

#include "json/codec.hpp"

namespace ql::feedback {

struct FeedbackFrontendContext {
  std::optional<std::string> preferred_mic_device_id;
  std::optional<std::string> preferred_speaker_device_id;
  std::optional<bool> dev_mode_enabled;
  std::optional<bool> use_staging;
  std::optional<bool> use_local_quillory;
  std::optional<std::string> selected_workspace_id;
  bool operator==(const FeedbackFrontendContext&) const = default;
};
inline auto json_declaration(std::type_identity<FeedbackFrontendContext>) {
  using namespace ql::json::decl;
  using F = FeedbackFrontendContext;
  return record<F>("FeedbackFrontendContext", field("preferredMicDeviceId", &F::preferred_mic_device_id),
                   field("preferredSpeakerDeviceId", &F::preferred_speaker_device_id),
                   field("devModeEnabled", &F::dev_mode_enabled), field("useStaging", &F::use_staging),
                   field("useLocalQuillory", &F::use_local_quillory),
                   field("selectedWorkspaceId", &F::selected_workspace_id));
}

}  // namespace ql::feedback

QL_JSON_EXTERN_RECORD(ql::feedback::FeedbackFrontendContext);
