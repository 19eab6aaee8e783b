#pragma once
// The snippet cleaner's commands: the clean-up of a dictated text, its
// warm-up, and the cleaner's backend, model and instruction settings.

#include <optional>
#include <string>

#include "commands/command.hpp"

namespace ql::commands::bodies {

Task<Result<std::string>> cleanup_dictation_text(Call& call);
// Replies null at once; the warm-up runs on in the background.
Task<void> prewarm_snippet_cleaner(Call& call);

Task<Result<std::string>> get_snippet_cleaner_backend(Call& call);
Task<Result<void>> set_snippet_cleaner_backend(Call& call);
Task<Result<bool>> is_snippet_cleaner_backend_explicit(Call& call);
Task<Result<std::optional<std::string>>> get_snippet_cleaner_model(Call& call);
Task<Result<void>> set_snippet_cleaner_model(Call& call);
Task<Result<std::string>> get_snippet_cleaner_instructions(Call& call);
Task<Result<void>> set_snippet_cleaner_instructions(Call& call);

}  // namespace ql::commands::bodies
