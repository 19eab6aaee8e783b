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
std::string_view apple_intelligence_state_name(AppleIntelligenceState state);

struct AppleIntelligenceStatus {
  bool available = false;
  AppleIntelligenceState status = AppleIntelligenceState::NotAvailable;
  std::string reason;
  // Left out of the JSON when absent.
  std::optional<std::string> debug_info;
  bool operator==(const AppleIntelligenceStatus&) const = default;
};

// The on-device language model ("llm") and speech recognition ("speech").
struct AppleIntelligenceAvailability {
  AppleIntelligenceStatus llm;
  AppleIntelligenceStatus speech;
  bool operator==(const AppleIntelligenceAvailability&) const = default;
};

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

// The front end's JSON forms (keys in order; debug_info left out when none).
nlohmann::ordered_json to_json(const AppleIntelligenceStatus& status);
nlohmann::ordered_json to_json(const AppleIntelligenceAvailability& availability);

}  // namespace ql::llm
