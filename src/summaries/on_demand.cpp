// Runs the language-model commands a user starts on one recording: summary, title, enhanced notes
// and action items. Each command checks the model set-up before it loads the transcript, then
// builds a prompt and asks the model. Summaries and action items go through a checked wrapper that
// can ask again; titles have their own retry loop, and notes use the model as given. Transcripts
// too long for one prompt are split, summarised part by part and combined, with progress events
// sent on the way. The byte budgets deciding this depend on the backend and, for the local runner,
// on the model's trained context.
#define QL_LOG_TARGET "quillory_recorder_lib::summaries::llm"
#include "summaries/on_demand.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/event_bus.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "llm/backend.hpp"
#include "llm/llm_readiness.hpp"
#include "llm/prompts.hpp"
#include "llm/router_legs.hpp"
#include "llm/text_shaping.hpp"
#include "summaries/answer_checks.hpp"
#include "summaries/checked_summary_model.hpp"
#include "summaries/recording_title.hpp"
#include "summaries/transcript_input.hpp"

namespace ql::summaries {

namespace {

constexpr std::size_t kEnhanceTranscriptBytes = 25000;
constexpr std::size_t kMinTitleTranscriptBytes = 50;
// The summary prompt keeps only this much of its transcript; a longer
// single pass would silently lose its beginning, so it goes through parts.
constexpr std::size_t kSummaryPromptBytes = 30000;

bool blank(std::string_view text) { return text::trim_white_space(text).empty(); }

// The set-up check and the transcript: the shared opening of the commands.
Task<Result<std::string>> checked_transcript(const SummariesServices& services, const std::string& recording_id) {
  // A returned value is the reason the model cannot be used, and it becomes the error text.
  // Testing it first means a missing set-up is reported before any transcript problem.
  if (auto reason = co_await llm::summary_llm_context(services.llm)) co_return fail(std::move(*reason));
  co_return co_await load_transcript_for_llm(services, recording_id);
}

Task<Result<std::string>> nonempty_transcript(const SummariesServices& services, const std::string& recording_id) {
  auto transcript = QL_CO_TRY(co_await checked_transcript(services, recording_id));
  if (blank(transcript)) co_return fail(kTranscriptEmpty);
  co_return transcript;
}

// Only the transcript's tail is kept, so for a long meeting the notes are matched against its end.
// The notes themselves go in uncut.
std::string enhance_notes_prompt(std::string_view notes, std::string_view transcript) {
  return llm::llama3_frame(
      "You are enriching meeting notes with context from the transcript. For each note, find relevant discussion "
      "and add specific details. Keep the original notes intact and add context below each one.",
      fmt::format("Enhance these meeting notes with context from the transcript.\n\nFor each note:\n1. Keep the "
                  "original note text (marked with \u2192)\n2. Add relevant context, quotes, specific numbers, or "
                  "details from the transcript\n3. Include names of people involved when mentioned\n4. Note any "
                  "related decisions or action items\n\nOriginal notes:\n{}\n\nMeeting transcript:\n{}",
                  notes, llm::take_text_tail(transcript, kEnhanceTranscriptBytes)));
}

// `k` counts from 1, matching the "part 1 of 3" wording the model reads. The part is inserted
// uncut, so the caller must already have sized it for the backend.
std::string part_prompt(std::size_t k, std::size_t n, std::string_view part) {
  return llm::llama3_frame(
      "You are summarizing part of a longer meeting transcript. Extract the key points from this section only. Be "
      "concise but capture important details, decisions, and action items.",
      fmt::format("This is part {} of {} of a meeting transcript. Summarize the key points from THIS section:\n\n{}",
                  k, n, part));
}

std::string combine_prompt(std::string_view summaries) {
  return llm::llama3_frame(
      "You are combining partial meeting summaries into one coherent final summary. Create a well-organized summary "
      "that captures all the important points without repetition.",
      fmt::format("Below are summaries from different parts of a meeting. Combine them into ONE coherent summary "
                  "with:\n- Key topics discussed\n- Important decisions made\n- Action items and next steps\n\n"
                  "Partial summaries:\n{}",
                  summaries));
}

void emit_progress(EventBus& events, std::string_view stage, std::size_t current, std::size_t total,
                   const std::string& recording_id) {
  EventBus::Payload p = EventBus::Payload::object();
  p["stage"] = std::string(stage);
  p["current"] = current;
  p["total"] = total;
  p["recording_id"] = recording_id;
  (void)events.emit("llm-progress", p);
}

// An error passes through unchanged; only a successful answer of nothing but white space is turned
// into `empty_error`.
Result<std::string> nonblank_answer(Result<std::string> answer, const char* empty_error) {
  if (!answer) return answer;
  if (blank(*answer)) return fail(empty_error);
  return answer;
}

// Whether `style` is one of the summary's own instructions, not a
// template's: a template may ask for the meeting's own words.
bool built_in_style(const std::optional<std::string>& style) {
  // No style and a blank style count as built in, like the three names. Other text is taken as a
  // template's, for which summarize_transcript allows copied wording.
  return !style || *style == "bullets" || *style == "detailed" || *style == "paragraph" || blank(*style);
}

// `model` with its answers checked against the instructions of `prompt`
// and of the long-transcript road's prompts (each over no text) and
// against the transcript.
CheckedSummaryModel checked_on_demand_model(const SummariesServices& services, SummaryModel& model, std::string prompt,
                                            std::string_view transcript, Copies copies) {
  // The texts are left empty so that the checks compare answers with the instructions alone, not
  // with meeting words that happen to stand in a prompt. Both roads' prompts are listed because
  // the same wrapper may serve either. The result refers to `model`, which must outlive it.
  const std::string prompts[] = {std::move(prompt), part_prompt(1, 1, ""), combine_prompt("")};
  return CheckedSummaryModel(model, summary_check(services, prompts, transcript, copies));
}

// The long-transcript road: each part summarised on its own, then the
// parts' summaries combined (streamed), with the progress events.
Task<Result<std::string>> summarize_in_parts(const SummariesServices& services, SummaryModel& model,
                                             const std::string& recording_id, const std::string& transcript,
                                             std::size_t part_bytes) {
  // Callers pass the checked wrapper, so each part and the final combination may take up to
  // kSummaryTries requests: five parts can cost (5 + 1) * 3 = 18.
  const auto parts = llm::split_transcript_into_chunks(transcript, part_bytes);
  const std::size_t n = parts.size();
  emit_progress(services.events, "chunking", 0, n, recording_id);
  std::vector<std::string> summaries;
  for (std::size_t k = 1; k <= n; ++k) {
    emit_progress(services.events, "summarizing", k, n, recording_id);
    // An error in one part ends the whole summary, since QL_CO_TRY returns before anything is
    // combined. Parts run one after another, which keeps `summaries` in meeting order.
    const auto answer = QL_CO_TRY(co_await model.complete(part_prompt(k, n, parts[k - 1]), 400));
    // The heading, such as "## Part 2 of 5", keeps the parts apart and in sequence inside the
    // combining prompt.
    summaries.push_back(fmt::format("## Part {} of {}\n{}", k, n, answer));
    EventBus::Payload done = EventBus::Payload::object();
    done["chunk"] = k;
    done["total"] = n;
    done["recording_id"] = recording_id;
    (void)services.events.emit("llm-chunk-complete", done);
  }
  emit_progress(services.events, "synthesizing", n, n, recording_id);
  std::string joined;
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    if (i > 0) joined += "\n\n";
    joined += summaries[i];
  }
  EventBus::Payload start = EventBus::Payload::object();
  start["recording_id"] = recording_id;
  start["total"] = n;
  (void)services.events.emit("llm-synthesis-start", start);
  co_return nonblank_answer(co_await model.stream(combine_prompt(joined), 1024), kNoSummaryOutput);
}

}  // namespace

