#define QL_LOG_TARGET "quillory_recorder_lib::summaries::llm"
#include "summaries/checked_summary_model.hpp"

#include "core/logger.hpp"
#include "core/text.hpp"
#include "llm/backend.hpp"

namespace ql::summaries {

std::optional<SummaryChecks> local_summary_checks(const SummariesServices& services,
                                                  std::span<const std::string> prompts,
                                                  std::string_view transcript) {
  const auto backend = llm::read_summarization_backend(services.settings);
  if (!backend || backend->kind != llm::LlmBackendKind::LlamaRun) return std::nullopt;
  return SummaryChecks(prompts, transcript);
}

Task<Result<std::string>> CheckedSummaryModel::stream(std::string prompt, std::uint32_t max_tokens) {
  co_return co_await ask(true, std::move(prompt), max_tokens);
}

Task<Result<std::string>> CheckedSummaryModel::complete(std::string prompt, std::uint32_t max_tokens) {
  co_return co_await ask(false, std::move(prompt), max_tokens);
}

Task<Result<std::string>> CheckedSummaryModel::ask(bool streamed, std::string prompt, std::uint32_t max_tokens) {
  if (!checks_) co_return streamed ? co_await model_.stream(std::move(prompt), max_tokens)
                                   : co_await model_.complete(std::move(prompt), max_tokens);
  for (std::size_t tried = 1;; ++tried) {
    auto answer = streamed ? co_await model_.stream(prompt, max_tokens) : co_await model_.complete(prompt, max_tokens);
    if (!answer || text::is_blank(*answer)) co_return answer;
    const auto fault = checks_->fault(*answer);
    if (!fault) co_return answer;
    QL_INFO("", "Local summary answer {} of {} refused: {} ({} bytes)", tried, kSummaryTries, *fault, answer->size());
    if (tried == kSummaryTries) co_return fail(std::string(kLocalModelCouldNotSummarize));
  }
}

}  // namespace ql::summaries
