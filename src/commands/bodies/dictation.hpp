#pragma once
// The dictation commands: the hot-key, the front application, paste and
// clipboard, the start of a dictation, and the dictation bar's visibility.

#include <optional>
#include <string>

#include "core/nlohmann.hpp"

#include "commands/command.hpp"
#include "recording_core/recording_status.hpp"

namespace ql::commands::bodies {

Task<Result<void>> set_dictation_hotkey_enabled(Call& call);
Task<bool> get_dictation_hotkey_enabled(Call& call);
Task<Result<void>> set_dictation_hotkey(Call& call);
Task<std::string> get_dictation_hotkey(Call& call);

Task<std::optional<std::string>> get_frontmost_app(Call& call);
Task<Result<void>> paste_text_to_frontmost_app(Call& call);
Task<Result<void>> set_clipboard_text(Call& call);

Task<Result<recording_core::DictationBeginPayload>> dictation_begin(Call& call);
// Replacing pasted text is not offered: both answer false.
bool record_dictation_paste_anchor(Call& call);
bool replace_dictation_text(Call& call);

Task<Result<void>> set_dictation_bar_always_visible(Call& call);
Task<bool> get_dictation_bar_always_visible(Call& call);

// The warm-microphone dictation and dictation into the chat.
Task<Result<void>> warm_dictation_prewarm(Call& call);
Task<Result<void>> warm_dictation_arm(Call& call);
Task<Result<std::optional<std::string>>> warm_dictation_disarm(Call& call);
Task<void> warm_dictation_cancel(Call& call);
Task<Result<std::optional<std::string>>> dictate_for_chat(Call& call);

// The dictation speech engine choice.
Task<std::string> get_dictation_stt_backend(Call& call);
Task<std::string> get_effective_dictation_stt_backend(Call& call);
Task<Result<void>> set_dictation_stt_backend(Call& call);

// After a command that changes which speech model dictation would use
// (the hot-key on, a Whisper model installed, imported or chosen,
// dictation's engine chosen): the armed hot-key's model loads ahead of the
// first dictation (dictation::preload_dictation_speech_model). Nothing when
// the program wires no dictation.
void preload_dictation_speech_model(Call& call);

}  // namespace ql::commands::bodies
