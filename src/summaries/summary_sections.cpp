#define QL_LOG_TARGET "quillory_recorder_lib::summaries::llm"
#include "summaries/summary_sections.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/logger.hpp"
#include "core/text.hpp"
#include "llm/prompts.hpp"
#include "llm/text_shaping.hpp"
#include "summaries/on_demand.hpp"

namespace ql::summaries {
namespace {

constexpr std::size_t kUsualPromptBytes = 30000;
constexpr std::uint32_t kUsualSectionTokens = 512;
constexpr std::string_view kSeparator = "\n\n---\n\n";
// What a token of prompt text takes at least (English takes about 4), and
// the tokens a model's chat template adds around a prompt.
constexpr std::size_t kBytesPerToken = 3;
constexpr std::size_t kTemplateTokens = 64;
constexpr std::int64_t kLeastBytes = 512;
// What a counted text may take a token for at most (whole words of a large
// vocabulary are 4 to 8 bytes); a text measured at more is sized at this.
constexpr double kMostBytesPerToken = 8;
// Below what a count says fits, a cut is made: a text cut at a space or a
// line end takes a few tokens more or less than its share of the whole.
constexpr double kCountedShare = 0.9;

// Neighbouring summaries packed, in order, into groups whose joined bytes
// stay within `limit`.
std::vector<std::vector<std::string>> pack(std::vector<std::string> sections, std::size_t limit) {
  std::vector<std::vector<std::string>> groups;
  std::size_t bytes = 0;
  for (auto& section : sections) {
    if (groups.empty() || bytes + kSeparator.size() + section.size() > limit) {
      groups.emplace_back();
      bytes = 0;
    }
    bytes += (groups.back().empty() ? 0 : kSeparator.size()) + section.size();
    groups.back().push_back(std::move(section));
  }
  return groups;
}

}  // namespace

double prompt_bytes_per_token(std::string_view text) {
  std::size_t words = 0, fine = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || (byte >= '0' && byte <= '9'))
      ++fine;
    else
      ++words;
  }
  const double tokens = static_cast<double>(words) / kBytesPerToken + static_cast<double>(fine);
  if (tokens <= 0) return kBytesPerToken;
  return std::clamp(static_cast<double>(text.size()) / tokens, 1.0, static_cast<double>(kBytesPerToken));
}

PromptFrames estimated_frames(std::size_t single_bytes, std::size_t section_bytes, std::size_t last_bytes) {
  const auto tokens = [](std::size_t bytes) { return bytes / kBytesPerToken + kTemplateTokens; };
  return {tokens(single_bytes), tokens(section_bytes), tokens(last_bytes)};
}

SectionBudget section_budget(std::optional<std::uint32_t> local_context, std::size_t section_cap,
                             std::uint32_t final_tokens, const PromptFrames& frames, double bytes_per_token) {
  bytes_per_token = std::clamp(bytes_per_token, 1.0, kMostBytesPerToken);
  if (!local_context) {
    const std::size_t section = std::min(section_cap, kUsualPromptBytes);
    return {section, section, kUsualPromptBytes, kUsualSectionTokens};
  }
  // The text a prompt whose frame takes `frame` tokens holds beside an
  // answer of `tokens`.
  const auto room = [context = static_cast<std::int64_t>(*local_context), bytes_per_token](std::uint32_t tokens,
                                                                                          std::size_t frame) {
    const auto bytes = static_cast<std::int64_t>(
        static_cast<double>(context - static_cast<std::int64_t>(tokens) - static_cast<std::int64_t>(frame)) *
        bytes_per_token);
    return static_cast<std::size_t>(std::clamp<std::int64_t>(bytes, kLeastBytes, kUsualPromptBytes));
  };
  SectionBudget budget;
  budget.context = *local_context;
  budget.single_bytes = std::min(section_cap, room(final_tokens, frames.single));
  budget.synthesis_bytes = room(final_tokens, frames.last);
  // Answers of about a tenth of a synthesis prompt (a token of an answer is
  // 3 to 5 bytes), so that several sections combine in each round.
  budget.section_tokens =
      static_cast<std::uint32_t>(std::clamp<std::size_t>(budget.synthesis_bytes / 10, 64, kUsualSectionTokens));
  budget.section_bytes = std::min(section_cap, room(budget.section_tokens, frames.section));
  return budget;
}

