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
#include "summaries/transcript_input.hpp"

namespace ql::summaries {

namespace {

constexpr std::size_t kTitleTranscriptBytes = 10000;
constexpr std::size_t kEnhanceTranscriptBytes = 25000;
constexpr std::size_t kMinTitleTranscriptBytes = 50;
constexpr std::size_t kMaxTitleChars = 60;
constexpr std::size_t kCutTitleChars = 57;
// The summary prompt keeps only this much of its transcript; a longer
// single pass would silently lose its beginning, so it goes through parts.
constexpr std::size_t kSummaryPromptBytes = 30000;

bool blank(std::string_view text) { return text::trim_white_space(text).empty(); }

// The set-up check and the transcript: the shared opening of the commands.
Task<Result<std::string>> checked_transcript(const SummariesServices& services, const std::string& recording_id) {
  if (auto reason = co_await llm::summary_llm_context(services.llm)) co_return fail(std::move(*reason));
  co_return co_await load_transcript_for_llm(services, recording_id);
}

Task<Result<std::string>> nonempty_transcript(const SummariesServices& services, const std::string& recording_id) {
  auto transcript = QL_CO_TRY(co_await checked_transcript(services, recording_id));
  if (blank(transcript)) co_return fail(kTranscriptEmpty);
  co_return transcript;
}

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

Result<std::string> nonblank_answer(Result<std::string> answer, const char* empty_error) {
  if (!answer) return answer;
  if (blank(*answer)) return fail(empty_error);
  return answer;
}

// Whether `style` is one of the summary's own instructions, not a
// template's: a template may ask for the meeting's own words.
bool built_in_style(const std::optional<std::string>& style) {
  return !style || *style == "bullets" || *style == "detailed" || *style == "paragraph" || blank(*style);
}

// `model` with its answers checked against the instructions of `prompt`
// and of the long-transcript road's prompts (each over no text) and
// against the transcript.
CheckedSummaryModel checked_on_demand_model(const SummariesServices& services, SummaryModel& model, std::string prompt,
                                            std::string_view transcript, Copies copies) {
  const std::string prompts[] = {std::move(prompt), part_prompt(1, 1, ""), combine_prompt("")};
  return CheckedSummaryModel(model, summary_check(services, prompts, transcript, copies));
}

// The long-transcript road: each part summarised on its own, then the
// parts' summaries combined (streamed), with the progress events.
Task<Result<std::string>> summarize_in_parts(const SummariesServices& services, SummaryModel& model,
                                             const std::string& recording_id, const std::string& transcript,
                                             std::size_t part_bytes) {
  const auto parts = llm::split_transcript_into_chunks(transcript, part_bytes);
  const std::size_t n = parts.size();
  emit_progress(services.events, "chunking", 0, n, recording_id);
  std::vector<std::string> summaries;
  for (std::size_t k = 1; k <= n; ++k) {
    emit_progress(services.events, "summarizing", k, n, recording_id);
    const auto answer = QL_CO_TRY(co_await model.complete(part_prompt(k, n, parts[k - 1]), 400));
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

constexpr std::string_view kTitleSystem =
    "You are a helpful assistant that creates short, descriptive titles for meeting recordings.\n\nCRITICAL "
    "RULES:\n- Output ONLY the title, nothing else (no quotes, no explanation)\n- Keep titles under 50 "
    "characters\n- Focus on the main topic or purpose of the meeting\n- Use title case (capitalize important "
    "words)\n- If the transcript is too short or unclear, output \"Recording\" followed by a brief descriptor\n- "
    "NEVER invent topics not mentioned in the transcript";
constexpr std::string_view kTitleRequest =
    "Create a short, descriptive title for this meeting based on the transcript:";

}  // namespace

std::string title_prompt(std::string_view transcript) {
  return llm::llama3_frame(
      kTitleSystem, fmt::format("{}\n\n{}", kTitleRequest, llm::take_text_tail(transcript, kTitleTranscriptBytes)));
}

namespace {

// What a small model writes around a title instead of the title alone: a
// lead-in line ("Here is a short, descriptive title for the meeting:"), a
// label before it ("Title: ...", "Recording: Meeting Title: ..."), a remark
// on the title or the meeting ("This title effectively captures ...",
// "This meeting is a planning call that ..."), or a rule of the prompt
// written back ("- Output ONLY the title, nothing else").
constexpr std::array<std::string_view, 4> kTitleLabels{"meeting title:", "title:", "recording:", "subject:"};
// Words that open a reply to the request, not a title, when a mark follows
// them ("Okay, here is...", "Sure! The title..."); "Okay Corral Trip
// Planning" is a title.
constexpr auto kTitleInterjections =
    std::to_array<std::string_view>({"okay", "ok", "sure", "certainly", "alright", "absolutely", "great"});
// What a sentence about the title or the meeting begins with; a title may
// begin so too ("The Title Fight Rematch"), a sentence goes on with a verb.
constexpr auto kRemarkSubjects = std::to_array<std::string_view>({"this", "the", "that", "it"});
constexpr auto kRemarkTopics = std::to_array<std::string_view>(
    {"title", "meeting", "recording", "transcript", "call", "conversation", "discussion"});
constexpr auto kRemarkVerbs = std::to_array<std::string_view>(
    {"is",        "was",       "are",        "were",       "be",        "has",       "have",      "had",
     "captures",  "captured",  "covers",     "covered",    "describes", "discusses", "discussed", "focuses",
     "focused",   "reflects",  "reflected",  "highlights", "summarizes", "summarises", "involves", "involved",
     "requires",  "required",  "seems",      "appears",    "would",     "could",     "should",    "will",
     "can",       "may",       "might",      "must",       "does",      "did",       "provides",  "gives",
     "conveys",   "includes",  "included",   "centers",    "centres",   "revolves",  "explores",  "addresses",
     "concerns",  "shows",     "suggests",   "emphasizes", "indicates", "aims",      "sounds",    "looks"});
// "I would suggest ...": the model speaking of itself.
constexpr auto kFirstPersonVerbs = std::to_array<std::string_view>(
    {"would", "suggest", "think", "have", "recommend", "propose", "can", "will"});

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

bool starts_with_ci(std::string_view text, std::string_view lower_prefix) {
  return text.size() >= lower_prefix.size() &&
         text::equals_ignore_ascii_case(text.substr(0, lower_prefix.size()), lower_prefix);
}

std::string_view strip_title_quotes(std::string_view t) {
  constexpr std::string_view kQuotes = "\"'*";
  for (bool stripped = true; stripped;) {
    stripped = false;
    t = text::trim_white_space(t);
    if (!t.empty() && kQuotes.find(t.front()) != std::string_view::npos) t.remove_prefix(1), stripped = true;
    if (!t.empty() && kQuotes.find(t.back()) != std::string_view::npos) t.remove_suffix(1), stripped = true;
  }
  return t;
}

// The line without a list's mark before it ("- ", "\u2022 ", "1. ").
std::string_view strip_list_mark(std::string_view t) {
  for (std::string_view mark : {"- ", "\u2013 ", "\u2022 "})
    if (t.starts_with(mark)) return text::trim_white_space(t.substr(mark.size()));
  std::size_t digits = 0;
  while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
  if (digits > 0 && digits + 1 < t.size() && (t[digits] == '.' || t[digits] == ')') && t[digits + 1] == ' ')
    return text::trim_white_space(t.substr(digits + 2));
  return t;
}

// Whether the line is a reply about the request, the title or the meeting
// rather than a title: a lead-in ("Here is ..."), an interjection with its
// mark ("Sure! ..."), the model speaking of itself ("I would suggest ..."),
// or a sentence about the title or the meeting ("This meeting is ...").
bool is_title_remark(std::string_view t) {
  const auto words = comparison_words(t);
  if (words.empty()) return false;
  if (words[0] == "here's" || (words[0] == "here" && words.size() > 1 && (words[1] == "is" || words[1] == "are")))
    return true;
  if (words[0] == "i'd" || words[0] == "i'm" || words[0] == "i've" || words[0] == "i'll" ||
      (words[0] == "i" && words.size() > 1 && one_of(kFirstPersonVerbs, words[1])))
    return true;
  const bool of_course = words.size() > 1 && words[0] == "of" && words[1] == "course";
  if (of_course || one_of(kTitleInterjections, words[0])) {
    // The interjection as written, then what follows it.
    std::size_t end = 0;
    for (std::size_t seen = 0; end < t.size() && seen < (of_course ? 2u : 1u); ++seen) {
      while (end < t.size() && text::is_white_space(static_cast<unsigned char>(t[end]))) ++end;
      while (end < t.size() && !text::is_white_space(static_cast<unsigned char>(t[end])) &&
             std::string_view(",!.:;").find(t[end]) == std::string_view::npos)
        ++end;
    }
    const std::string_view rest = text::trim_white_space_start(t.substr(end));
    if (rest.empty() || std::string_view(",!.:;").find(rest.front()) != std::string_view::npos ||
        rest.starts_with("\u2014") || rest.starts_with("- "))
      return true;
    return is_title_remark(rest);
  }
  if (words.size() >= 3 && one_of(kRemarkSubjects, words[0]) && one_of(kRemarkTopics, words[1])) {
    const std::string_view next = words[2];
    if (one_of(kRemarkVerbs, next) || next.ends_with("ly")) return true;
    const auto trimmed = text::trim_white_space_end(t);
    return trimmed.ends_with('.') || trimmed.ends_with("\u2026");
  }
  return false;
}

// The words of each line of the title prompt's own text.
const std::vector<Words>& title_prompt_lines() {
  static const std::vector<Words> lines = [] {
    std::vector<Words> out;
    for (const std::string_view text : {kTitleSystem, kTitleRequest})
      for (std::size_t at = 0; at <= text.size();) {
        const std::size_t lf = std::min(text.find('\n', at), text.size());
        if (auto words = comparison_words(text.substr(at, lf - at)); !words.empty()) out.push_back(std::move(words));
        at = lf + 1;
      }
    return out;
  }();
  return lines;
}

// A rule or the request of the title prompt, whole or in part: three words
// or more that stand in a row in one of its lines.
bool is_title_prompt_line(std::string_view t) {
  const auto words = comparison_words(t);
  if (words.size() < 3) return false;
  const auto& lines = title_prompt_lines();
  return std::any_of(lines.begin(), lines.end(), [&](const Words& line) { return says_in_a_row(line, words); });
}

// "Suggested title: X", "The title for this meeting: X": what stands
// before the colon names the title that follows it.
bool names_the_title(std::string_view before_colon) {
  const auto words = comparison_words(before_colon);
  if (words.empty() || words.size() > 8) return false;
  if (words.back() == "title") return true;
  for (std::size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == "title" && (words[i + 1] == "for" || words[i + 1] == "of")) return true;
  return false;
}

// The title a line of the answer holds, without its quotes, list mark and
// labels; empty when the line is a lead-in, a remark or the prompt's own.
std::string_view title_of_line(std::string_view line) {
  std::string_view t = strip_title_quotes(strip_list_mark(strip_title_quotes(line)));
  if (t.ends_with(':')) return {};
  const auto colon = t.find(':');
  if (is_title_remark(t)) {
    // "Here is a title: Weekly Sync" holds the title after its colon.
    if (colon == std::string_view::npos) return {};
    t = strip_title_quotes(t.substr(colon + 1));
  } else if (colon != std::string_view::npos && names_the_title(t.substr(0, colon))) {
    t = strip_title_quotes(t.substr(colon + 1));
  }
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (auto label : kTitleLabels)
      if (starts_with_ci(t, label)) {
        t = strip_title_quotes(t.substr(label.size()));
        stripped = true;
      }
  }
  if (is_title_prompt_line(t)) return {};
  return t;
}

}  // namespace

std::string clean_title(std::string_view answer) {
  std::string_view t;
  for (std::size_t at = 0; at <= answer.size() && t.empty();) {
    const std::size_t lf = std::min(answer.find('\n', at), answer.size());
    t = title_of_line(answer.substr(at, lf - at));
    at = lf + 1;
  }
  if (text::scalar_count(t) <= kMaxTitleChars) return std::string(t);
  // The first 57 code points: count the lead bytes.
  std::size_t chars = 0;
  std::size_t end = 0;
  for (; end < t.size(); ++end) {
    if ((static_cast<unsigned char>(t[end]) & 0xC0) != 0x80) {
      if (chars == kCutTitleChars) break;
      ++chars;
    }
  }
  return std::string(t.substr(0, end)) + "...";
}

std::size_t local_transcript_bytes(std::uint32_t context, std::uint32_t answer_tokens) {
  const std::int64_t tokens = static_cast<std::int64_t>(context) - answer_tokens - 256;
  return static_cast<std::size_t>(std::clamp<std::int64_t>(tokens * 3, 1024, kSummaryPromptBytes));
}

ProgressiveBudget progressive_budget(const std::optional<llm::LlmBackendKind>& backend,
                                     std::optional<std::uint32_t> local_context) {
  if (backend == llm::LlmBackendKind::LlamaRun && local_context)
    return {local_transcript_bytes(*local_context, 1024), local_transcript_bytes(*local_context, 400)};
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
  return {std::min(budget, kSummaryPromptBytes), budget * 2 / 5};
}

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
  const auto transcript = QL_CO_TRY(co_await checked_transcript(services, recording_id));
  if (text::trim_white_space(transcript).size() < kMinTitleTranscriptBytes)
    co_return fail("Transcript is too short to generate a meaningful title");
  const auto answer = QL_CO_TRY(co_await model.complete(title_prompt(transcript), 64));
  auto title = clean_title(answer);
  QL_INFO("", "Generated title for recording {} (len={})", recording_id, title.size());
  QL_DEBUG("", "Generated title for recording {}: {}", recording_id, title);
  co_return title;
}

Task<Result<void>> enhance_notes(const SummariesServices& services, SummaryModel& model, std::string recording_id,
                                 std::string notes) {
  if (auto reason = co_await llm::summary_llm_context(services.llm)) co_return fail(std::move(*reason));
  if (blank(notes)) co_return fail("No notes to enhance. Write some notes first!");
  auto transcript = QL_CO_TRY(co_await load_transcript_for_llm(services, recording_id));
  if (blank(transcript)) co_return fail(kTranscriptEmpty);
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
  const auto kind = backend ? std::optional(backend->kind) : std::nullopt;
  const auto budget = progressive_budget(
      kind, kind == llm::LlmBackendKind::LlamaRun ? llm::local_model_trained_context(services.llm) : std::nullopt);
  if (transcript.size() <= budget.single_pass_bytes)
    co_return nonblank_answer(co_await model.stream(llm::summary_prompt(transcript, "detailed"), 1024),
                              kNoSummaryOutput);
  co_return co_await summarize_in_parts(services, model, recording_id, transcript, budget.part_bytes);
}

}  // namespace ql::summaries
