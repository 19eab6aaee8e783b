#pragma once
// The fixed prompts the summary, action-item and catch-up features send to a
// language model, in the Llama-3 chat-template form, and their conversion to
// plain text ("System:", "User:", "Assistant:") for the backends that do not
// understand that form. Pure functions: no state, no failure, safe from any
// thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "providers/llama3_text.hpp"

namespace ql::llm {

// The Llama-3 frame around a system text and a user text; it ends with the
// assistant header and two line feeds, where the answer begins.
std::string llama3_frame(std::string_view system, std::string_view user);

// The instruction of a summary style: the built-in text of "bullets",
// "detailed" or "paragraph" (compared exactly, before trimming); any other
// text trimmed of white space; the bullets instruction when absent or blank.
// A summary template's instruction text reaches the prompt this way.
std::string summary_style_instruction(const std::optional<std::string>& style);

// The summary prompt over the transcript's last 30000 bytes.
std::string summary_prompt(std::string_view transcript, const std::optional<std::string>& style);
// The action-items prompt over the transcript's last 30000 bytes.
std::string action_items_prompt(std::string_view transcript);
// The catch-up prompt for the last `minutes` minutes; the transcript goes in
// as it is (the caller passes only the recent text).
std::string catch_up_prompt(std::uint32_t minutes, std::string_view transcript);

// The plain-text form of a Llama-3 prompt; it lives with the provider
// clients, which send it as their one user message.
using providers::llama3_prompt_to_plain_text;

}  // namespace ql::llm