std::size_t joined_sections_bytes(const std::vector<std::string>& sections) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < sections.size(); ++i) bytes += (i > 0 ? kSeparator.size() : 0) + sections[i].size();
  return bytes;
}

std::string synthesis_prompt(const std::vector<std::string>& sections) {
  std::string joined;
  joined.reserve(joined_sections_bytes(sections));
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (i > 0) joined += kSeparator;
    joined += sections[i];
  }
  return fmt::format(
      "You are synthesizing multiple section summaries into one coherent summary.\n\nSection summaries:\n{}\n\n"
      "Create a unified, well-organized summary that combines all the key points without redundancy. Use clear "
      "sections and bullet points.",
      joined);
}

namespace {

bool fits(std::size_t prompt_tokens, std::uint32_t answer_tokens, std::uint32_t context) {
  return prompt_tokens + answer_tokens <= context;
}

// `text` cut to about `share` of its bytes, at a character boundary.
std::string cut_to_share(const std::string& text, double share) {
  const auto bytes = static_cast<std::size_t>(static_cast<double>(text.size()) * std::clamp(share, 0.0, 1.0));
  return std::string(text::cut_at_char_boundary(text, std::max<std::size_t>(bytes, 1)));
}

// The sizes of plan_sections from the counts of the model's tokenizer;
// none when a count fails (the estimate then plans).
Task<std::optional<SectionPlan>> plan_counted(PromptMeter& meter, std::uint32_t context, std::size_t section_cap,
                                              std::uint32_t final_tokens, const SectionPrompts& prompts,
                                              const std::string& transcript) {
  const std::string whole_frame = prompts.whole("");
  const auto whole_frame_tokens = co_await meter.tokens(whole_frame);
  if (!whole_frame_tokens) co_return std::nullopt;
  const auto section_frame_tokens = co_await meter.tokens(prompts.section(""));
  if (!section_frame_tokens) co_return std::nullopt;
  const auto last_frame_tokens = co_await meter.tokens(prompts.last_frame);
  if (!last_frame_tokens) co_return std::nullopt;
  const std::string whole = prompts.whole(transcript);
  const auto whole_tokens = co_await meter.tokens(whole);
  if (!whole_tokens) co_return std::nullopt;

  // The transcript's bytes a token, as its share of the whole prompt (the
  // prompt holds at most the transcript's tail) counts them.
  const std::size_t text_bytes = whole.size() - std::min(whole.size(), whole_frame.size());
  const std::size_t text_tokens = *whole_tokens - std::min(*whole_tokens, *whole_frame_tokens);
  const double bytes_per_token =
      text_tokens > 0 ? static_cast<double>(text_bytes) / static_cast<double>(text_tokens) : kBytesPerToken;
  SectionPlan plan;
  plan.budget = section_budget(context, section_cap, final_tokens,
                               {*whole_frame_tokens, *section_frame_tokens, *last_frame_tokens}, bytes_per_token);
  if (transcript.size() <= section_cap && fits(*whole_tokens, final_tokens, context)) {
    plan.whole = true;
    co_return plan;
  }
  QL_INFO("", "Auto-summarize: the transcript takes {} tokens of a {}-token context ({:.1f} bytes a token)",
          text_tokens, context, bytes_per_token);

  // Every section's prompt, counted, holds its answer too: one that does
  // not is split again at its own bytes a token.
  const std::uint32_t answer = plan.budget.section_tokens;
  const std::size_t room = context > answer + *section_frame_tokens ? context - answer - *section_frame_tokens : 1;
  std::vector<std::string> todo = llm::split_transcript_into_chunks(transcript, plan.budget.section_bytes);
  std::reverse(todo.begin(), todo.end());
  while (!todo.empty()) {
    std::string chunk = std::move(todo.back());
    todo.pop_back();
    const auto tokens = co_await meter.tokens(prompts.section(chunk));
    if (!tokens) co_return std::nullopt;
    if (fits(*tokens, answer, context) || chunk.size() <= static_cast<std::size_t>(kLeastBytes)) {
      plan.chunks.push_back(std::move(chunk));
      continue;
    }
    const std::size_t chunk_tokens = std::max<std::size_t>(*tokens - std::min(*tokens, *section_frame_tokens), 1);
    const auto bound = static_cast<std::size_t>(static_cast<double>(chunk.size()) * static_cast<double>(room) /
                                                static_cast<double>(chunk_tokens) * kCountedShare);
    auto pieces = llm::split_transcript_into_chunks(
        chunk, std::clamp<std::size_t>(bound, static_cast<std::size_t>(kLeastBytes), chunk.size() - 1));
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) todo.push_back(std::move(*it));
  }
  co_return plan;
}

