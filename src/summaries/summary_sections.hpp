#pragma once
// A transcript too long for one prompt, summarised in sections: each
// section's summary, then one synthesis of them all, in further rounds
// while they do not fit one prompt together. Every prompt stays within
// what the summarisation backend reads, so no part of the meeting is left
// out of the summary and no prompt needs cutting on its way to the model.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "summaries/summary_model.hpp"

namespace ql::summaries {

// What one prompt may hold. On a local model of a known trained context
// the bytes follow from it (at most 3 bytes a token, the prompt's own
// instructions and the chat template's markers beside the text, room for
// the answer); elsewhere the usual 30000 bytes.
struct SectionBudget {
  std::size_t single_bytes = 0;     // a transcript summarised in one prompt
  std::size_t section_bytes = 0;    // transcript bytes of one section's prompt
  std::size_t synthesis_bytes = 0;  // summaries one synthesis prompt holds
  std::uint32_t section_tokens = 0; // each section's answer, and each round's
};

// The bytes of each kind of prompt without its text: the one prompt of a
// short transcript, a section's prompt, and the last prompt over the
// sections' summaries.
struct PromptFrames {
  std::size_t single = 0;
  std::size_t section = 0;
  std::size_t last = 0;
};

// The budget for a summary whose last answer takes `final_tokens`, with
// sections of at most `section_cap` bytes. `local_context`: the trained
// context of the local model the summary runs on, none for any other
// backend (whose context holds far more). Each size is at least 512 bytes.
SectionBudget section_budget(std::optional<std::uint32_t> local_context, std::size_t section_cap,
                             std::uint32_t final_tokens, const PromptFrames& frames, double bytes_per_token = 3);

// The bytes of `text` a token of a local model's prompt holds at least, as
// the budget above counts them: 3 for English words (a Llama-family
// tokenizer gives about 4), less where the text holds what such tokenizers
// split finer: a token for each digit and for each byte outside ASCII (a
// Chinese character is 3 bytes and 1 to 3 tokens, a Cyrillic letter 2 bytes
// and often a token). Between 1 and 3; 3 for an empty text.
double prompt_bytes_per_token(std::string_view text);

// The synthesis prompt over `sections` (plain text, each as the model gave
// it, joined by "\n\n---\n\n").
std::string synthesis_prompt(const std::vector<std::string>& sections);
// The bytes `sections` take in a synthesis prompt.
std::size_t joined_sections_bytes(const std::vector<std::string>& sections);

// The prompt of the last call, given the section summaries that fit it
// together.
using FinalPrompt = std::function<std::string(const std::vector<std::string>& sections)>;

// Summarises each of `chunks` (logged "Auto-summarize: Processing chunk
// i/n"), then combines the summaries: when they fit one synthesis prompt,
// `final_prompt` of them with `final_tokens`; otherwise neighbouring ones
// are synthesised in groups that fit (answers of section_tokens), round
// after round, until they do. A summary longer than half a synthesis
// prompt is cut at its end, with a warning, so that every round combines.
// The calls go one after another. Errors: the model's first error, at once.
Task<Result<std::string>> summarize_in_sections(SummaryModel& model, const std::vector<std::string>& chunks,
                                                const SectionBudget& budget, const FinalPrompt& final_prompt,
                                                std::uint32_t final_tokens);

}  // namespace ql::summaries
