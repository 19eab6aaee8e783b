#pragma once
// What the dictation clean-up tells a language model: the fidelity rules,
// the tone profiles the front end's "profile" names, the Llama-3
// chat-template prompt (the local runner gets it as it is; Ollama and the
// chat services get its plain-text form), the chat services' system prompt,
// and the instruction text of the Quillory cloud's text transform. Pure
// text functions: no state, no failure, safe from any thread.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ql::dictation {

// Twelve lines joined by line feeds, 1189 bytes. The backslashes before the
// quotes of the "new line" rule are part of the text.
extern const std::string_view kDictationCleanupRules;
// "You are a deterministic real-time dictation cleanup engine.", a line
// feed and the rules: the system message of the OpenAI, Anthropic and Groq
// requests.
std::string cleaner_system_prompt();
// The one-line base of the transform instructions, 866 bytes.
extern const std::string_view kTransformCleanupBase;

// A tone profile: its line in the chat-template prompt and its style line
// in the transform instructions. Named exactly (case-sensitive): "default",
// "casual", "professional", "concise", "code", "docs", "email", "slack".
struct CleanupProfile {
  std::string_view name;
  std::string_view tone_line;
  std::string_view style_line;
};
// The profile named `name` exactly; none for any other text.
const CleanupProfile* find_cleanup_profile(std::string_view name);

// The labels the prompts put before their parts ("Raw transcript:",
// "Target app:", "Style:", ...), as the prompts write them: a reply that
// repeats one is the model echoing its prompt, not a clean-up.
std::span<const std::string_view> cleanup_prompt_labels();

// The text's words joined by single spaces, cut to its first `max_chars`
// characters (Unicode scalar values).
std::string compact_and_truncate(std::string_view text, std::size_t max_chars);

// The Llama-3 chat-template prompt: the rules as the system turn; the
// target application (or "(unknown)"), the tone ("Style: " and the
// profile's tone line, or the profile text itself when it names none; the
// "default" line without a profile), the instructions and the transcript's
// last 12000 bytes as the user turn.
std::string dictation_context_prompt(std::string_view transcript, const std::optional<std::string>& target_app,
                                     const std::optional<std::string>& profile,
                                     const std::optional<std::string>& instructions);

// The transform's instructions: the base line, the target application (cut
// to 160 characters), the style (the profile trimmed; cut to 800), the
// guard line and the additional rules (cut to 4000), the whole cut to 4000
// characters; none when blank.
std::optional<std::string> build_cleanup_instructions(const std::optional<std::string>& target_app,
                                                      const std::optional<std::string>& profile,
                                                      const std::optional<std::string>& instructions);

}  // namespace ql::dictation
