#pragma once
// The text functions of the dictation clean-up: the repairs made to a
// language model's reply before it is used (preambles, code fences,
// quotes, chat-role labels), the check that decides whether the repaired
// reply is a clean-up of the dictation at all, and the local repairs used
// when no model reply is (spacing, a transcript recognised twice in a row,
// paragraphs of three sentences, the capital of a very short utterance).
//
// White space is Unicode's White_Space; a word counted is a maximal run of
// characters that are not white space, and the words compared are
// wording::comparison_words. Pure, deterministic functions: no
// state, no failure on any input, safe from any thread. `dictation` is
// always the de-duplicated transcript the reply answers.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::dictation {

// The number of words.
std::size_t count_words(std::string_view text);

// The trimmed text cut into chunks of at most `words_per_chunk` words,
// keeping sentences (split after every ".", "!" or "?") whole where they
// fit; a sentence longer than a chunk is cut into word groups. Empty for a
// blank text. Throws std::invalid_argument("chunk size must be non-zero")
// for 0.
std::vector<std::string> split_into_chunks(std::string_view text, std::size_t words_per_chunk);

// A transcript of 24 words or more, an even count, whose second half
// repeats its first (94 % of the word pairs equal, ignoring case and outer
// punctuation) becomes its first half joined by single spaces; any other
// text is returned unchanged.
std::string collapse_repeated_utterance(std::string_view text);

// collapse_repeated_utterance, trimmed; a text without a blank line and
// with more than 3 sentences gets a blank line before every third
// sentence (sentences end at ".", "!" or "?" before white space or the end).
std::string paragraphize(std::string_view text);

// Words joined by single spaces, the space before , . ! ? ; : and "n't"
// removed, then paragraphize.
std::string normalize_spacing(std::string_view text);

// normalize_spacing with the first character upper-cased (full mapping:
// "ß" gives "SS").
std::string clean_short_utterance(std::string_view text);

// The reply without a polite preamble that ends in a colon, code fences,
// enclosing quotes or brackets, a quote mark at a line's start or end that
// nothing on the line closes (unless the dictation holds one), leading
// role prefixes ("assistant:", "system:",
// "user:") and whatever follows a role marker, unless the dictation itself
// uses the role's word. Possibly empty.
std::string strip_model_role_prefixes(std::string_view reply, std::string_view dictation);

// The text without a last word "AI", "User", "System" or "Assistant"
// (case-sensitive) that the dictation does not contain.
std::string strip_trailing_speaker_label(std::string_view text, std::string_view dictation);

// Why the candidate is not a clean-up of the dictation, as the name of the
// first check that refuses it, or none when it is one:
//   "empty";
//   "meta_talk": it talks about the transcript;
//   "prompt_label": it repeats a label of the prompt ("Raw transcript:");
//   "letter_part": it adds a greeting, sign-off or subject line;
//   "added_line": it has more lines than the dictation ("new line"
//     commands, paragraphs, a dictated greeting or sign-off aside);
//   "added_sentence", "brought_in_words": words the dictation never said;
//   "lead_in", "added_clause": a clause of words the dictation never
//     said, grammar words counted ('I would say, "..."');
//   "changed_number": its numbers (in words or digits) are not the
//     dictation's;
//   "changed_date": its months and weekdays are not the dictation's;
//   "speaks_of_the_request": "the user", "the transcript";
//   "turned_negation": a way of saying no ("not", "n't", "never", "no",
//     "nothing", "nobody", "none", "neither", "nor", "without", ...)
//     brought in or left out;
//   "changed_tense": a verb's tense changed or a modal verb brought in
//     ("is" as "was", "will" added);
//   "lost_condition": an "if" or a "whether" left out;
//   "added_person": a word naming a person brought in ("I", "he", "my");
//   "added_qualifier": a hedge or a bound brought in ("approximately",
//     "about" before a number);
//   "lost_qualifier": a hedge or a verb of opinion left out ("I think");
//   "lost_request": a "please" or the verb of a request left out;
//   "lost_question": a dictated question no longer asked, whether it ends
//     in "?" or opens as a question ("is the deployment ..." with a full
//     stop);
//   "dropped_words": dictated words left out;
//   "replaced_word": a dictated word replaced by another, not by its own
//     spelling put right;
//   "repeated_words": a run of two words said twice or more, and more
//     often than the dictation says it;
//   "few_shared_words", "lost_a_quarter", "too_long": the shares of words
//     and the lengths of a clean-up.
// The names never hold the texts' words: they are for the log.
std::optional<std::string_view> cleanup_reply_refusal(std::string_view dictation, std::string_view candidate);

// A refusal of cleanup_reply_refusal with the words that made the check
// refuse: the dictation's words lost or changed, or the candidate's own
// (a few words, never the whole text). The words are the user's: they go
// to the log only at the info level, which the debug switch sets.
struct CleanupRefusal {
  std::string_view check;
  std::string words;
};
std::optional<CleanupRefusal> cleanup_reply_fault(std::string_view dictation, std::string_view candidate);

// Whether cleanup_reply_refusal refuses the candidate.
bool reject_meta_cleanup_reply(std::string_view dictation, std::string_view candidate);

}  // namespace ql::dictation
