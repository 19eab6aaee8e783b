#pragma once
// Whether the chosen transcription engine can be used now, and if not,
// what the user must do: one report with the selected engine's verdict and
// an entry for every engine the program knows. Computed afresh from the
// settings, the installed models, the stored keys, the sign-in and a live
// credits request; nothing is written and nothing is cached.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "platform/app_handle.hpp"

namespace ql::commands {

enum class ReadinessReason {
  LoginRequired,
  WorkspaceRequired,
  SubscriptionInactive,
  CreditsExhausted,
  ConfigError,
  NoModels,
  PermissionNeeded,
  ApiKeyMissing,
  Unsupported,
};
// "login_required", ... as the front end reads it.
std::string_view readiness_reason_code(ReadinessReason reason);
// "LoginRequired", ... as the log spells it.
std::string_view readiness_reason_name(ReadinessReason reason);

struct EngineReadiness {
  bool available = false;
  bool ready = false;
  std::string status;
  std::optional<ReadinessReason> reason;
  std::vector<std::string> requirements;
  std::optional<std::string> details;
};

struct TranscriptionReadiness {
  std::string selected_backend;
  bool is_ready = false;
  std::string status_message;
  std::optional<std::string> action_needed;
  std::optional<ReadinessReason> selected_reason;
  EngineReadiness macos_speech, whisper, parakeet, deepgram, openai, groq, quillory;
};

nlohmann::ordered_json to_json(const TranscriptionReadiness& readiness);

// The cloud entry's status once the credits answered: "Ready", "No active
// plan" (SubscriptionInactive) or "Out of credits" (CreditsExhausted).
std::pair<std::string, std::optional<ReadinessReason>> cloud_credit_status_text(bool subscription_active,
                                                                                bool transcription_allowed);

// Fails only when the settings store cannot be opened (its text).
Task<Result<TranscriptionReadiness>> compute_transcription_readiness(platform::AppHandle& app);

}  // namespace ql::commands
