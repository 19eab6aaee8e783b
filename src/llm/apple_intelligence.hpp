#pragma once
// Apple's on-device engines: the on-device language model and on-device
// speech recognition. This program runs where neither exists, so every
// answer here is fixed: nothing is available, the speech permission is
// "not_available", and a completion fails. Every place that offers or falls
// back to these engines asks here first. No state; safe from any thread.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "json/codec.hpp"

namespace ql::llm {

// How far a capability is from usable.
enum class AppleIntelligenceState {
  Available,
  DeviceNotEligible,
  NotEnabled,
  ModelNotReady,
  OsTooOld,
  NotAvailable,
};
inline auto json_declaration(std::type_identity<AppleIntelligenceState>) {
  using S = AppleIntelligenceState;
  return json::decl::enumeration<S>("AppleIntelligenceState",
                                    {{S::Available, "available"},
                                     {S::DeviceNotEligible, "device_not_eligible"},
                                     {S::NotEnabled, "not_enabled"},
                                     {S::ModelNotReady, "model_not_ready"},
                                     {S::OsTooOld, "os_too_old"},
                                     {S::NotAvailable, "not_available"}});
}

struct AppleIntelligenceStatus {
  bool available = false;
  AppleIntelligenceState status = AppleIntelligenceState::NotAvailable;
  std::string reason;
  // Left out of the JSON when absent.
  std::optional<std::string> debug_info;
  bool operator==(const AppleIntelligenceStatus&) const = default;
};
inline auto json_declaration(std::type_identity<AppleIntelligenceStatus>) {
  using namespace json::decl;
  using S = AppleIntelligenceStatus;
  return record<S>("AppleIntelligenceStatus", field("available", &S::available), field("status", &S::status),
                   field("reason", &S::reason), field("debug_info", &S::debug_info, omit_when_none));
}

// The on-device language model ("llm") and speech recognition ("speech").
struct AppleIntelligenceAvailability {
  AppleIntelligenceStatus llm;
  AppleIntelligenceStatus speech;
  bool operator==(const AppleIntelligenceAvailability&) const = default;
};
inline auto json_declaration(std::type_identity<AppleIntelligenceAvailability>) {
  using namespace json::decl;
  using A = AppleIntelligenceAvailability;
  return record<A>("AppleIntelligenceAvailability", field("llm", &A::llm), field("speech", &A::speech));
}

// The operating system's permission for speech recognition.
enum class SpeechPermissionState { NotDetermined, Denied, Restricted, Authorized, NotAvailable };
std::string_view speech_permission_state_name(SpeechPermissionState state);

// Both capabilities: not available, "Apple Intelligence requires macOS".
// Built afresh on every call; cheap.
AppleIntelligenceAvailability get_apple_intelligence_status();
// Always NotAvailable here.
SpeechPermissionState speech_permission_state();

// An on-device language-model session; none can exist here.
struct AppleLlmSession {};
// Fails with "Apple Foundation Models require macOS".
Result<AppleLlmSession> create_apple_llm_session();
// Fails at once with "Apple Foundation Models require macOS", whatever the
// prompt, without waiting.
Result<std::string> apple_foundation_complete(const AppleLlmSession& session, std::string_view prompt);

// The declared form as a value tree.
nlohmann::ordered_json to_json(const AppleIntelligenceAvailability& availability);

}  // namespace ql::llm
