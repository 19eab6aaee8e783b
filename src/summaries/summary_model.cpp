#include "summaries/summary_model.hpp"

#include "llm/router.hpp"
#include "providers/chat_events.hpp"

namespace ql::summaries {

namespace {

class RouterSummaryModel final : public SummaryModel {
 public:
  RouterSummaryModel(platform::AppHandle& app, std::optional<std::string> request_id)
      : app_(app), request_id_(std::move(request_id)) {}

  Task<Result<std::string>> stream(std::string prompt, std::uint32_t max_tokens) override {
    if (!request_id_) co_return co_await llm::summarize_with_fallback(app_, std::move(prompt), max_tokens);
    co_return co_await llm::summarize_with_fallback(app_, std::move(prompt), max_tokens,
                                                    providers::request_token_event(llm::kLlmTokenEvent, *request_id_));
  }
  Task<Result<std::string>> complete(std::string prompt, std::uint32_t max_tokens) override {
    co_return co_await llm::complete_with_summarization_backend(app_, std::move(prompt), max_tokens);
  }

 private:
  platform::AppHandle& app_;
  std::optional<std::string> request_id_;
};

}  // namespace

std::unique_ptr<SummaryModel> router_summary_model(platform::AppHandle& app, std::optional<std::string> request_id) {
  return std::make_unique<RouterSummaryModel>(app, std::move(request_id));
}

}  // namespace ql::summaries
