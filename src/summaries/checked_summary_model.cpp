#define QL_LOG_TARGET "quillory_recorder_lib::summaries::llm"
#include "summaries/checked_summary_model.hpp"

#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/text.hpp"

namespace ql::summaries {

namespace {

// What the log quotes of the answer: enough to see the fault.
constexpr std::size_t kEvidenceBytes = 240;

constexpr std::string_view kWhatTheAnswersDid =
    "could not summarize this meeting: the model's answers only gave instructions or questions, went round in "
    "circles, copied the transcript or gave numbers, times or dates the meeting never had. Try a larger model, or "
    "another Summarization engine in Settings \u2192 AI & Models.";

}  // namespace

std::string could_not_summarize(std::optional<llm::LlmBackendKind> backend) {
  if (backend == llm::LlmBackendKind::LlamaRun) return std::string(kLocalModelCouldNotSummarize);
  if (!backend) return fmt::format("The AI model {}", kWhatTheAnswersDid);
  return fmt::format("{} {}", llm::llm_backend_display_name(*backend), kWhatTheAnswersDid);
}

SummaryCheck summary_check(const SummariesServices& services, std::span<const std::string> prompts,
                           std::string_view transcript, Copies copies) {
  const auto backend = llm::read_summarization_backend(services.settings);
  return {SummaryChecks(prompts, transcript, copies),
          could_not_summarize(backend ? std::optional(backend->kind) : std::nullopt)};
}

Task<Result<std::string>> CheckedSummaryModel::stream(std::string prompt, std::uint32_t max_tokens) {
  co_return co_await ask(true, std::move(prompt), max_tokens);
}

Task<Result<std::string>> CheckedSummaryModel::complete(std::string prompt, std::uint32_t max_tokens) {
  co_return co_await ask(false, std::move(prompt), max_tokens);
}

Task<Result<std::string>> CheckedSummaryModel::ask(bool streamed, std::string prompt, std::uint32_t max_tokens) {
  for (std::size_t tried = 1;; ++tried) {
    auto answer = streamed ? co_await model_.stream(prompt, max_tokens) : co_await model_.complete(prompt, max_tokens);
    if (!answer || text::is_blank(*answer)) co_return answer;
    const auto fault = check_.checks.fault(*answer);
    if (!fault) co_return answer;
    QL_INFO("", "Summary answer {} of {} refused: {} ({} bytes)", tried, kSummaryTries, fault->reason,
            answer->size());
    // The meeting's own words, on the user's own machine: only what showed
    // the fault, cut short, and only with the Settings debug switch on (the
    // info level), which is where a user looks for why a summary failed.
    QL_INFO("", "Summary answer {} of {} refused for: {}", tried, kSummaryTries,
            text::cut_at_char_boundary(fault->evidence, kEvidenceBytes));
    if (tried == kSummaryTries) co_return fail(check_.failure);
  }
}

}  // namespace ql::summaries
