#define QL_LOG_TARGET "quillory_recorder_lib::summaries::llm"
#include "summaries/summary_sections.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/logger.hpp"
#include "core/text.hpp"
#include "llm/prompts.hpp"
#include "summaries/on_demand.hpp"

namespace ql::summaries {
namespace {

constexpr std::size_t kUsualPromptBytes = 30000;
constexpr std::uint32_t kUsualSectionTokens = 512;
constexpr std::string_view kSeparator = "\n\n---\n\n";
// What a token of prompt text takes at least (English takes about 4), and
// the tokens a model's chat template adds around a prompt.
constexpr std::int64_t kBytesPerToken = 3;
constexpr std::int64_t kTemplateTokens = 64;
constexpr std::int64_t kLeastBytes = 512;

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

SectionBudget section_budget(std::optional<std::uint32_t> local_context, std::size_t section_cap,
                             std::uint32_t final_tokens, const PromptFrames& frames, double bytes_per_token) {
  bytes_per_token = std::clamp(bytes_per_token, 1.0, static_cast<double>(kBytesPerToken));
  if (!local_context) {
    const std::size_t section = std::min(section_cap, kUsualPromptBytes);
    return {section, section, kUsualPromptBytes, kUsualSectionTokens};
  }
  // The text a prompt of `frame` bytes holds beside an answer of `tokens`.
  const auto room = [context = static_cast<std::int64_t>(*local_context), bytes_per_token](std::uint32_t tokens,
                                                                                          std::size_t frame) {
    // The frame is the prompt's own English: 3 bytes a token.
    const auto bytes = static_cast<std::int64_t>(
        (static_cast<double>(context - static_cast<std::int64_t>(tokens) - kTemplateTokens) -
         static_cast<double>(frame) / kBytesPerToken) *
        bytes_per_token);
    return static_cast<std::size_t>(std::clamp<std::int64_t>(bytes, kLeastBytes, kUsualPromptBytes));
  };
  SectionBudget budget;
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

Task<Result<std::string>> summarize_in_sections(SummaryModel& model, const std::vector<std::string>& chunks,
                                                const SectionBudget& budget, const FinalPrompt& final_prompt,
                                                std::uint32_t final_tokens) {
  std::vector<std::string> sections;
  sections.reserve(chunks.size());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    QL_INFO("", "Auto-summarize: Processing chunk {}/{}", i + 1, chunks.size());
    sections.push_back(
        QL_CO_TRY(co_await model.complete(llm::summary_prompt(chunks[i], std::nullopt), budget.section_tokens)));
  }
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

}  // namespace ql::summaries
