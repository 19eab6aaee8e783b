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
// the bytes follow from it (the text's bytes a token, the prompt's own
// instructions and the chat template's markers beside the text, room for
// the answer); elsewhere the usual 30000 bytes.
struct SectionBudget {
  std::size_t single_bytes = 0;     // a transcript summarised in one prompt
  std::size_t section_bytes = 0;    // transcript bytes of one section's prompt
  std::size_t synthesis_bytes = 0;  // summaries one synthesis prompt holds
  std::uint32_t section_tokens = 0; // each section's answer, and each round's
  // The local model's context in tokens, which every prompt with its answer
  // stays within when a PromptMeter counts them; 0 for another backend.
  std::uint32_t context = 0;
};

// What a prompt takes of a local model's context: the tokens its runner
// reads of it, as the model's own tokenizer counts them (in the model's
// chat format). None when they cannot be counted (the vocabulary cannot be
// read): the sizes then come from the estimate of prompt_bytes_per_token.
class PromptMeter {
 public:
  virtual ~PromptMeter() = default;
  virtual Task<std::optional<std::size_t>> tokens(std::string prompt) = 0;
};

// The tokens of each kind of prompt without its text, the chat
// template's markers included: the one prompt of a short transcript, a
// section's prompt, and the last prompt over the sections' summaries.
struct PromptFrames {
  std::size_t single = 0;
  std::size_t section = 0;
  std::size_t last = 0;
};
// The frames' tokens as the budget estimates them, from their bytes: 3
// bytes a token of their English, and 64 tokens of a chat template.
PromptFrames estimated_frames(std::size_t single_bytes, std::size_t section_bytes, std::size_t last_bytes);

// The budget for a summary whose last answer takes `final_tokens`, with
// sections of at most `section_cap` bytes, text of `bytes_per_token` and
// prompts whose frames take `frames`. `local_context`: the trained context
// of the local model the summary runs on, none for any other backend
// (whose context holds far more). Each size is at least 512 bytes.
SectionBudget section_budget(std::optional<std::uint32_t> local_context, std::size_t section_cap,
                             std::uint32_t final_tokens, const PromptFrames& frames, double bytes_per_token = 3);

// How a summary's prompts are made of a transcript's text.
struct SectionPrompts {
  // The one prompt of a transcript that fits it whole.
  std::function<std::string(std::string_view text)> whole;
  // The prompt of one section.
  std::function<std::string(std::string_view text)> section;
  // The last prompt over the sections' summaries, without them.
  std::string last_frame;
};

// A transcript's road to its summary: one prompt of it whole, or its
// sections, and the budget their summaries are combined by.
struct SectionPlan {
  bool whole = false;
  std::vector<std::string> chunks;
  SectionBudget budget;
};

// Plans the summary of `transcript` (see section_budget for the other
// arguments). With `meter` on a local model, the sizes come from the
// counts of the model's tokenizer: the frames' tokens, the transcript's
// bytes a token, and then every section's prompt, counted, stays within
// the context beside its answer (a section that does not is split
// again), and the whole transcript takes one prompt when its count fits.
// Without a count (no meter, another backend, a vocabulary that cannot be
// read), the sizes come from prompt_bytes_per_token's estimate.
Task<SectionPlan> plan_sections(PromptMeter* meter, std::optional<std::uint32_t> local_context,
                                std::size_t section_cap, std::uint32_t final_tokens, const SectionPrompts& prompts,
                                const std::string& transcript);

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
// With `meter` and a budget's context, the prompts that combine are
// counted, not estimated: the last one is asked when its count fits beside
// its answer, the groups are packed by their summaries' counts, and a
// group whose prompt does not fit is split. The calls go one after
// another. Errors: the model's first error, at once.
Task<Result<std::string>> summarize_in_sections(SummaryModel& model, const std::vector<std::string>& chunks,
                                                const SectionBudget& budget, const FinalPrompt& final_prompt,
                                                std::uint32_t final_tokens, PromptMeter* meter = nullptr);

}  // namespace ql::summaries
