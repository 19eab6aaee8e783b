#include "providers/llama3_text.hpp"

#include <array>
#include <utility>

#include "core/text.hpp"

namespace ql::providers {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size()) {
    out.append(text, at, hit - at);
    out.append(to);
  }
  out.append(text, at, std::string::npos);
  text = std::move(out);
}

}  // namespace

std::string llama3_prompt_to_plain_text(std::string_view prompt) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kReplacements{{
      {"<|begin_of_text|>", ""},
      {"<|end_of_text|>", ""},
      {"<|eot_id|>", "\n"},
      {"<|start_header_id|>system<|end_header_id|>", "System:\n"},
      {"<|start_header_id|>user<|end_header_id|>", "User:\n"},
      {"<|start_header_id|>assistant<|end_header_id|>", "Assistant:\n"},
  }};
  std::string text(prompt);
  for (const auto& [from, to] : kReplacements) replace_all(text, from, to);
  return std::string(text::trim_white_space(text));
}

}  // namespace ql::providers
