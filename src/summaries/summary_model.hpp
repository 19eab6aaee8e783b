#pragma once
// The two calls the summary features make of the language-model router, as
// one interface: the commands and the automatic summary take it, so the
// program hands in the router (the summaries services record's calls) and
// tests a scripted model.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/runtime.hpp"

namespace ql::summaries {

class SummaryModel {
 public:
  virtual ~SummaryModel() = default;
  // summarize_with_fallback: the answer, streamed to the front end.
  virtual Task<Result<std::string>> stream(std::string prompt, std::uint32_t max_tokens) = 0;
  // complete_with_summarization_backend: the whole answer, nothing streamed.
  virtual Task<Result<std::string>> complete(std::string prompt, std::uint32_t max_tokens) = 0;
};

}  // namespace ql::summaries
