#pragma once
// Help while a meeting is still going on, over the live transcript the
// front end holds: a catch-up on the last few minutes and a summary of the
// meeting so far. Both stream their answer on "llm-token" (closed by
// "llm-complete") through the summarisation router, return nothing and
// store nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "llm/llm_services.hpp"
#include "llm/transcript_segment_input.hpp"

namespace ql::llm {

inline constexpr std::uint32_t kLiveAssistantTokens = 512;
inline constexpr std::size_t kLiveSummaryTailBytes = 30000;
inline constexpr std::size_t kCatchUpMinimumWords = 20;
inline constexpr const char* kNotEnoughToCatchUp =
    "Not enough content to summarize yet. Please wait for more discussion.";

// The lines stamped at or after `cutoff_ms` (milliseconds since the epoch),
// in the array's order, joined by line feeds.
std::string catch_up_window_text(const std::vector<TranscriptSegmentInput>& segments, std::int64_t cutoff_ms);
// The runs of characters that are not white space.
std::size_t count_words(std::string_view text);

// The live summary prompt over the transcript's last kLiveSummaryTailBytes.
std::string live_summary_prompt(std::string_view transcript);

// With fewer than kCatchUpMinimumWords words in the window, the canned
// message travels as "llm-token" and "llm-complete" instead of a model's
// answer. The window ends at the runtime's system clock.
Task<Result<void>> catch_me_up(LlmServices llm, std::vector<TranscriptSegmentInput> segments, std::uint32_t minutes);
Task<Result<void>> live_summarize_transcript(LlmServices llm, std::string transcript);

}  // namespace ql::llm
