/*
 * Adapts the language-model router to the SummaryModel interface: one call streams its answer, the
 * other returns it whole, and both pass prompt and token limit straight through, adding a token
 * event when a request id was given.
 */
#include "summaries/summary_model.hpp"

#include "llm/router.hpp"
#include "providers/chat_events.hpp"

namespace ql::summaries {

namespace {

class RouterSummaryModel final : public SummaryModel {
 public:
  RouterSummaryModel(const llm::LlmServices& llm, std::optional<std::string> request_id)
      : llm_(llm), request_id_(std::move(request_id)) {}

  // The prompt is taken by value so the coroutine owns it across suspension. The services and the
  // request id are read through the object, so the model must outlive the task it returns.
  Task<Result<std::string>> stream(std::string prompt, std::uint32_t max_tokens) override {
    if (!request_id_) co_return co_await llm::summarize_with_fallback(llm_, std::move(prompt), max_tokens);
    // Dereferencing the id is valid here because the line above has already returned when there is
    // none.
    co_return co_await llm::summarize_with_fallback(llm_, std::move(prompt), max_tokens,
                                                    providers::request_token_event(llm::kLlmTokenEvent, *request_id_));
  }
  Task<Result<std::string>> complete(std::string prompt, std::uint32_t max_tokens) override {
    if (!request_id_) co_return co_await llm::complete_with_summarization_backend(llm_, std::move(prompt), max_tokens);
    // The request id only names the waits: nothing of the answer streams.
    co_return co_await llm::complete_with_summarization_backend(
        llm_, std::move(prompt), max_tokens, providers::request_token_event(llm::kLlmTokenEvent, *request_id_));
  }

 private:
  llm::LlmServices llm_;
  std::optional<std::string> request_id_;
};

}  // namespace

std::unique_ptr<SummaryModel> router_summary_model(const llm::LlmServices& llm, std::optional<std::string> request_id) {
  return std::make_unique<RouterSummaryModel>(llm, std::move(request_id));
}

}  // namespace ql::summaries
