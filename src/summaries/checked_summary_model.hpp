#pragma once
// The local engine's summaries, checked before anything keeps them. A
// small local model now and then answers with the prompt's own instruction,
// says one sentence until its token limit, or copies the transcript out;
// it samples its answers, so asking again often brings a summary. When no
// answer of a few is one, the summary fails with a text that says so and
// what to try, and whatever was saved before stays.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "summaries/answer_checks.hpp"
#include "summaries/summaries_services.hpp"
#include "summaries/summary_model.hpp"

namespace ql::summaries {

// The answers asked for one prompt at most, the first one included.
inline constexpr std::size_t kSummaryTries = 3;
inline constexpr std::string_view kLocalModelCouldNotSummarize =
    "Local AI could not summarize this meeting: the model's answers only repeated its instructions, went round in "
    "circles or copied the transcript. Try a larger model, or a cloud Summarization engine in Settings \u2192 AI & "
    "Models.";

// The checks of the summarisation backend's answers: those of `prompts`
// and `transcript` (SummaryChecks) when the summaries run on the local
// engine (llama-run), none on any other backend, whose models are far
// larger and whose every further request the user may pay for.
std::optional<SummaryChecks> local_summary_checks(const SummariesServices& services,
                                                  std::span<const std::string> prompts,
                                                  std::string_view transcript);

// `model` with each answer checked: an answer that is no summary is asked
// for again with the same prompt, up to kSummaryTries answers in all, each
// refusal logged with its reason; then the call fails with
// kLocalModelCouldNotSummarize. The model's errors and a blank answer come
// back as they are, at once. Without checks, `model` itself answers. Holds
// a reference to `model`, which must outlive it; as thread-safe as `model`.
class CheckedSummaryModel final : public SummaryModel {
 public:
  CheckedSummaryModel(SummaryModel& model, std::optional<SummaryChecks> checks)
      : model_(model), checks_(std::move(checks)) {}
  Task<Result<std::string>> stream(std::string prompt, std::uint32_t max_tokens) override;
  Task<Result<std::string>> complete(std::string prompt, std::uint32_t max_tokens) override;

 private:
  Task<Result<std::string>> ask(bool streamed, std::string prompt, std::uint32_t max_tokens);

  SummaryModel& model_;
  std::optional<SummaryChecks> checks_;
};

}  // namespace ql::summaries
