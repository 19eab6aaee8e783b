// Turns live transcript text into a short model answer through two coroutines that take the same
// steps in the same order. Each first awaits summary_llm_context, where a returned reason ends the
// call as an error, then checks its text, and only then calls summarize_with_fallback. The
// catch-up narrows its input by time, the live summary by size. The answer's text is dropped here,
// so a caller learns only success or the error.
#define QL_LOG_TARGET "quillory_recorder_lib::llm"
#include "llm/live_assistant.hpp"

#include <chrono>

#include "core/text.hpp"
#include "llm/llm_readiness.hpp"
#include "llm/prompts.hpp"
#include "llm/router.hpp"
#include "llm/text_shaping.hpp"

namespace ql::llm {

namespace {

constexpr const char* kNoLiveTranscriptYet = "No transcript yet - wait for some speech to be transcribed";

constexpr std::string_view kLiveSummarySystem =
    "You are a helpful assistant providing real-time meeting support. The meeting is still ongoing.\n\nCRITICAL: "
    "Only summarize what is EXPLICITLY stated in the transcript. NEVER invent or fabricate content. If the "
    "transcript only contains greetings or test audio, say so honestly.";
constexpr std::string_view kLiveSummaryUser =
    "Summarize what has happened so far in this ongoing meeting. Focus on key points and decisions made. Only "
    "include information that is actually in the transcript.\n\nMeeting transcript (so far):\n";

}  // namespace

std::string catch_up_window_text(const std::vector<TranscriptSegmentInput>& segments, std::int64_t cutoff_ms) {
  std::string text;
  bool first = true;
  // The flag, not text.empty(), decides the separator, so an empty first segment still counts as a
  // line: "" and "b" give "\nb".
  for (const auto& segment : segments) {
    if (segment.timestamp < cutoff_ms) continue;
    if (!first) text += '\n';
    text += segment.text;
    first = false;
  }
  return text;
}

std::size_t count_words(std::string_view text) { return text::white_space_words(text).size(); }

std::string live_summary_prompt(std::string_view transcript) {
  std::string user(kLiveSummaryUser);
  // Only the transcript is cut; the instructions ahead of it stay whole however long the meeting
  // runs.
  user += take_text_tail(transcript, kLiveSummaryTailBytes);
  return llama3_frame(kLiveSummarySystem, user);
}

// Parameters are taken by value because the coroutine still reads them after its first suspension,
// when a caller's references could be gone.
Task<Result<void>> catch_me_up(LlmServices llm, std::vector<TranscriptSegmentInput> segments, std::uint32_t minutes) {
  if (auto reason = co_await summary_llm_context(llm)) co_return fail(*reason);
  if (segments.empty()) co_return fail(kNoLiveTranscriptYet);
  const auto now_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(llm.clock().system_now().time_since_epoch()).count();
  // Signed and saturating: a window longer than the epoch keeps everything.
  const std::int64_t window_ms = static_cast<std::int64_t>(minutes) * 60000;
  // With minutes = 5 the cutoff lies 300000 ms before now.
  const std::string text = catch_up_window_text(segments, now_ms - window_ms);
  // Must precede the word count: white space alone has zero words and would otherwise end as a
  // success with the canned message.
  if (text::is_blank(text)) co_return fail(fmt::format("No transcript in the last {} minutes", minutes));
  // 19 words get the canned message, 20 go to the model.
  if (count_words(text) < kCatchUpMinimumWords) {
    (void)llm.events.emit(kLlmTokenEvent, EventBus::Payload(kNotEnoughToCatchUp));
    (void)llm.events.emit("llm-complete", EventBus::Payload(nullptr));
    co_return Result<void>{};
  }
  auto answer = co_await summarize_with_fallback(llm, catch_up_prompt(minutes, text), kLiveAssistantTokens);
  if (!answer) co_return std::unexpected(answer.error());
  co_return Result<void>{};
}

Task<Result<void>> live_summarize_transcript(LlmServices llm, std::string transcript) {
  if (auto reason = co_await summary_llm_context(llm)) co_return fail(*reason);
  if (text::is_blank(transcript)) co_return fail(kNoLiveTranscriptYet);
  auto answer = co_await summarize_with_fallback(llm, live_summary_prompt(transcript), kLiveAssistantTokens);
  if (!answer) co_return std::unexpected(answer.error());
  co_return Result<void>{};
}

}  // namespace ql::llm
