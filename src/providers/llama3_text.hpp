#pragma once
// Prompts written in the Llama-3 chat template, turned into plain text
// ("System:", "User:", "Assistant:") for the models that do not speak that
// template: the outside providers' chat endpoints and the other backends
// that take one plain message. A pure function: no state, no failure, safe
// from any thread.

#include <string>
#include <string_view>

namespace ql::providers {

// Removes the begin and end-of-text markers, turns each end-of-turn marker
// into a line feed and the system, user and assistant headers into
// "System:\n", "User:\n" and "Assistant:\n" (in that order, every
// occurrence), then trims white space. Other markers and other roles stay as
// they are.
std::string llama3_prompt_to_plain_text(std::string_view prompt);

}  // namespace ql::providers
