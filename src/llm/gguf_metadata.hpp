#pragma once
// What the program needs to know of a local model file before it runs it:
// the architecture, the context the model was trained for and the chat
// template it was made with, read from the GGUF header's key-value section
// (the tensors are never read). Everything read is bounded by the file's
// own size and by fixed caps, so a damaged or hostile file gives an error,
// never a huge allocation. A pure function of the file; safe from any
// thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace ql::llm {

struct GgufChatInfo {
  std::optional<std::string> architecture;    // "general.architecture"
  std::optional<std::uint32_t> context_length;  // "<architecture>.context_length"
  std::optional<std::string> chat_template;   // "tokenizer.chat_template"
  bool operator==(const GgufChatInfo&) const = default;
};

// Errors: the file cannot be opened, is not GGUF version 2 or 3, or its
// key-value section is cut short or out of its bounds.
Result<GgufChatInfo> read_gguf_chat_info(const std::filesystem::path& path);

}  // namespace ql::llm
