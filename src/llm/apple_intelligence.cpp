/*
 * Gives the Apple engine calls their fixed results: one status value serves both capabilities, and
 * session creation and completion share one error text.
 */
#include "llm/apple_intelligence.hpp"

namespace ql::llm {

namespace {

constexpr const char* kAppleFoundationMissing = "Apple Foundation Models require macOS";

AppleIntelligenceStatus unavailable_here() {
  return {false, AppleIntelligenceState::NotAvailable, "Apple Intelligence requires macOS",
          "Built without apple-intelligence feature or not on macOS"};
}

}  // namespace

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
    // Leaves the switch for the final return, so a value outside the enum also reads
    // "not_available".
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

nlohmann::ordered_json to_json(const AppleIntelligenceAvailability& availability) {
  // Goes through text so that json_declaration alone decides the field names, their order and the
  // omission of an absent debug_info; ordered_json then keeps that order.
  return nlohmann::ordered_json::parse(json::write(availability));
}

}  // namespace ql::llm