// Turns a token context into a transcript size, counting three bytes to a token once the answer
// and a further 256 tokens are set aside. A context of 4096 with a 1024-token answer gives (4096 -
// 1024 - 256) * 3 = 8448 bytes.
std::size_t local_transcript_bytes(std::uint32_t context, std::uint32_t answer_tokens) {
  // Signed 64-bit arithmetic lets a small context go below zero instead of wrapping: 1024 - 1024 -
  // 256 is -256, which the clamp below raises to 1024 bytes. A context of 32768 is held down to
  // 30000.
  const std::int64_t tokens = static_cast<std::int64_t>(context) - answer_tokens - 256;
  return static_cast<std::size_t>(std::clamp<std::int64_t>(tokens * 3, 1024, kSummaryPromptBytes));
}

// Gives the largest transcript for one prompt and the size of each part beyond that. For the local
// runner both come from the context, and parts reserve a shorter answer: a context of 4096 gives
// 8448 and 10320 bytes, so a 9000-byte transcript takes the parts road. The answer lengths here
// must match the token limits used in progressive_summarize and summarize_in_parts.
ProgressiveBudget progressive_budget(const std::optional<llm::LlmBackendKind>& backend,
                                     std::optional<std::uint32_t> local_context) {
  if (backend == llm::LlmBackendKind::LlamaRun && local_context)
    return {local_transcript_bytes(*local_context, 1024), local_transcript_bytes(*local_context, 400)};
  // Stays in force when the backend setting cannot be read: 8000 bytes in one pass, otherwise
  // parts of 3200.
  std::size_t budget = 8000;
  if (backend) {
    switch (*backend) {
      case llm::LlmBackendKind::OpenAi:
      case llm::LlmBackendKind::Anthropic:
      case llm::LlmBackendKind::Groq:
      case llm::LlmBackendKind::QlAgent:
        budget = 100000;
        break;
      case llm::LlmBackendKind::LlamaRun:
      case llm::LlmBackendKind::Ollama:
        budget = 30000;
        break;
      case llm::LlmBackendKind::AppleFoundation:
        budget = 16000;
        break;
    }
  }
  // The cap applies to the single pass only, because part prompts do not cut their text. A budget
  // of 100000 gives 30000 and 40000; a budget of 16000 gives 16000 and 6400.
  return {std::min(budget, kSummaryPromptBytes), budget * 2 / 5};
}

