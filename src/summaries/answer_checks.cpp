#include "summaries/answer_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "core/text.hpp"

namespace ql::summaries {

using wording::comparison_words;
using wording::says_in_a_row;

namespace {

// A sentence of an instruction shorter than this is a heading or an item
// the answer is asked to hold ("Key topics discussed"), not a rule.
constexpr std::size_t kInstructionWords = 6;
// An answer's sentence is an instruction written back when at least this
// many words of one stand in it in a row, and they are most of it.
constexpr std::size_t kEchoRunWords = 4;
constexpr double kEchoShare = 0.6;
// Sentences shorter than this say too little to be told apart.
constexpr std::size_t kUnitWords = 4;
// A heading that shares this share of an instruction's words in a row is
// the instruction.
constexpr double kHeadingEchoShare = 0.8;
// Two sentences are one said again when they differ in one word only, put
// in, left out or changed (a loop that counts: "Budget for fifth quarter",
// "Budget for sixth quarter", ...), when the shorter is the longer's
// beginning (a loop that runs into the token limit ends its last one
// early), or when they begin with this many of the same words and those
// are most of the longer one.
constexpr std::size_t kRepeatPrefixWords = 6;
constexpr double kRepeatPrefixShare = 0.75;
// A sentence said this many times more than the meeting says it.
constexpr std::size_t kLoopTimes = 3;
// A sentence of this many words or more that stands in the transcript word
// for word is copied; more than this many of them make a list of the
// meeting's sentences, not a summary.
constexpr std::size_t kCopiedSentenceWords = 6;
constexpr std::size_t kCopiedSentences = 5;
// A copy runs on past two spoken sentences (some 12 words each): a
// summary may quote a sentence, or pick several, but not go on reading.
constexpr std::size_t kCopyRunWords = 25;
// An offered answer inside a longer sentence stands for it only when it
// says more than a word or two ("Recording" inside a sentence is no answer).
constexpr std::size_t kOfferedInsideWords = 3;

bool all_digits(const std::string& word) {
  return std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A sentence of a text: where it stands, and whether it is a heading (its
// line begins with "#", or it ends with ":").
struct Sentence {
  std::string_view text;
  bool heading = false;
};

bool ends_sentence(std::string_view text, std::size_t at, std::size_t after) {
  if (after < text.size() && !text::is_white_space(static_cast<unsigned char>(text[after]))) return false;
  const char c = text[at];
  return c == '.' || c == '!' || c == '?' || c == ':' || text.substr(at, 3) == "\u2026";
}

std::vector<Sentence> sentences_of(std::string_view text) {
  std::vector<Sentence> out;
  const auto push = [&](std::string_view piece, bool line_heading) {
    piece = text::trim_white_space(piece);
    if (!piece.empty()) out.push_back({piece, line_heading || piece.ends_with(':')});
  };
  std::size_t line_start = 0;
  while (line_start <= text.size()) {
    const std::size_t lf = std::min(text.find('\n', line_start), text.size());
    const std::string_view line = text.substr(line_start, lf - line_start);
    const bool line_heading = text::trim_white_space_start(line).starts_with('#');
    std::size_t from = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const std::size_t width = line.substr(i, 3) == "\u2026" ? 3 : 1;
      if (ends_sentence(line, i, i + width)) {
        push(line.substr(from, i + width - from), line_heading);
        from = i + width;
      }
      i += width - 1;
    }
    push(line.substr(from), line_heading);
    line_start = lf + 1;
  }
  return out;
}

// The prompt without the chat template's markers, and its quoted texts
// apart (the quotes are ASCII or typographic).
struct PromptParts {
  std::string own;
  std::vector<std::string> quoted;
};
PromptParts split_prompt(std::string_view prompt) {
  PromptParts parts;
  std::string* into = &parts.own;
  for (std::size_t i = 0; i < prompt.size();) {
    if (prompt.substr(i, 2) == "<|") {
      const auto close = prompt.find("|>", i + 2);
      if (close != std::string_view::npos) {
        parts.own += '\n';
        i = close + 2;
        continue;
      }
    }
    const std::size_t width = prompt.substr(i, 3) == "\u201c" || prompt.substr(i, 3) == "\u201d" ? 3 : 1;
    if (width == 3 || prompt[i] == '"') {
      if (into == &parts.own) {
        parts.quoted.emplace_back();
        into = &parts.quoted.back();
      } else {
        into = &parts.own;
      }
      i += width;
      continue;
    }
    *into += prompt[i];
    ++i;
  }
  return parts;
}

Words without_leading_numbers(Words words) {
  const auto first = std::find_if(words.begin(), words.end(), [](const std::string& w) { return !all_digits(w); });
  words.erase(words.begin(), first);
  return words;
}

// The length of the longest run of words `a` and `b` share in a row.
std::size_t longest_shared_run(const Words& a, const Words& b) {
  std::vector<std::size_t> previous(b.size() + 1, 0), current(b.size() + 1, 0);
  std::size_t best = 0;
  for (const auto& word : a) {
    for (std::size_t j = 0; j < b.size(); ++j) {
      current[j + 1] = word == b[j] ? previous[j] + 1 : 0;
      best = std::max(best, current[j + 1]);
    }
    std::swap(previous, current);
  }
  return best;
}

// Whether `a` becomes `b` by putting in, leaving out or changing at most
// one word.
bool within_one_word(const Words& a, const Words& b) {
  const Words& longer = a.size() >= b.size() ? a : b;
  const Words& shorter = a.size() >= b.size() ? b : a;
  if (longer.size() - shorter.size() > 1) return false;
  std::size_t i = 0;
  while (i < shorter.size() && shorter[i] == longer[i]) ++i;
  if (i == shorter.size()) return true;
  const std::size_t skip = longer.size() == shorter.size() ? 1 : 0;
  return std::equal(shorter.begin() + static_cast<std::ptrdiff_t>(i + skip), shorter.end(),
                    longer.begin() + static_cast<std::ptrdiff_t>(i + 1));
}

// Whether `u`, said after `e`, says it again (see kRepeatPrefixWords);
// `last`: `u` ends the answer.
bool says_again(const Words& e, const Words& u, bool last) {
  if (within_one_word(e, u)) return true;
  const Words& longer = e.size() >= u.size() ? e : u;
  const Words& shorter = e.size() >= u.size() ? u : e;
  const auto shared = static_cast<std::size_t>(
      std::mismatch(shorter.begin(), shorter.end(), longer.begin()).first - shorter.begin());
  if (last && &shorter == &u && shared == u.size()) return true;
  return shared >= kRepeatPrefixWords &&
         static_cast<double>(shared) >= kRepeatPrefixShare * static_cast<double>(longer.size());
}

}  // namespace

std::vector<Words> prompt_sentences(std::string_view prompt) {
  std::vector<Words> out;
  const auto parts = split_prompt(prompt);
  for (const auto& sentence : sentences_of(parts.own)) {
    auto words = comparison_words(sentence.text);
    // A condition the prompt names ("If the transcript lacks substantive
    // content") is the model's to state as its answer.
    if (!words.empty() && words.front() != "if") out.push_back(std::move(words));
  }
  return out;
}

std::vector<Words> offered_answers(std::string_view prompt) {
  std::vector<Words> out;
  for (const auto& quoted : split_prompt(prompt).quoted)
    if (auto words = comparison_words(quoted); !words.empty()) out.push_back(std::move(words));
  return out;
}

SummaryChecks::SummaryChecks(std::span<const std::string> prompts, std::string_view transcript, Copies copies)
    : copies_(copies) {
  for (const auto& prompt : prompts) {
    for (auto& sentence : prompt_sentences(prompt))
      if (sentence.size() >= kInstructionWords) instructions_.push_back(std::move(sentence));
    for (auto& offered : offered_answers(prompt)) offered_.push_back(std::move(offered));
  }
  if (text::is_blank(transcript)) return;
  transcript_ = comparison_words(transcript);
  transcript_runs_.emplace(transcript_, kCopyRunWords);
  stated_ = facts_stated(transcript, Reading::Source);
  // The prompts' own numbers ("3-5 bullet points") are the model's to
  // repeat.
  for (const auto& prompt : prompts) stated_->numbers.merge(facts_stated(prompt, Reading::Source).numbers);
}

std::optional<AnswerFault> SummaryChecks::fault(std::string_view answer) const {
  const auto sentences = sentences_of(answer);
  struct Unit {
    Words words;
    std::string_view sentence;
  };
  std::vector<Unit> units;
  Words flowing;  // the answer's words, without its list numbers
  // The first number or date the meeting did not say: a fault once the
  // answer is found to be otherwise a summary.
  std::optional<AnswerFault> unsaid;
  for (const auto& sentence : sentences) {
    auto words = comparison_words(sentence.text);
    // A list's number ("11." before "[Speaker 2] I agree.") stands as a
    // sentence of its own.
    if (std::all_of(words.begin(), words.end(), all_digits)) continue;
    if (stated_ && !unsaid) {
      if (const auto fact = first_unsaid_fact(sentence.text, *stated_, answer))
        unsaid = AnswerFault{fact->is_date ? kUnsaidDateFault : kUnsaidNumberFault,
                             fmt::format("{} in \"{}\"", fact->fact, sentence.text)};
    }
    flowing.insert(flowing.end(), words.begin(), words.end());
    auto unit = without_leading_numbers(std::move(words));
    if (unit.size() < kUnitWords) continue;
    const bool offered = std::any_of(offered_.begin(), offered_.end(), [&](const Words& o) {
      return says_in_a_row(o, unit) || (o.size() >= kOfferedInsideWords && says_in_a_row(unit, o));
    });
    if (!offered) {
      for (const auto& instruction : instructions_) {
        const std::size_t run = longest_shared_run(unit, instruction);
        if (run < kEchoRunWords) continue;
        // A heading may name what it was asked for ("Key decisions and
        // action items:"); one that is most of the instruction is the
        // instruction ("Summarize the key points in 3-5 bullet points:").
        const bool echo = sentence.heading
                              ? static_cast<double>(run) >= kHeadingEchoShare * static_cast<double>(instruction.size())
                              : static_cast<double>(run) >= kEchoShare * static_cast<double>(unit.size());
        if (echo) return AnswerFault{kEchoFault, std::string(sentence.text)};
      }
    }
    units.push_back({std::move(unit), sentence.text});
  }

  // A sentence said again, more often than the meeting says it: a real
  // meeting's "I agree with you, Tom" may stand in its summary as often as
  // it was said.
  std::size_t repeats = 0;
  std::optional<std::string_view> looping;
  // How often the transcript says runs of each length a repeat has.
  std::map<std::size_t, wording::RunCounts> said_in_meeting;
  const auto times_said = [&](const Words& words) -> std::size_t {
    if (transcript_.empty()) return 0;
    auto found = said_in_meeting.find(words.size());
    if (found == said_in_meeting.end()) found = said_in_meeting.try_emplace(words.size(), transcript_, words.size()).first;
    return found->second.count(words);
  };
  for (std::size_t i = 1; i < units.size(); ++i) {
    const auto& u = units[i].words;
    const auto earlier = units.begin() + static_cast<std::ptrdiff_t>(i);
    if (!std::any_of(units.begin(), earlier, [&](const Unit& e) { return says_again(e.words, u, i + 1 == units.size()); })) continue;
    const auto said_before = static_cast<std::size_t>(
        std::count_if(units.begin(), earlier, [&](const Unit& e) { return e.words == u; }));
    const std::size_t in_meeting = times_said(u);
    if (said_before + 1 <= in_meeting) continue;
    ++repeats;
    if (!looping) looping = units[i].sentence;
    // The same sentence a third time is a loop, however long the answer.
    if (said_before + 1 >= kLoopTimes) return AnswerFault{kLoopFault, std::string(units[i].sentence)};
  }
  if (repeats > 0 && repeats * 3 >= units.size()) return AnswerFault{kLoopFault, std::string(*looping)};

  if (copies_ == Copies::Allowed || transcript_.empty()) return unsaid;
  if (flowing.size() >= kCopyRunWords) {
    std::vector<bool> copied(flowing.size(), false);
    std::optional<std::size_t> first;
    for (std::size_t at = 0; at + kCopyRunWords <= flowing.size(); ++at)
      if (transcript_runs_->count(std::span(flowing).subspan(at, kCopyRunWords)) > 0) {
        std::fill_n(copied.begin() + static_cast<std::ptrdiff_t>(at), kCopyRunWords, true);
        if (!first) first = at;
      }
    const auto count = static_cast<std::size_t>(std::count(copied.begin(), copied.end(), true));
    if (count * 2 > flowing.size()) {
      std::string run;
      for (std::size_t k = 0; k < kCopyRunWords; ++k) run += (k ? " " : "") + flowing[*first + k];
      return AnswerFault{kCopyFault, run};
    }
  }
  // Sentence by sentence: a summary may pick a few of the meeting's
  // sentences, not list them out.
  std::size_t copied_sentences = 0;
  std::size_t copied_words = 0;
  std::optional<std::string_view> first_copied;
  for (const auto& unit : units) {
    if (unit.words.size() < kCopiedSentenceWords || !says_in_a_row(transcript_, unit.words)) continue;
    ++copied_sentences;
    copied_words += unit.words.size();
    if (!first_copied) first_copied = unit.sentence;
  }
  if (copied_words * 2 > flowing.size() &&
      (copied_sentences > kCopiedSentences || copied_words * 3 >= transcript_.size()))
    return AnswerFault{kCopyFault, std::string(*first_copied)};
  return unsaid;
}

}  // namespace ql::summaries
