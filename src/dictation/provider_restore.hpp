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
#include "core/recorder_app.hpp"
#include "core/runtime.hpp"

namespace ql::dictation {

// Under the provider settings' lock for its whole run (every writer of the
// engine choices takes it; llm/provider_settings.hpp): true when a backup was restored (the backup key deleted,
// "transcription-backend-changed" {"backend", "modelId": null},
// "assistant-backend-changed" and "summarization-backend-changed" sent),
// false when there was none. Errors: the store cannot be opened (its
// text); a backup of another form (the reading error; nothing changes);
// a failed save ("Failed to persist Quillory provider settings: ...",
// after the seven keys went back to what they were and were saved again).
Task<Result<bool>> restore_provider_preferences_backup(RecorderApp app, std::shared_ptr<app::SharedAppState> state);

}  // namespace ql::dictation
