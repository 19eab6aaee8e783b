/*
 * Recasts a prompt written with Llama 3 headers into the markup another model family expects, and
 * finds out which family a model file belongs to. The family comes from the file's own chat
 * template first, then from its name. Formatting splits the prompt into turns and writes them out
 * again, ending where the model's answer should begin. A prompt that doesn't split is treated as a
 * single user turn.
 */
#include "llm/chat_format.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "llm/gguf_file.hpp"
#include "llm/local_models.hpp"

namespace ql::llm {
namespace {

constexpr std::string_view kBegin = "<|begin_of_text|>";
constexpr std::string_view kHeadOpen = "<|start_header_id|>";
// The two newlines belong to the mark, so a header followed by just one does not parse, and turn
// content starts right after them.
constexpr std::string_view kHeadClose = "<|end_header_id|>\n\n";
constexpr std::string_view kTurnEnd = "<|eot_id|>";

std::string lower(std::string_view text) {
  std::string out(text);
  // Taking unsigned char matters: std::tolower is undefined for the negative values a plain char
  // may hold for non-ASCII bytes.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool has(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

// Folds the system turn into the first user turn, for formats without a
// system role.
std::vector<ChatTurn> without_system(std::vector<ChatTurn> turns) {
  // Holds system text until the next user turn, then is cleared so the text is added once. System
  // "A", system "B", user "C" become one user turn "A\n\nB\n\nC".
  std::string system;
  std::vector<ChatTurn> out;
  for (auto& t : turns) {
    if (t.role == "system") {
      system += (system.empty() ? "" : "\n\n") + t.content;
      continue;
    }
    if (t.role == "user" && !system.empty()) {
      t.content = system + "\n\n" + t.content;
      system.clear();
    }
    out.push_back(std::move(t));
  }
  // System text with no user turn after it would otherwise be lost, so it becomes a user turn at
  // the very front.
  if (!system.empty()) out.insert(out.begin(), ChatTurn{"user", std::move(system)});
  return out;
}

}  // namespace

std::string_view chat_family_name(ChatFamily family) {
  switch (family) {
    case ChatFamily::Llama3: return "llama3";
    case ChatFamily::ChatMl: return "chatml";
    case ChatFamily::Zephyr: return "zephyr";
    case ChatFamily::Mistral: return "mistral";
    case ChatFamily::Gemma: return "gemma";
    case ChatFamily::Phi3: return "phi3";
  }
  return "llama3";
}

std::optional<ChatFamily> chat_family_of_template(std::string_view t) {
  if (has(t, "<|start_header_id|>")) return ChatFamily::Llama3;
  if (has(t, "<|im_start|>")) return ChatFamily::ChatMl;
  if (has(t, "<start_of_turn>")) return ChatFamily::Gemma;
  // Must come before the Zephyr test: both families use "<|user|>", and only "<|end|>" tells them
  // apart here.
  if (has(t, "<|user|>") && has(t, "<|end|>")) return ChatFamily::Phi3;
  if (has(t, "<|user|>")) return ChatFamily::Zephyr;
  if (has(t, "[INST]")) return ChatFamily::Mistral;
  return std::nullopt;
}

std::optional<ChatFamily> chat_family_of_file_name(std::string_view file_name) {
  const std::string name = lower(file_name);
  // Only the start of the name counts, so "tinyllama" is not mistaken for a Llama 3 name, and a
  // name with something in front of "qwen" gives no family.
  if (name.starts_with("tinyllama")) return ChatFamily::Zephyr;
  if (name.starts_with("mistral")) return ChatFamily::Mistral;
  if (name.starts_with("qwen")) return ChatFamily::ChatMl;
  if (name.starts_with("phi-3")) return ChatFamily::Phi3;
  if (name.starts_with("gemma")) return ChatFamily::Gemma;
  if (name.starts_with("llama-3") || name.starts_with("meta-llama-3")) return ChatFamily::Llama3;
  return std::nullopt;
}

std::optional<std::vector<ChatTurn>> llama3_turns(std::string_view prompt) {
  if (prompt.starts_with(kBegin)) prompt.remove_prefix(kBegin.size());
  // Makes an empty prompt, or a lone begin mark, give nullopt; the loop alone would return an
  // empty list of turns.
  if (!prompt.starts_with(kHeadOpen)) return std::nullopt;
  std::vector<ChatTurn> turns;
  while (!prompt.empty()) {
    if (!prompt.starts_with(kHeadOpen)) return std::nullopt;
    prompt.remove_prefix(kHeadOpen.size());
    const auto head_end = prompt.find(kHeadClose);
    if (head_end == std::string_view::npos) return std::nullopt;
    ChatTurn turn{std::string(prompt.substr(0, head_end)), {}};
    prompt.remove_prefix(head_end + kHeadClose.size());
    const auto end = prompt.find(kTurnEnd);
    if (end == std::string_view::npos) {
      // The open turn the answer goes in: only the assistant's, only last.
      if (turn.role != "assistant" || !prompt.empty()) return std::nullopt;
      // The open turn is not added to the list, since each format writes its own opening for the
      // answer. A closed user turn "Hi" followed by an open assistant header gives one turn.
      break;
    }
    turn.content = std::string(prompt.substr(0, end));
    prompt.remove_prefix(end + kTurnEnd.size());
    turns.push_back(std::move(turn));
  }
  return turns;
}

std::string format_chat_prompt(ChatFamily family, std::string_view prompt) {
  auto parsed = llama3_turns(prompt);
  // A prompt already in Llama 3 form passes through unchanged, begin mark included. The Llama3
  // case below therefore handles just the plain text that became a single user turn.
  if (family == ChatFamily::Llama3 && parsed) return std::string(prompt);
  std::vector<ChatTurn> turns = parsed ? std::move(*parsed) : std::vector<ChatTurn>{{"user", std::string(prompt)}};
  std::string out;
  switch (family) {
    case ChatFamily::Llama3:
      for (const auto& t : turns)
        out += std::string(kHeadOpen) + t.role + std::string(kHeadClose) + t.content + std::string(kTurnEnd);
      out += std::string(kHeadOpen) + "assistant" + std::string(kHeadClose);
      break;
    case ChatFamily::ChatMl:
      for (const auto& t : turns) out += "<|im_start|>" + t.role + "\n" + t.content + "<|im_end|>\n";
      out += "<|im_start|>assistant\n";
      break;
    case ChatFamily::Zephyr:
      for (const auto& t : turns) out += "<|" + t.role + "|>\n" + t.content + "</s>\n";
      out += "<|assistant|>\n";
      break;
    case ChatFamily::Phi3:
      for (const auto& t : turns) out += "<|" + t.role + "|>\n" + t.content + "<|end|>\n";
      out += "<|assistant|>\n";
      break;
    case ChatFamily::Mistral:
      // Any turn that isn't the user's is written as a finished answer. No opening follows the
      // loop, because the answer comes straight after "[/INST]": system "Be brief" and user "Hi"
      // give "[INST] Be brief\n\nHi [/INST]".
      for (const auto& t : without_system(std::move(turns))) {
        if (t.role == "user")
          out += "[INST] " + t.content + " [/INST]";
        else
          out += t.content + "</s>";
      }
      break;
    case ChatFamily::Gemma:
      for (const auto& t : without_system(std::move(turns)))
        out += "<start_of_turn>" + std::string(t.role == "assistant" ? "model" : "user") + "\n" + t.content +
               "<end_of_turn>\n";
      out += "<start_of_turn>model\n";
      break;
  }
  return out;
}

LocalModelChat local_model_chat(const std::filesystem::path& model) {
  LocalModelChat chat;
  // If the file can't be read, or its template matches no family, the fields stay unset and the
  // lookups below fill them where they can.
  if (auto info = read_gguf_chat_info(model)) {
    if (info->chat_template) chat.family = chat_family_of_template(*info->chat_template);
    chat.trained_context = info->context_length;
  }
  const std::string file_name = model.filename().string();
  if (!chat.family) chat.family = chat_family_of_file_name(file_name);
  // The catalogue is used only when the file gave no length, and its names must match exactly,
  // case included. An entry with length 0 is skipped, so the field stays unset. Capping before the
  // cast matters: 4294967296 would otherwise wrap to 0.
  if (!chat.trained_context) {
    for (const auto& entry : list_llm_model_catalog())
      if (entry.file_name == file_name && entry.context_length > 0)
        chat.trained_context = static_cast<std::uint32_t>(std::min<std::uint64_t>(entry.context_length, UINT32_MAX));
  }
  return chat;
}

}  // namespace ql::llm