// With a local context of 4096, a transcript of up to (4096 - 512 - 256) * 3 = 9984 bytes is
// summarised in one prompt, and a longer one in parts of up to 10320.
Task<Result<std::string>> summarize_transcript(const SummariesServices& services, SummaryModel& unchecked,
                                               std::string recording_id, std::optional<std::string> style) {
  const auto transcript = QL_CO_TRY(co_await nonempty_transcript(services, recording_id));
  auto model = checked_on_demand_model(services, unchecked, llm::summary_prompt("", style), transcript,
                                       built_in_style(style) ? Copies::Refused : Copies::Allowed);
  // A local model trained on a short context cannot read the usual 30000
  // bytes in one prompt: the transcript goes through in parts instead.
  if (const auto backend = llm::read_summarization_backend(services.settings);
      backend && backend->kind == llm::LlmBackendKind::LlamaRun)
    if (const auto context = llm::local_model_trained_context(services.llm);
        context && transcript.size() > local_transcript_bytes(*context, 512))
      co_return co_await summarize_in_parts(services, model, recording_id, transcript,
                                            local_transcript_bytes(*context, 400));
  co_return nonblank_answer(co_await model.stream(llm::summary_prompt(transcript, style), 512), kNoSummaryOutput);
}

Task<Result<std::string>> generate_recording_title(const SummariesServices& services, SummaryModel& model,
                                                   std::string recording_id) {
  // The looser loader is enough here: a blank transcript trims to zero bytes and fails the length
  // test below.
  const auto transcript = QL_CO_TRY(co_await checked_transcript(services, recording_id));
  if (text::trim_white_space(transcript).size() < kMinTitleTranscriptBytes)
    co_return fail("Transcript is too short to generate a meaningful title");
  // A small model's answer now and then holds no title (a rule of the
  // prompt, the transcript's first line): it is asked again, as a summary
  // is. A blank answer is the model's last word.
  std::string title;
  for (std::size_t tried = 1; tried <= kSummaryTries; ++tried) {
    const auto answer = QL_CO_TRY(co_await model.complete(title_prompt(transcript), 64));
    title = clean_title(answer, transcript);
    // Stops on a usable title, or on an answer without any words to compare, which is not retried.
    // If three worded answers all clean to nothing, the result is an empty title and not an error,
    // so callers must expect one.
    if (!title.empty() || wording::comparison_words(answer).empty()) break;
    QL_INFO("", "Title answer {} of {} for recording {} held no title", tried, kSummaryTries, recording_id);
    QL_DEBUG("", "Title answer {} of {} refused: {}", tried, kSummaryTries,
             text::cut_at_char_boundary(text::trim_white_space(answer), 240));
  }
  QL_INFO("", "Generated title for recording {} (len={})", recording_id, title.size());
  QL_DEBUG("", "Generated title for recording {}: {}", recording_id, title);
  co_return title;
}