// Combines the sections' summaries by their bytes, as the budget sizes
// them.
Task<Result<std::string>> combine_by_bytes(SummaryModel& model, std::vector<std::string> sections,
                                           const SectionBudget& budget, const FinalPrompt& final_prompt,
                                           std::uint32_t final_tokens) {
  // Any two summaries fit one prompt together, so each round at least
  // halves their number.
  const std::size_t cap = budget.synthesis_bytes > 2 * kSeparator.size()
                              ? (budget.synthesis_bytes - kSeparator.size()) / 2
                              : budget.synthesis_bytes;
  for (std::size_t round = 1;; ++round) {
    for (std::size_t i = 0; i < sections.size(); ++i) {
      if (sections[i].size() <= cap) continue;
      const std::size_t whole = sections[i].size();
      sections[i] = std::string(text::cut_at_char_boundary(sections[i], cap));
      QL_WARN("", "Auto-summarize: section summary {} cut from {} to {} bytes to fit the model's context", i + 1,
              whole, sections[i].size());
    }
    if (joined_sections_bytes(sections) <= budget.synthesis_bytes)
      co_return co_await model.complete(final_prompt(sections), final_tokens);
    auto groups = pack(std::move(sections), budget.synthesis_bytes);
    QL_INFO("", "Auto-summarize: combining section summaries, round {}: {} groups", round, groups.size());
    sections.clear();
    for (auto& group : groups) {
      if (group.size() == 1) {
        sections.push_back(std::move(group.front()));
        continue;
      }
      sections.push_back(QL_CO_TRY(co_await model.complete(synthesis_prompt(group), budget.section_tokens)));
    }
  }
}

// The tokens a separator between two summaries takes at most.
constexpr std::size_t kSeparatorTokens = 8;

