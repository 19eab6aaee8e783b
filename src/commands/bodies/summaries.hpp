#pragma once
// Bodies of the summary, notes and chat commands of a recording: the
// language-model generations (summaries, title, enhanced notes, action
// items, the automatic summary), the default summary type, the notes,
// enhanced-notes and summary files, and the chat history. Streamed
// generations take an optional "requestId" that tags their token events.

#include <string>
#include <vector>

#include "commands/command.hpp"
#include "core/runtime.hpp"
#include "summaries/chat_history_file.hpp"

namespace ql::commands::bodies {

Task<Result<void>> auto_summarize_recording(Call& call);
Task<Result<std::string>> summarize_transcript(Call& call);
Task<Result<std::string>> progressive_summarize(Call& call);
Task<Result<std::string>> generate_recording_title(Call& call);
Task<Result<void>> enhance_notes(Call& call);
Task<Result<std::string>> extract_action_items(Call& call);

Task<Result<std::string>> get_default_summary_type(Call& call);
Task<Result<void>> set_default_summary_type(Call& call);

Task<Result<void>> save_recording_notes_file(Call& call);
Task<Result<std::string>> load_recording_notes_file(Call& call);
Task<Result<void>> save_recording_enhanced_notes_file(Call& call);
Task<Result<std::string>> load_recording_enhanced_notes_file(Call& call);
Task<Result<void>> save_recording_summary_file(Call& call);
Task<Result<std::string>> load_recording_summary_file(Call& call);
Task<Result<std::vector<std::string>>> list_recording_summary_artifact_types(Call& call);
Task<Result<std::string>> load_recording_summary_artifact_file(Call& call);

Task<Result<summaries::ChatHistory>> load_chat_history(Call& call);
Task<Result<void>> save_chat_history(Call& call);
Task<Result<void>> append_chat_message(Call& call);

}  // namespace ql::commands::bodies
