#pragma once
// The local model's own chat format. The program builds every prompt in the
// Llama-3 chat template; a model trained on another template (TinyLlama's
// Zephyr turns, Mistral's [INST] blocks, Qwen's ChatML, Gemma's, Phi-3's)
// has none of Llama-3's header tokens in its vocabulary and reads them as
// noise. So before a run the prompt's turns are written again in the
// model's format: the one its GGUF file's "tokenizer.chat_template" names,
// else the one of its catalogue family (its file name), else the prompt is
// left as it is. The run's context is also kept within what the model was
// trained for. Pure functions; safe from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::llm {

enum class ChatFamily { Llama3, ChatMl, Zephyr, Mistral, Gemma, Phi3 };

// "llama3", "chatml", "zephyr", "mistral", "gemma", "phi3".
std::string_view chat_family_name(ChatFamily family);

// The family a GGUF chat template writes, told by the markers it emits;
// none for a template this program does not know.
std::optional<ChatFamily> chat_family_of_template(std::string_view chat_template);
// The family of a catalogue model, by its file name ("tinyllama-…",
// "Mistral-…", "Qwen2.5-…", "Phi-3…", "Llama-3…", "gemma-…", any case).
std::optional<ChatFamily> chat_family_of_file_name(std::string_view file_name);

struct ChatTurn {
  std::string role;  // "system", "user", "assistant"
  std::string content;
  bool operator==(const ChatTurn&) const = default;
};
// The turns of a prompt in the Llama-3 template (the last, empty assistant
// turn where the answer begins left out); none when the prompt is not in
// that template.
std::optional<std::vector<ChatTurn>> llama3_turns(std::string_view prompt);

// The prompt in `family`'s format, ending where the model's answer begins.
// A prompt that is not in the Llama-3 template is one user turn. Llama3
// returns a templated prompt unchanged. The begin-of-text token is left to
// the runner, which adds the model's own.
std::string format_chat_prompt(ChatFamily family, std::string_view prompt);

// What a model file tells the run: its format and its trained context.
struct LocalModelChat {
  std::optional<ChatFamily> family;
  std::optional<std::uint32_t> trained_context;
};
// From the file's GGUF header, then its catalogue entry (file name and
// context length); a file that cannot be read gives what its name says.
LocalModelChat local_model_chat(const std::filesystem::path& model);

}  // namespace ql::llm
