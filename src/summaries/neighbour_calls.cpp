#include "auth/workspace_context.hpp"
#include "cloud/summary_template_cache.hpp"
#include "dictation/chat_history.hpp"
#include "llm/llm_readiness.hpp"
#include "llm/router.hpp"
#include "llm/summary_settings.hpp"
#include "providers/chat_events.hpp"
#include "summaries/summaries_services.hpp"

namespace ql::summaries {

namespace {

class RouterSummaryModel final : public SummaryModel {
 public:
  RouterSummaryModel(platform::AppHandle app, std::optional<std::string> request_id)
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
  platform::AppHandle app_;
  std::optional<std::string> request_id_;
};

}  // namespace

NeighbourCalls neighbour_calls(platform::AppHandle app) {
  NeighbourCalls calls;
  calls.model = [app](std::optional<std::string> request_id) -> std::unique_ptr<SummaryModel> {
    return std::make_unique<RouterSummaryModel>(app, std::move(request_id));
  };
  calls.unavailable_reason = [app]() mutable { return llm::summary_llm_context(app); };
  calls.summarization_backend = [app]() mutable { return llm::read_summarization_backend(app); };
  calls.auto_summarize = [app]() mutable { return llm::read_auto_summarize(app); };
  calls.auto_generate_titles = [app]() mutable { return llm::read_auto_generate_titles(app); };
  calls.current_workspace = [app]() mutable { return cloud::current_cloud_scope(app); };
  calls.resolve_workspace = [app](cloud::CloudWorkspaceContext workspace) mutable -> Task<auth::WorkspaceContextOutcome> {
    co_return co_await auth::resolve_workspace_context(app, workspace);
  };
  calls.chat_history_path = [app](std::string recording_id) {
    return dictation::chat_history_path(app, std::move(recording_id));
  };
  return calls;
}

}  // namespace ql::summaries