// Combines the sections' summaries by their counts; none when a count
// fails (the bytes then combine the summaries as they are by then).
Task<std::optional<Result<std::string>>> combine_counted(SummaryModel& model, std::vector<std::string>& sections,
                                                         const SectionBudget& budget, const FinalPrompt& final_prompt,
                                                         std::uint32_t final_tokens, PromptMeter& meter) {
  const std::uint32_t context = budget.context;
  const std::uint32_t answer = budget.section_tokens;
  const auto frame = co_await meter.tokens(synthesis_prompt({}));
  if (!frame) co_return std::nullopt;
  const std::size_t group_room = context > answer + *frame ? context - answer - *frame : 1;
  // A summary longer than this is cut, so that any two combine.
  std::size_t cap = group_room / 2 > kSeparatorTokens ? group_room / 2 - kSeparatorTokens : 1;
  for (std::size_t round = 1;; ++round) {
    const std::string last = final_prompt(sections);
    const auto last_tokens = co_await meter.tokens(last);
    if (!last_tokens) co_return std::nullopt;
    if (fits(*last_tokens, final_tokens, context) || sections.size() == 1)
      co_return co_await model.complete(last, final_tokens);

    std::vector<std::size_t> counts;
    for (std::size_t i = 0; i < sections.size(); ++i) {
      auto tokens = co_await meter.tokens(synthesis_prompt({sections[i]}));
      if (!tokens) co_return std::nullopt;
      std::size_t own = *tokens - std::min(*tokens, *frame);
      while (own > cap && sections[i].size() > 1) {
        const std::size_t whole = sections[i].size();
        sections[i] = cut_to_share(sections[i], static_cast<double>(cap) / static_cast<double>(own) * kCountedShare);
        QL_WARN("", "Auto-summarize: section summary {} cut from {} to {} bytes to fit the model's context", i + 1,
                whole, sections[i].size());
        tokens = co_await meter.tokens(synthesis_prompt({sections[i]}));
        if (!tokens) co_return std::nullopt;
        own = *tokens - std::min(*tokens, *frame);
      }
      counts.push_back(own);
    }
    // Neighbours packed by their counts, then each group's prompt counted:
    // one that does not hold its answer is split in two.
    std::vector<std::vector<std::string>> packed;
    std::size_t used = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
      if (packed.empty() || used + kSeparatorTokens + counts[i] > group_room) {
        packed.emplace_back();
        used = 0;
      }
      used += (packed.back().empty() ? 0 : kSeparatorTokens) + counts[i];
      packed.back().push_back(std::move(sections[i]));
    }
    std::vector<std::vector<std::string>> groups;
    std::reverse(packed.begin(), packed.end());
    while (!packed.empty()) {
      auto group = std::move(packed.back());
      packed.pop_back();
      if (group.size() > 1) {
        const auto tokens = co_await meter.tokens(synthesis_prompt(group));
        if (tokens && !fits(*tokens, answer, context)) {
          const auto half = group.begin() + static_cast<std::ptrdiff_t>(group.size() / 2);
          packed.emplace_back(std::make_move_iterator(half), std::make_move_iterator(group.end()));
          packed.emplace_back(std::make_move_iterator(group.begin()), std::make_move_iterator(half));
          continue;
        }
      }
      groups.push_back(std::move(group));
    }
    QL_INFO("", "Auto-summarize: combining section summaries, round {}: {} groups", round, groups.size());
    const std::size_t before = sections.size();
    sections.clear();
    for (auto& group : groups) {
      if (group.size() == 1) {
        sections.push_back(std::move(group.front()));
        continue;
      }
      auto combined = co_await model.complete(synthesis_prompt(group), answer);
      if (!combined) co_return Result<std::string>(std::unexpected(std::move(combined).error()));
      sections.push_back(std::move(*combined));
    }
    // No two neighbours combined: they are cut shorter for the next round.
    if (sections.size() == before) cap = std::max<std::size_t>(cap / 2, 1);
  }
}

}  // namespace

Task<SectionPlan> plan_sections(PromptMeter* meter, std::optional<std::uint32_t> local_context,
                                std::size_t section_cap, std::uint32_t final_tokens, const SectionPrompts& prompts,
                                const std::string& transcript) {
  if (meter && local_context) {
    if (auto counted = co_await plan_counted(*meter, *local_context, section_cap, final_tokens, prompts, transcript))
      co_return std::move(*counted);
  }
  SectionPlan plan;
  plan.budget = section_budget(
      local_context, section_cap, final_tokens,
      estimated_frames(prompts.whole("").size(), prompts.section("").size(), prompts.last_frame.size()),
      prompt_bytes_per_token(transcript));
  plan.whole = transcript.size() <= plan.budget.single_bytes;
  if (!plan.whole) plan.chunks = llm::split_transcript_into_chunks(transcript, plan.budget.section_bytes);
  co_return plan;
}

Task<Result<std::string>> summarize_in_sections(SummaryModel& model, const std::vector<std::string>& chunks,
                                                const SectionBudget& budget, const FinalPrompt& final_prompt,
                                                std::uint32_t final_tokens, PromptMeter* meter) {
  std::vector<std::string> sections;
  sections.reserve(chunks.size());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    QL_INFO("", "Auto-summarize: Processing chunk {}/{}", i + 1, chunks.size());
    sections.push_back(
        QL_CO_TRY(co_await model.complete(llm::summary_prompt(chunks[i], std::nullopt), budget.section_tokens)));
  }
  if (meter && budget.context > 0) {
    if (auto combined = co_await combine_counted(model, sections, budget, final_prompt, final_tokens, *meter))
      co_return std::move(*combined);
  }
  co_return co_await combine_by_bytes(model, std::move(sections), budget, final_prompt, final_tokens);
}

}  // namespace ql::summaries
