/*
 * Builds the whole text sent to the model for each feature: constants give the system rules and
 * the request, the transcript is joined on at the end of the user turn, and llama3_frame wraps
 * both in chat markers. For a summary the request comes from the chosen style. The system texts
 * tell the model to keep to what the transcript says, and what to answer when it holds too little.
 */
#include "llm/prompts.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "core/text.hpp"
#include "llm/text_shaping.hpp"

namespace ql::llm {

namespace {

// Bounds the summary and action-item prompts, counted in bytes and not characters; the latest part
// of a longer transcript is kept.
constexpr std::size_t kPromptTranscriptBytes = 30000;

constexpr std::string_view kBulletsInstruction = "Summarize the key points in 3-5 concise bullet points.";

constexpr std::string_view kSummarySystem =
    "You are a helpful assistant that summarizes meeting transcripts.\n\n"
    "CRITICAL: Only summarize what is EXPLICITLY stated in the transcript. NEVER invent or fabricate content. "
    "If the transcript lacks substantive content, say \"Not enough content to summarize.\"";

constexpr std::string_view kActionItemsSystem =
    "You are a helpful assistant that extracts action items from meeting transcripts.\n\n"
    "CRITICAL: Only extract action items that are EXPLICITLY stated in the transcript. NEVER invent or fabricate "
    "action items. If no action items are mentioned, say \"No action items found in this transcript.\"";

// The sentence for no items is the same as in the system text, so the model is given one wording
// for that case. The text ends at the transcript heading because the transcript is appended
// directly.
constexpr std::string_view kActionItemsUser =
    "Extract all action items and tasks from this transcript.\n\n"
    "Output format (MUST follow):\n"
    "- Return ONLY a Markdown bullet list using \"- \" at the start of each item (one item per line).\n"
    "- Do NOT include a title, preamble, or notes.\n"
    "- Do NOT use Unicode bullets like \"\u2022\".\n"
    "- If an owner or deadline is explicitly stated, include it in parentheses at the end of the item.\n"
    "- If no action items are mentioned, output exactly: No action items found in this transcript.\n\n"
    "Transcript:\n";

constexpr std::string_view kCatchUpSystem =
    "You are a helpful meeting assistant. Give a quick, focused catch-up on what was just discussed.\n\n"
    "CRITICAL RULES:\n"
    "- ONLY summarize what is EXPLICITLY stated in the transcript below\n"
    "- NEVER invent, assume, or fabricate any content not in the transcript\n"
    "- If the transcript contains minimal or no substantive discussion, say \"Not enough content to summarize yet\"\n"
    "- If it's just greetings or test audio, say so honestly\n"
    "- Output EXACTLY 3 short bullet points\n"
    "- Keep each bullet to one sentence\n"
    "- No intro, no outro, no headings, no paragraphs";

// The request is split where the number goes: 15 gives "on the last 15 minutes of this meeting".
constexpr std::string_view kCatchUpUserHead = "I need a quick catch-up on the last ";
constexpr std::string_view kCatchUpUserTail =
    " minutes of this meeting.\n\n"
    "Return EXACTLY these 3 bullets, based ONLY on the transcript below:\n"
    "- Current topic\n"
    "- Key points\n"
    "- Decisions or action items\n\n"
    "If the transcript is too brief or lacks real content, still return 3 short bullets and say there is not "
    "enough substantive content yet.\n\n"
    "Recent transcript:\n";

}  // namespace

// The system and user turns are closed with eot_id, while the assistant turn is left open for the
// model to continue. Both texts go in unchanged.
std::string llama3_frame(std::string_view system, std::string_view user) {
  std::string out;
  out.reserve(system.size() + user.size() + 160);
  out += "<|begin_of_text|><|start_header_id|>system<|end_header_id|>\n\n";
  out += system;
  out += "<|eot_id|><|start_header_id|>user<|end_header_id|>\n\n";
  out += user;
  out += "<|eot_id|><|start_header_id|>assistant<|end_header_id|>\n\n";
  return out;
}

std::string summary_style_instruction(const std::optional<std::string>& style) {
  // A name with white space around it matches none of these three and becomes the instruction
  // itself: " detailed " gives "detailed".
  if (!style || *style == "bullets") return std::string(kBulletsInstruction);
  if (*style == "detailed") return "Provide a comprehensive summary with key decisions, action items, and important quotes.";
  if (*style == "paragraph") return "Write a brief 2-3 sentence summary of the main discussion.";
  const auto trimmed = text::trim_white_space(*style);
  if (trimmed.empty()) return std::string(kBulletsInstruction);
  return std::string(trimmed);
}

std::string summary_prompt(std::string_view transcript, const std::optional<std::string>& style) {
  // Style and transcript are format arguments, so braces in them stay plain text.
  const std::string user = fmt::format("{}\n\nTranscript:\n{}", summary_style_instruction(style),
                                       take_text_tail(transcript, kPromptTranscriptBytes));
  return llama3_frame(kSummarySystem, user);
}

std::string action_items_prompt(std::string_view transcript) {
  std::string user(kActionItemsUser);
  user += take_text_tail(transcript, kPromptTranscriptBytes);
  return llama3_frame(kActionItemsSystem, user);
}

// Appends the transcript with no cut of its own, unlike the other two prompts.
std::string catch_up_prompt(std::uint32_t minutes, std::string_view transcript) {
  std::string user(kCatchUpUserHead);
  user += std::to_string(minutes);
  user += kCatchUpUserTail;
  user += transcript;
  return llama3_frame(kCatchUpSystem, user);
}

}  // namespace ql::llm