Task<Result<void>> enhance_notes(const SummariesServices& services, SummaryModel& model, std::string recording_id,
                                 std::string notes) {
  if (auto reason = co_await llm::summary_llm_context(services.llm)) co_return fail(std::move(*reason));
  // Tested before the transcript is loaded, so empty notes are reported even when the recording
  // has no transcript.
  if (blank(notes)) co_return fail("No notes to enhance. Write some notes first!");
  auto transcript = QL_CO_TRY(co_await load_transcript_for_llm(services, recording_id));
  if (blank(transcript)) co_return fail(kTranscriptEmpty);
  // The answer's text is not returned; the caller learns only whether the streaming succeeded.
  QL_CO_TRY(co_await model.stream(enhance_notes_prompt(notes, transcript), 1024));
  co_return Result<void>{};
}

Task<Result<std::string>> extract_action_items(const SummariesServices& services, SummaryModel& unchecked,
                                               std::string recording_id) {
  const auto transcript = QL_CO_TRY(co_await nonempty_transcript(services, recording_id));
  // An action item is often a sentence of the meeting: copying is no fault.
  auto model = checked_on_demand_model(services, unchecked, llm::action_items_prompt(""), transcript, Copies::Allowed);
  co_return nonblank_answer(co_await model.stream(llm::action_items_prompt(transcript), 512),
                            "No action item output was generated");
}

Task<Result<std::string>> progressive_summarize(const SummariesServices& services, SummaryModel& unchecked,
                                                std::string recording_id) {
  const auto transcript = QL_CO_TRY(co_await nonempty_transcript(services, recording_id));
  auto model =
      checked_on_demand_model(services, unchecked, llm::summary_prompt("", "detailed"), transcript, Copies::Refused);
  const auto backend = llm::read_summarization_backend(services.settings);
  // An unreadable setting becomes an empty kind, which selects the 8000-byte default instead of
  // failing the command.
  const auto kind = backend ? std::optional(backend->kind) : std::nullopt;
  const auto budget = progressive_budget(
      kind, kind == llm::LlmBackendKind::LlamaRun ? llm::local_model_trained_context(services.llm) : std::nullopt);
  // Measured in bytes, with the limit itself still fitting: at the default budget 8000 bytes take
  // one prompt, and 8001 go through parts.
  if (transcript.size() <= budget.single_pass_bytes)
    co_return nonblank_answer(co_await model.stream(llm::summary_prompt(transcript, "detailed"), 1024),
                              kNoSummaryOutput);
  co_return co_await summarize_in_parts(services, model, recording_id, transcript, budget.part_bytes);
}

}  // namespace ql::summaries
