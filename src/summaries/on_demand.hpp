#pragma once
// The summaries, titles, enhanced notes and action items the front end asks
// for about one recording. Each runs the summary set-up check, loads the
// transcript, builds its prompt and asks `model`; nothing is stored. Each
// call is independent and holds no lock; any number may run at once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "llm/backend.hpp"
#include "summaries/recording_title.hpp"
#include "summaries/summaries_services.hpp"
#include "summaries/summary_model.hpp"

namespace ql::summaries {

inline constexpr const char* kTranscriptEmpty = "Transcript is empty";
inline constexpr const char* kNoSummaryOutput = "No summary output was generated";

// The single-pass limit and the part size of a progressive summary on the
// backend (none: its setting could not be read). On the local runner with
// a model of a known trained context, what a prompt of that context holds
// with room for the answer (about 3 bytes a token).
struct ProgressiveBudget {
  std::size_t single_pass_bytes;
  std::size_t part_bytes;
};
ProgressiveBudget progressive_budget(const std::optional<llm::LlmBackendKind>& backend,
                                     std::optional<std::uint32_t> local_context = std::nullopt);
// The transcript bytes a local prompt of `context` tokens holds beside its
// instructions (256 tokens) and an answer of `answer_tokens`: from 1024 to
// 30000.
std::size_t local_transcript_bytes(std::uint32_t context, std::uint32_t answer_tokens);

// The set-up check asks the record's language-model services whether the
// summarisation backend is ready. On every backend each answer of the
// summaries and action items is checked and asked again when it is none
// (checked_summary_model.hpp): they fail with could_not_summarize's text
// when no answer of a few is one.
//
// The summary in `style` (none: the default style), streamed. A transcript
// longer than the local model's context holds is summarised in parts and
// combined, as progressive_summarize does.
Task<Result<std::string>> summarize_transcript(const SummariesServices& services, SummaryModel& model,
                                               std::string recording_id, std::optional<std::string> style);
// A title of the recording, not stored.
Task<Result<std::string>> generate_recording_title(const SummariesServices& services, SummaryModel& model,
                                                   std::string recording_id);
// The notes enriched from the transcript; the text reaches the front end
// only as the model's streamed pieces.
Task<Result<void>> enhance_notes(const SummariesServices& services, SummaryModel& model, std::string recording_id,
                                 std::string notes);
// The action items as the model answered them, streamed.
Task<Result<std::string>> extract_action_items(const SummariesServices& services, SummaryModel& model,
                                               std::string recording_id);
// A detailed summary: in one pass when the transcript fits the backend's
// budget, else its parts summarised one by one and combined, with
// "llm-progress", "llm-chunk-complete" and "llm-synthesis-start" events.
Task<Result<std::string>> progressive_summarize(const SummariesServices& services, SummaryModel& model,
                                                std::string recording_id);

}  // namespace ql::summaries
