// Mutation fuzzing of the dictation clean-up's text functions: the reply
// repairs and checks a language model's answer goes through, the local
// repairs and the two prompt shapes. Each input is split at its first NUL
// byte into a dictation and a reply. Invariants that must hold for every
// input are checked and any violation aborts.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.hpp"
#include "dictation/cleanup_prompts.hpp"
#include "dictation/cleanup_reply_checks.hpp"
#include "wording/spoken_numbers.hpp"
#include "fuzz/fuzz_run.hpp"

namespace {

using namespace ql::dictation;
using ql::wording::numbers_said;
using namespace std::string_literals;

// Pushes mutated text through the clean-up functions and aborts at the first broken rule, after
// printing the input. In one_input the reply functions form a chain, each taking the previous
// one's output, and the end of the chain goes to the rejection check; the dictation functions
// mostly work on the dictation directly. mutate builds new inputs from kSeeds and kTokens, and
// main hands these to the shared driver. With an external driver only LLVMFuzzerTestOneInput is
// used, and it leads to the same checks.
[[noreturn]] void violation(const char* what, std::string_view input, std::string_view detail) {
  // Views need not end in a NUL byte, so the lengths are passed along, cut to 2000 to keep the log
  // readable; the byte count printed is still the full size.
  std::fprintf(stderr, "fuzz invariant violated: %s\ninput (%zu bytes): %.*s\ndetail: %.*s\n", what, input.size(),
               static_cast<int>(std::min<std::size_t>(input.size(), 2000)), input.data(),
               static_cast<int>(std::min<std::size_t>(detail.size(), 2000)), detail.data());
  std::abort();
}

// Trimming only removes characters at the ends, so an unchanged size means there was nothing to
// remove. Empty text counts as trimmed.
bool trimmed(std::string_view text) { return ql::text::trim_white_space(text).size() == text.size(); }

// Broken UTF-8 in the output is a violation only when the input was valid, since the mutations
// also produce invalid bytes.
void check_text(const char* what, std::string_view input, bool valid_input, const std::string& out) {
  if (valid_input && !ql::text::is_valid_utf8(out)) violation(what, input, out);
}

void one_input(std::string_view input) {
  const auto nul = input.find('\0');
  // Without a NUL byte the whole input serves as both dictation and reply. With several, the later
  // ones stay in the reply.
  const std::string_view dictation = input.substr(0, nul);
  const std::string_view reply = nul == std::string_view::npos ? input : input.substr(nul + 1);
  // Checked once for the whole input: a NUL byte is a character of its own, so splitting there
  // leaves both halves valid too.
  const bool valid = ql::text::is_valid_utf8(input);

  const std::string stripped = strip_model_role_prefixes(reply, dictation);
  if (!trimmed(stripped)) violation("stripped reply is not trimmed", input, stripped);
  check_text("stripped reply is not UTF-8", input, valid, stripped);
  const std::string unlabelled = strip_trailing_speaker_label(stripped, dictation);
  check_text("unlabelled reply is not UTF-8", input, valid, unlabelled);
  // The candidate judged below has been through all three repairs, in this order.
  const std::string candidate = paragraphize(unlabelled);
  if (!trimmed(candidate)) violation("paragraphs are not trimmed", input, candidate);
  check_text("paragraphs are not UTF-8", input, valid, candidate);

  const bool rejected = reject_meta_cleanup_reply(dictation, candidate);
  // A second call with the same arguments would expose state kept between calls.
  if (rejected != reject_meta_cleanup_reply(dictation, candidate)) violation("check is not deterministic", input, "");
  if (!reject_meta_cleanup_reply(dictation, "  ")) violation("a blank candidate passed", input, "");
  for (const auto& number : numbers_said(dictation))
    if (number.empty()) violation("a number read as nothing", input, "");
  if (numbers_said(reply) != numbers_said(reply)) violation("numbers are not read the same twice", input, "");

  const std::string spaced = normalize_spacing(dictation);
  // Repairs may join pieces of a word, which lowers the count, but must not split one.
  if (count_words(spaced) > count_words(dictation)) violation("spacing repairs added words", input, spaced);
  check_text("spaced text is not UTF-8", input, valid, spaced);
  const std::string shortened = clean_short_utterance(dictation);
  // Both must be empty or neither. The comparison is with the spaced text, not the raw dictation,
  // which may be nothing but white space.
  if (shortened.empty() != spaced.empty()) violation("short clean-up lost or made text", input, shortened);
  check_text("short clean-up is not UTF-8", input, valid, shortened);
  check_text("collapsed text is not UTF-8", input, valid, collapse_repeated_utterance(dictation));

  // A limit of 1 forces every chunk to be exactly one word, 3 gives many small chunks, and 140
  // leaves short dictations whole.
  for (std::size_t n : {std::size_t{1}, std::size_t{3}, std::size_t{140}}) {
    for (const auto& chunk : split_into_chunks(dictation, n)) {
      const std::size_t words = count_words(chunk);
      if (words == 0 || words > n) violation("chunk of the wrong size", input, chunk);
      check_text("chunk is not UTF-8", input, valid, chunk);
    }
  }

  // The cut counts bytes and may fall inside a character, so the target can be invalid UTF-8 even
  // for valid input. The two prompts built from it are therefore checked for length and ending,
  // not for encoding.
  const std::optional<std::string> target(reply.substr(0, std::min<std::size_t>(reply.size(), 400)));
  const auto instructions =
      build_cleanup_instructions(target, std::string(dictation.substr(0, 40)), std::string(reply));
  // The limit counts Unicode scalars, not bytes, and has to hold although the reply is passed in
  // whole.
  if (!instructions || ql::text::scalar_count(*instructions) > 4000)
    violation("transform instructions missing or too long", input, instructions.value_or(""));
  const std::string prompt = dictation_context_prompt(dictation, target, std::nullopt, std::string(reply));
  // The model writes its answer from the end of the prompt, so the prompt must stop right after
  // the header that opens the assistant's turn.
  if (!prompt.ends_with("<|eot_id|><|start_header_id|>assistant<|end_header_id|>\n\n"))
    violation("prompt does not end with the assistant turn", input, prompt);
}

// Seeds with a NUL byte need the s suffix; as plain literals they would end at that byte and lose
// the reply. Where a digit follows the NUL, the literal is broken in two, because \0 followed by 1
// would be read as one octal escape.
const std::vector<std::string> kSeeds = {
    "lets meet at noon\0Sure! Here is the cleaned text: Let's meet at noon."s,
    "hello there\0```text\nHello there.\n```"s,
    "ask the assistant\0Assistant: Hello.\nuser: more"s,
    "thanks for listening\0Thanks for listening. AI"s,
    "One. Two. Three. Four. Five. Version 2.5 is out. e.g. this",
    "I do n't know , really . Do you ?",
    "a b c d e f g h i j k l a b c d e f g h i j k l",
    "please clean\0I need more of the transcript to help."s,
    "The total is 4,700 and 50 euros.\0The total is four thousand seven hundred and fifty euros."s,
    "two point five million and 999,999,999,999,999 billion\0" "1.23456789012 thousand, 5:00 on 2013-05-01"s,
    "please forward the slides\0\"Amara\n\n\"I'll forward the slides.\n"s,
    "\xc3\x9f"
    "ig \xe2\x80\x83 \xe3\x80\x80 word\xc2\xa0word",
};

// Besides wording the checks react to, this holds bytes that can break UTF-8, and a NUL that moves
// the split when it lands before the first one.
const std::vector<std::string> kTokens = {
    "Sure! ",
    "Here is the cleaned text:",
    ":",
    "```",
    "\"",
    "'",
    "assistant:",
    "\nuser:",
    " system:",
    "AI",
    "User",
    ".",
    "!",
    "?",
    " ",
    "\n\n",
    "\xe2\x80\x83",
    "\xc3",
    "\xff",
    "transcript",
    "i need more",
    "n't",
    " ,",
    "\0"s,
    " and ",
    " hundred",
    " thousand",
    " point",
    " twenty",
    " five",
    " 1,000",
    "0",
    "th",
    ":",
    "-",
    " please",
    " new line ",
};

// Draws every choice from rng, so the same generator state and base give the same text again.
std::string mutate(std::mt19937_64& rng, const std::string& base) {
  std::string s = base;
  // Gives an index from 0 to n - 1. For n = 0 the subtraction would wrap to a huge upper bound,
  // hence the special case; callers still have to check for empty text before indexing.
  auto pick = [&](std::size_t n) {
    return n == 0 ? std::size_t{0} : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  const int rounds = 1 + static_cast<int>(pick(6));
  for (int r = 0; r < rounds; ++r) {
    switch (pick(6)) {
      case 0:
        if (!s.empty()) s[pick(s.size())] = static_cast<char>(pick(256));
        break;
      case 1:
        // The extra 1 allows insertion at the very end, and also makes this work on empty text.
        s.insert(pick(s.size() + 1), kTokens[pick(kTokens.size())]);
        break;
      case 2:
        if (!s.empty()) {
          const std::size_t at = pick(s.size());
          // Removes 1 to 16 bytes without passing the end: with 10 bytes and at = 8, the minimum
          // is 2, so 1 or 2 bytes go.
          s.erase(at, 1 + pick(std::min<std::size_t>(16, s.size() - at)));
        }
        break;
      case 3:
        if (!s.empty()) {
          const std::size_t at = pick(s.size());
          const std::size_t len = 1 + pick(std::min<std::size_t>(64, s.size() - at));
          // substr copies the piece first, so inserting it inside its own range is fine.
          s.insert(pick(s.size() + 1), s.substr(at, len));
        }
        break;
      case 4: {
        const std::string& other = kSeeds[pick(kSeeds.size())];
        // Joins a head of the current text to a tail of a seed; either may be empty, and the
        // seed's NUL may come along or be lost.
        s = s.substr(0, pick(s.size() + 1)) + other.substr(pick(other.size() + 1));
        break;
      }
      default:
        // The new size is at most the old one, so this only cuts.
        s.resize(pick(s.size() + 1));
        break;
    }
  }
  // The shift binds tighter than the comparison, so the limit is 16384 bytes.
  if (s.size() > 1 << 14) s.resize(1 << 14);
  return s;
}

}  // namespace

// Returns 0 for every input that comes back; a violation ends the process instead.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  one_input(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

#ifndef QL_FUZZ_EXTERNAL_DRIVER
int main(int argc, char** argv) {
  return ql::fuzz::run_text_fuzz_target(
      argc, argv, {"fuzz_cleanup_text", kSeeds, one_input, [](std::mt19937_64& rng, const std::string& base) {
                     return mutate(rng, base);
                   }});
}
#endif
