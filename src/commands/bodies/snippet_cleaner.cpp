/*
 * Exposes the dictation text cleaner and its settings: running it, warming it up, and reading or
 * changing its backend, model and instructions. Some settings are read straight from the app's
 * settings, while the model's getter and the backend's setter go through LlmServices and are
 * awaited.
 */
#include "commands/bodies/snippet_cleaner.hpp"

#include "commands/services.hpp"
#include "core/text.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/snippet_cleaner.hpp"
#include "dictation/snippet_cleaner_prewarm.hpp"
#include "llm/snippet_cleaner_settings.hpp"

namespace ql::commands::bodies {

Task<Result<std::string>> cleanup_dictation_text(Call& call) {
  auto dictation = services<dictation::DictationServices>(call);
  // Only the text is required; an absent app, profile or instruction is passed on as an empty
  // optional.
  co_return co_await dictation::clean_dictation_text(
      *dictation, call.get<std::string>("text"), call.get_optional<std::string>("targetApp"),
      call.get_optional<std::string>("profile"), call.get_optional<std::string>("extraInstructions"));
}

// Starts the warm-up and drops what the start returns, so the caller learns nothing of its
// outcome.
Task<void> prewarm_snippet_cleaner(Call& call) {
  (void)dictation::start_snippet_cleaner_prewarm(*services<dictation::DictationServices>(call));
  co_return;
}

Task<Result<std::string>> get_snippet_cleaner_backend(Call& call) {
  co_return llm::read_snippet_cleaner_backend(call.app().settings);
}

Task<Result<void>> set_snippet_cleaner_backend(Call& call) {
  auto llm = services<llm::LlmServices>(call);
  co_return co_await llm::set_snippet_cleaner_backend(*llm, call.get<std::string>("backend"));
}

Task<Result<bool>> is_snippet_cleaner_backend_explicit(Call& call) {
  co_return llm::is_snippet_cleaner_backend_explicit(call.app().settings);
}

// The model and the instructions are texts a caller stored unchecked: any
// bytes that are not UTF-8 are replaced, so the reply is always JSON.
Task<Result<std::optional<std::string>>> get_snippet_cleaner_model(Call& call) {
  auto llm = services<llm::LlmServices>(call);
  auto model = QL_CO_TRY(co_await llm::read_snippet_cleaner_model(*llm));
  // Only a present model is converted, so null stays null. A stray byte FF, for example, becomes
  // U+FFFD.
  if (model) model = text::utf8_lossy(*model);
  co_return model;
}

// An absent model reaches the setter as an empty optional, distinct from an empty text.
Task<Result<void>> set_snippet_cleaner_model(Call& call) {
  co_return llm::set_snippet_cleaner_model(call.app().settings, call.get_optional<std::string>("model"));
}

Task<Result<std::string>> get_snippet_cleaner_instructions(Call& call) {
  // A read error returns from inside the macro, so only actual text reaches the conversion.
  co_return text::utf8_lossy(QL_CO_TRY(llm::get_snippet_cleaner_instructions(call.app().settings)));
}

Task<Result<void>> set_snippet_cleaner_instructions(Call& call) {
  // The instructions are passed on unconverted; bytes that are not UTF-8 are replaced on reading,
  // not here.
  co_return llm::set_snippet_cleaner_instructions(call.app().settings, call.get_optional<std::string>("instructions"));
}

}  // namespace ql::commands::bodies
