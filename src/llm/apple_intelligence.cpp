#include "llm/apple_intelligence.hpp"

namespace ql::llm {

namespace {

constexpr const char* kAppleFoundationMissing = "Apple Foundation Models require macOS";

AppleIntelligenceStatus unavailable_here() {
  return {false, AppleIntelligenceState::NotAvailable, "Apple Intelligence requires macOS",
          "Built without apple-intelligence feature or not on macOS"};
}

}  // namespace

std::string_view apple_intelligence_state_name(AppleIntelligenceState state) {
  switch (state) {
    case AppleIntelligenceState::Available:
      return "available";
    case AppleIntelligenceState::DeviceNotEligible:
      return "device_not_eligible";
    case AppleIntelligenceState::NotEnabled:
      return "not_enabled";
    case AppleIntelligenceState::ModelNotReady:
      return "model_not_ready";
    case AppleIntelligenceState::OsTooOld:
      return "os_too_old";
    case AppleIntelligenceState::NotAvailable:
      break;
  }
  return "not_available";
}

std::string_view speech_permission_state_name(SpeechPermissionState state) {
  switch (state) {
    case SpeechPermissionState::NotDetermined:
      return "not_determined";
    case SpeechPermissionState::Denied:
      return "denied";
    case SpeechPermissionState::Restricted:
      return "restricted";
    case SpeechPermissionState::Authorized:
      return "authorized";
    case SpeechPermissionState::NotAvailable:
      break;
  }
  return "not_available";
}

AppleIntelligenceAvailability get_apple_intelligence_status() { return {unavailable_here(), unavailable_here()}; }

SpeechPermissionState speech_permission_state() { return SpeechPermissionState::NotAvailable; }

Result<AppleLlmSession> create_apple_llm_session() { return fail(kAppleFoundationMissing); }

Result<std::string> apple_foundation_complete(const AppleLlmSession&, std::string_view) {
  return fail(kAppleFoundationMissing);
}

nlohmann::ordered_json to_json(const AppleIntelligenceStatus& status) {
  nlohmann::ordered_json out;
  out["available"] = status.available;
  out["status"] = std::string(apple_intelligence_state_name(status.status));
  out["reason"] = status.reason;
  if (status.debug_info) out["debug_info"] = *status.debug_info;
  return out;
}

nlohmann::ordered_json to_json(const AppleIntelligenceAvailability& availability) {
  nlohmann::ordered_json out;
  out["llm"] = to_json(availability.llm);
  out["speech"] = to_json(availability.speech);
  return out;
}

}  // namespace ql::llm
