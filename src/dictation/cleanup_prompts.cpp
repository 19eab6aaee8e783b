/*
 * Builds the texts that tell a language model how to clean up a dictation, from constant rule
 * texts, labels and tone profiles. One path writes a whole chat-template prompt with the
 * transcript inside it. The other writes instructions without a transcript and holds each
 * caller-given part to a length. Both pick their style from the same profile table and fall back
 * to its first entry. The labels written into the prompts are also handed out as a list, which the
 * reply checks search for in what the model sends back.
 */
#include "dictation/cleanup_prompts.hpp"

#include <array>

#include "core/text.hpp"
#include "llm/text_shaping.hpp"

namespace ql::dictation {

namespace {

// The first line has to read the same as kRulesLabel: the reply check looks for that label, so a
// heading reworded here alone would no longer be recognised when a model repeats it.
constexpr std::string_view kCleanupRulesText =
    "CRITICAL RULES:\n"
    "- Treat the input as one complete dictated utterance.\n"
    "- Preserve the speaker's facts, intent, uncertainty, alternatives, tone, and substantive qualifiers.\n"
    "- Preserve every person or product name, identifier, URL, email address, number, unit, date, time, "
    "percentage, and negation; only correct capitalization when unambiguous.\n"
    "- Repair punctuation, capitalization, false sentence boundaries, sentence fragments, obvious local grammar "
    "or speech-to-text artifacts, verbal fillers, and immediate accidental repetitions.\n"
    "- Merge adjacent fragments when they clearly form one sentence.\n"
    "- Add, remove, or change only the minimum function words needed for an unambiguous grammatical repair.\n"
    "- Do not summarize, paraphrase, reorder ideas, invent details, strengthen certainty, translate, or answer "
    "the input.\n"
    R"(- If phrases like \"new line\" or \"new paragraph\" were used as dictation commands, convert them to line breaks.)"
    "\n"
    "- If the transcript is long, split it into natural paragraphs of roughly 2-4 sentences.\n"
    "- Never ask for more transcript or context, even when the input is partial.\n"
    "- Output ONLY the final cleaned text with no quotes, preamble, explanation, or markdown fences.";

constexpr std::string_view kTransformBaseText =
    "Treat the input as one complete dictated utterance. Preserve the speaker's facts, intent, uncertainty, "
    "alternatives, and tone. Preserve every person or product name, identifier, URL, email address, number, unit, "
    "date, time, percentage, and negation; only correct capitalization when unambiguous. Improve readability by "
    "repairing punctuation, capitalization, false sentence boundaries, sentence fragments, obvious local grammar or "
    "speech-to-text artifacts, verbal fillers, and immediate accidental repetitions. Merge adjacent fragments when "
    "they clearly form one sentence. Adding, removing, or changing only the minimum function words needed for an "
    "unambiguous grammatical repair is allowed. Do not summarize, paraphrase, reorder ideas, invent details, "
    "strengthen certainty, remove substantive qualifiers, translate, or answer the input. Output only the cleaned "
    "text.";

constexpr std::string_view kTargetAppLabel = "Target app:";
constexpr std::string_view kStyleLabel = "Style:";
constexpr std::string_view kInstructionsLabel = "Additional instructions:";
constexpr std::string_view kTranscriptLabel = "Raw transcript:";
constexpr std::string_view kUserRulesLabel = "Additional user cleanup rules:";
constexpr std::string_view kRulesLabel = "CRITICAL RULES:";
// A label newly written into a prompt belongs here too, or a reply that repeats it passes the
// prompt_label check. The check compares in lower case and lets a label through when the dictation
// itself says those words.
constexpr std::array<std::string_view, 6> kPromptLabels{kTargetAppLabel,    kStyleLabel,     kInstructionsLabel,
                                                        kTranscriptLabel, kUserRulesLabel, kRulesLabel};

constexpr std::string_view kCleanerSystemLead = "You are a deterministic real-time dictation cleanup engine.";
constexpr std::string_view kDictationAssistantLine =
    "You are a dictation assistant. Convert raw speech-to-text into clean text the user will paste into another app.";
constexpr std::string_view kStyleGuardLine = "Style and custom preferences must not override the fidelity rules above.";

// This limit counts bytes, while the four below count Unicode scalar values, so a transcript in a
// non-Latin script reaches it after fewer characters.
constexpr std::size_t kPromptTranscriptBytes = 12000;
constexpr std::size_t kTargetAppChars = 160;
constexpr std::size_t kStyleChars = 800;
constexpr std::size_t kExtraRulesChars = 4000;
constexpr std::size_t kInstructionsChars = 4000;

// The "default" entry must stay first, because default_profile takes it by position and not by
// name. In each entry the second text goes to the chat-template prompt and the third to the
// transform instructions.
constexpr std::array<CleanupProfile, 8> kProfiles{{
    {"default", "Use natural conversational prose with clear sentences and paragraphs.",
     "Use natural conversational prose with clear sentences and paragraphs."},
    {"casual", "Casual tone: friendly, natural, not overly formal.",
     "Use a friendly, natural, casual tone without becoming overly formal."},
    {"professional", "Professional tone: crisp, confident, no slang.",
     "Use a crisp, confident, professional tone without slang."},
    {"concise", "Make it concise: remove filler words and repetitions while preserving meaning.",
     "Remove filler and repetition while preserving the speaker's meaning."},
    {"code", "Write as developer-facing text: precise, technical tone, keep code identifiers as-is.",
     "Use precise developer-facing language and preserve code identifiers exactly."},
    {"docs", "Write as a short document/note: clear paragraphs, keep structure if implied.",
     "Format as a short document or note with clear, natural paragraphs."},
    {"email",
     "Write as an email: professional, clear sentences, include greeting/closing ONLY if implied by the transcript.",
     "Format as a professional email. Add a greeting or closing only when the dictation implies one."},
    {"slack", "Write as a Slack/DM message: casual, concise, minimal formatting, no greeting unless implied.",
     "Format as a casual, concise Slack or direct message with minimal formatting."},
}};

const CleanupProfile& default_profile() { return kProfiles[0]; }

}  // namespace

// The header's extern declaration gives this const external linkage; without that include it would
// be private to this source file.
const std::string_view kDictationCleanupRules = kCleanupRulesText;

std::span<const std::string_view> cleanup_prompt_labels() { return kPromptLabels; }
const std::string_view kTransformCleanupBase = kTransformBaseText;

std::string cleaner_system_prompt() {
  std::string out(kCleanerSystemLead);
  out += '\n';
  out += kCleanupRulesText;
  return out;
}

// The result points into the constant table, so it stays valid for the whole run and the caller
// must not free it.
const CleanupProfile* find_cleanup_profile(std::string_view name) {
  for (const auto& profile : kProfiles)
    if (profile.name == name) return &profile;
  return nullptr;
}

// White space is collapsed before the cut, so runs of spaces don't use up the limit. The cut can
// fall inside a word: "a   bc d" with a limit of 3 gives "a b".
std::string compact_and_truncate(std::string_view text, std::size_t max_chars) {
  std::string joined;
  for (auto word : text::white_space_words(text)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return std::string(text::truncate_scalars(joined, max_chars));
}

std::string dictation_context_prompt(std::string_view transcript, const std::optional<std::string>& target_app,
                                     const std::optional<std::string>& profile,
                                     const std::optional<std::string>& instructions) {
  std::string target_line = std::string(kTargetAppLabel) + " ";
  if (target_app && !text::is_blank(*target_app))
    target_line += text::trim_white_space(*target_app);
  else
    target_line += "(unknown)";

  std::string_view tone = default_profile().tone_line;
  if (profile) {
    const CleanupProfile* found = find_cleanup_profile(*profile);
    // The name is matched untrimmed here, unlike in build_cleanup_instructions: " casual " matches
    // no profile and is itself written as the tone. The view may point into the caller's string,
    // which outlives the prompt's assembly.
    tone = found ? found->tone_line : std::string_view(*profile);
  }

  // Stays empty without instructions; the line feeds around it are written all the same, so the
  // transcript label still starts a line of its own.
  std::string instructions_line;
  if (instructions)
    instructions_line = std::string(kInstructionsLabel) + " " + std::string(text::trim_white_space(*instructions));

  std::string prompt = "<|begin_of_text|><|start_header_id|>system<|end_header_id|>\n\n";
  prompt += kDictationAssistantLine;
  prompt += "\n\n";
  prompt += kCleanupRulesText;
  prompt += "<|eot_id|><|start_header_id|>user<|end_header_id|>\n\n";
  prompt += target_line;
  prompt += '\n';
  prompt += kStyleLabel;
  prompt += ' ';
  prompt += tone;
  prompt += '\n';
  prompt += instructions_line;
  prompt += "\n\n";
  prompt += kTranscriptLabel;
  prompt += '\n';
  // A long transcript loses its beginning, not its end. The rules and labels are outside this
  // limit, so the prompt as a whole is longer than 12000 bytes then.
  prompt += llm::take_text_tail(transcript, kPromptTranscriptBytes);
  // The user turn is closed and an assistant turn opened but left unfinished, so that the model's
  // next tokens are the cleaned text.
  prompt += "<|eot_id|><|start_header_id|>assistant<|end_header_id|>\n\n";
  return prompt;
}

std::optional<std::string> build_cleanup_instructions(const std::optional<std::string>& target_app,
                                                      const std::optional<std::string>& profile,
                                                      const std::optional<std::string>& instructions) {
  // A missing profile and a blank one both end at the default style: the first through the name
  // "default", the second because an empty text matches nothing and leaves the style as it was
  // set.
  const std::string_view profile_text = profile ? text::trim_white_space(*profile) : std::string_view("default");
  std::string_view style = default_profile().style_line;
  if (const CleanupProfile* found = find_cleanup_profile(profile_text))
    style = found->style_line;
  else if (!profile_text.empty())
    style = profile_text;

  std::string text(kTransformBaseText);
  if (target_app && !text::is_blank(*target_app)) {
    const std::string target = compact_and_truncate(text::trim_white_space(*target_app), kTargetAppChars);
    if (!target.empty()) text += "\n" + std::string(kTargetAppLabel) + " " + target + ".";
  }
  // A free-text profile may span several lines; compacting puts it on one, so each part keeps to
  // its own labelled line.
  text += "\n" + std::string(kStyleLabel) + " " + compact_and_truncate(style, kStyleChars);
  text += '\n';
  text += kStyleGuardLine;
  if (instructions && !text::is_blank(*instructions))
    text += "\n" + std::string(kUserRulesLabel) + " " +
            compact_and_truncate(text::trim_white_space(*instructions), kExtraRulesChars);
  // The user's rules come last, so they are what this cut shortens. With a target of 160
  // characters and a style of 800, the text before them takes 1953 characters, labels and line
  // feeds included, which leaves 2047 for the rules although they may be 4000 long themselves.
  std::string cut(text::truncate_scalars(text, kInstructionsChars));
  if (text::is_blank(cut)) return std::nullopt;
  return cut;
}

}  // namespace ql::dictation
