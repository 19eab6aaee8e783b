#pragma once
// Putting the engine choices back that signing in to Quillory replaced.
// Signing in switches transcription, assistant and summarization to the
// Quillory backends and keeps the replaced choices under
// "quillory_provider_defaults_backup"; signing out, another workspace or
// another cloud environment restores them, except for an engine the user
// has since chosen explicitly (other than the Quillory default).

#include <memory>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "json/codec.hpp"
#include "platform/app_handle.hpp"

namespace ql::dictation {

inline constexpr const char* kProviderBackupKey = "quillory_provider_defaults_backup";

// The backup as stored; a missing field is absent.
struct ProviderBackendBackup {
  std::optional<std::string> transcription_backend;
  std::optional<std::string> llm_backend;
  std::optional<std::string> summarization_backend;
  std::optional<bool> transcription_backend_explicit;
  std::optional<bool> llm_backend_explicit;
  std::optional<bool> summarization_backend_explicit;
};

inline auto json_declaration(std::type_identity<ProviderBackendBackup>) {
  using namespace ql::json::decl;
  using B = ProviderBackendBackup;
  return record<B>("ProviderBackendBackup", field("transcription_backend", &B::transcription_backend),
                   field("llm_backend", &B::llm_backend), field("summarization_backend", &B::summarization_backend),
                   field("transcription_backend_explicit", &B::transcription_backend_explicit),
                   field("llm_backend_explicit", &B::llm_backend_explicit),
                   field("summarization_backend_explicit", &B::summarization_backend_explicit));
}

// Under the recording state's lock for its whole run (the engine setters
// take it too): true when a backup was restored (the backup key deleted,
// "transcription-backend-changed" {"backend", "modelId": null},
// "assistant-backend-changed" and "summarization-backend-changed" sent),
// false when there was none. Errors: the store cannot be opened (its
// text); a backup of another form (the reading error; nothing changes);
// a failed save ("Failed to persist Quillory provider settings: ...",
// after the seven keys went back to what they were and were saved again).
Task<Result<bool>> restore_provider_preferences_backup(platform::AppHandle app,
                                                       std::shared_ptr<app::SharedAppState> state);

}  // namespace ql::dictation
