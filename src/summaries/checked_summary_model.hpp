#pragma once
// The summaries, checked before anything keeps them, whichever backend
// writes them. A small model, run by the program's own runner or served
// by Ollama, now and then answers with the prompt's own instruction, says
// one sentence until its token limit, copies the transcript out or gives
// an amount or a date the meeting never had; it samples its answers, so
// asking again often brings a summary. A larger cloud model seldom fails
// the checks, and each further request there may cost the user: the
// asking is bounded the same on every backend (kSummaryTries). When no
// answer of those is one, the summary fails with a text that says so and
// what to try, and whatever was saved before stays.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "llm/backend.hpp"
#include "summaries/answer_checks.hpp"
#include "summaries/summaries_services.hpp"
#include "summaries/summary_model.hpp"

namespace ql::summaries {

// The answers asked for one prompt at most, the first one included.
inline constexpr std::size_t kSummaryTries = 3;
inline constexpr std::string_view kLocalModelCouldNotSummarize =
    "Local AI could not summarize this meeting: the model's answers only gave instructions or questions, went round "
    "in circles, copied the transcript or gave numbers, times or dates the meeting never had. Try a larger model, or "
    "a cloud Summarization engine in Settings \u2192 AI & Models.";

// The failure text when no answer of the summarisation backend `backend`
// was a summary: kLocalModelCouldNotSummarize on the local runner, the
// backend named on any other ("Ollama could not summarize this meeting:
// ..."), and a text naming no backend when its setting cannot be read.
std::string could_not_summarize(std::optional<llm::LlmBackendKind> backend);

// A summary's checks (SummaryChecks over `prompts` and `transcript`) and
// the text it fails with, for the summarisation backend the settings name.
struct SummaryCheck {
  SummaryChecks checks;
  std::string failure;
};
SummaryCheck summary_check(const SummariesServices& services, std::span<const std::string> prompts,
                           std::string_view transcript, Copies copies = Copies::Refused);

// `model` with each answer checked: an answer that is no summary is asked
// for again with the same prompt, up to kSummaryTries answers in all, each
// refusal logged with its reason (at debug level with the sentence, number
// or date that showed it); then the call fails with the check's failure
// text. The model's errors and a blank answer come back as they are, at
// once. Holds a reference to `model`, which must outlive it; as
// thread-safe as `model`.
class CheckedSummaryModel final : public SummaryModel {
 public:
  CheckedSummaryModel(SummaryModel& model, SummaryCheck check) : model_(model), check_(std::move(check)) {}
  Task<Result<std::string>> stream(std::string prompt, std::uint32_t max_tokens) override;
  Task<Result<std::string>> complete(std::string prompt, std::uint32_t max_tokens) override;

 private:
  Task<Result<std::string>> ask(bool streamed, std::string prompt, std::uint32_t max_tokens);

  SummaryModel& model_;
  SummaryCheck check_;
};

}  // namespace ql::summaries
