#pragma once
// The front end's commands of the language-model and transcription
// settings: the automatic title and summary switches, the transcription
// language and the final transcript pass, and the answers about Apple's
// on-device engines (never available here).

#include "commands/command.hpp"
#include "core/nlohmann.hpp"
#include "llm/apple_intelligence.hpp"

namespace ql::commands::bodies {

Result<void> set_auto_summarize_enabled(Call& call);
Result<bool> is_auto_summarize_enabled(Call& call);
Result<void> set_auto_generate_titles_enabled(Call& call);
Result<bool> is_auto_generate_titles_enabled(Call& call);

Result<void> set_final_transcript_pass_enabled(Call& call);
Result<bool> get_final_transcript_pass_enabled(Call& call);
// Stores the normalised code, or null for automatic detection; refuses a
// code whisper.cpp's language table does not know.
Result<void> set_transcription_language(Call& call);
// The stored text unchanged, or null.
Result<std::optional<std::string>> get_transcription_language(Call& call);

llm::AppleIntelligenceAvailability check_apple_intelligence_availability(Call& call);
std::string check_macos_speech_permission(Call& call);
std::string request_macos_speech_permission(Call& call);

}  // namespace ql::commands::bodies
