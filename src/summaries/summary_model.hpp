#pragma once
// The two calls the summary features make of the language-model router, as
// one interface: the commands and the automatic summary take it, so the
// program hands in the router and tests a scripted model.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "llm/llm_services.hpp"

namespace ql::summaries {

class SummaryModel {
 public:
  virtual ~SummaryModel() = default;
  // summarize_with_fallback: the answer, streamed to the front end.
  virtual Task<Result<std::string>> stream(std::string prompt, std::uint32_t max_tokens) = 0;
  // complete_with_summarization_backend: the whole answer, nothing streamed.
  virtual Task<Result<std::string>> complete(std::string prompt, std::uint32_t max_tokens) = 0;
};

// The router over the language-model services (the model keeps a copy of
// the record). Streamed pieces go out as "llm-token"; with a request id
// each piece's payload is {"requestId", "token"}, so the front end can tell
// two generations running at once apart.
std::unique_ptr<SummaryModel> router_summary_model(const llm::LlmServices& llm,
                                                   std::optional<std::string> request_id = std::nullopt);

}  // namespace ql::summaries
