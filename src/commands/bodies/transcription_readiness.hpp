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
#include "json/codec.hpp"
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
inline auto json_declaration(std::type_identity<ReadinessReason>) {
  using R = ReadinessReason;
  return ql::json::decl::enumeration<R>("ReadinessReason", {{R::LoginRequired, "login_required"},
                                                        {R::WorkspaceRequired, "workspace_required"},
                                                        {R::SubscriptionInactive, "subscription_inactive"},
                                                        {R::CreditsExhausted, "credits_exhausted"},
                                                        {R::ConfigError, "config_error"},
                                                        {R::NoModels, "no_models"},
                                                        {R::PermissionNeeded, "permission_needed"},
                                                        {R::ApiKeyMissing, "api_key_missing"},
                                                        {R::Unsupported, "unsupported"}});
}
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
// One engine's entry: whether it exists here, whether it can run now, and
// why not (each absent value null).
inline auto json_declaration(std::type_identity<EngineReadiness>) {
  namespace decl = ql::json::decl;
  using E = EngineReadiness;
  return decl::record<E>("EngineReadiness", decl::field("available", &E::available),
                         decl::field("ready", &E::ready), decl::field("status", &E::status),
                         decl::field("reason", &E::reason), decl::field("requirements", &E::requirements),
                         decl::field("details", &E::details));
}

struct TranscriptionReadiness {
  std::string selected_backend;
  bool is_ready = false;
  std::string status_message;
  std::optional<std::string> action_needed;
  std::optional<ReadinessReason> selected_reason;
  EngineReadiness macos_speech, whisper, parakeet, deepgram, openai, groq, quillory;
};

// The get_transcription_readiness reply; the cloud engine's entry is
// "diRirireduzorev".
inline auto json_declaration(std::type_identity<TranscriptionReadiness>) {
  namespace decl = ql::json::decl;
  using T = TranscriptionReadiness;
  return decl::record<T>(
      "TranscriptionReadiness", decl::field("selectedBackend", &T::selected_backend),
      decl::field("isReady", &T::is_ready), decl::field("statusMessage", &T::status_message),
      decl::field("actionNeeded", &T::action_needed), decl::field("selectedReason", &T::selected_reason),
      decl::field("macosSpeech", &T::macos_speech), decl::field("whisper", &T::whisper),
      decl::field("parakeet", &T::parakeet), decl::field("deepgram", &T::deepgram),
      decl::field("openai", &T::openai), decl::field("groq", &T::groq),
      decl::field("diRirireduzorev", &T::quillory));
}

// The cloud entry's status once the credits answered: "Ready", "No active
// plan" (SubscriptionInactive) or "Out of credits" (CreditsExhausted).
std::pair<std::string, std::optional<ReadinessReason>> cloud_credit_status_text(bool subscription_active,
                                                                                bool transcription_allowed);

// Fails only when the settings store cannot be opened (its text).
Task<Result<TranscriptionReadiness>> compute_transcription_readiness(platform::AppHandle& app);

}  // namespace ql::commands
