#include "summaries/answer_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>

#include "core/text.hpp"
#include "wording/content_words.hpp"
#include "wording/spoken_numbers.hpp"

namespace ql::summaries {

using wording::comparison_words;
using wording::says_in_a_row;

namespace {

// Whether a sentence's words are a greeting or thanks and nothing of the
// meeting's matter: "Good morning everyone", "Thank you all and have a
// good week", "Thanks, Priya" is not (a name is said to someone).
bool is_courtesy(const Words& words) {
  static constexpr std::array<std::string_view, 12> kMarks = {"morning", "afternoon", "evening", "hello",
                                                              "hi",      "thanks",    "thank",   "welcome",
                                                              "bye",     "goodbye",   "cheers",  "greetings"};
  static constexpr std::array<std::string_view, 10> kAround = {
      "everyone", "everybody", "all", "folks", "team", "week", "weekend", "day", "joining", "coming"};
  bool marked = false;
  for (const auto& word : words) {
    if (std::ranges::find(kMarks, word) != kMarks.end()) {
      marked = true;
      continue;
    }
    if (std::ranges::find(kAround, word) == kAround.end() && !wording::is_function_word(word)) return false;
  }
  return marked;
}

// A sentence of an instruction shorter than this is a heading or an item
// the answer is asked to hold ("Key topics discussed"), not a rule.
constexpr std::size_t kInstructionWords = 6;
// An answer's sentence is an instruction written back when at least this
// many words of one stand in it in a row, and they are most of it.
constexpr std::size_t kEchoRunWords = 4;
constexpr double kEchoShare = 0.6;
// How many points said twice word for word make a loop of a short answer.
constexpr std::size_t kTwiceSaidPoints = 2;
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
// A sentence of a word or a few said this many times, more often than the
// meeting says it: a loop of names or greetings ("Ashley", "Thank you.").
constexpr std::size_t kShortLoopTimes = 5;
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
// A copy with a word changed here and there still reads on through the
// transcript: runs of this many words it says, one after another in its
// order, at most kNearStep words apart, the transcript's step and the
// answer's differing by at most kNearShift words (a word put in or left
// out).
constexpr std::size_t kNearRunWords = 3;
constexpr std::size_t kNearStep = 5;
constexpr std::size_t kNearShift = 2;
// A sentence is the transcript's own, a word changed, when this share of
// it reads on through the transcript.
constexpr double kNearSentenceShare = 0.8;
// The lines under a speaker's label that make a transcript, not a summary:
// at least this many, and half the answer's sentences.
constexpr std::size_t kLabelledLines = 2;
// Below this many words of its matter, a meeting says too little for its
// summary to be judged by them (a test recording of greetings).
constexpr std::size_t kMeetingMatterWords = 3;
// The words any summary of any meeting uses, beside the prompts' own: a
// summary needs a word of its meeting besides them.
constexpr auto kSummaryWords = std::to_array<std::string_view>(
    {"summary", "summarize", "summarise", "overview", "recap", "key", "point", "main", "topic", "discussion",
     "discuss", "meeting", "transcript", "decision", "decide", "action", "item", "next", "step", "important",
     "brief", "briefly", "concise", "concisely", "bullet", "form", "format", "list", "provide", "write", "focus",
     "highlight", "speaker", "participant", "attendee", "team", "group", "people", "member", "note",
     "conversation", "call", "session", "following", "below", "above", "outline", "detail", "comprehensive",
     "quote", "context", "content", "section", "part", "whole", "overall", "general", "information", "mention",
     "cover", "include", "capture", "aspect", "relevant", "specific", "clear", "clearly", "agenda", "here",
     "keep", "short", "sentence", "paragraph", "use", "avoid", "ensure", "make", "sure", "add", "each",
     "response", "answer", "reply", "output", "text", "word", "style", "tone", "language", "assistant"});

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

// The words a loop is compared by: each word's stem, a number as "#"
// ("We found one bug", "We found two bugs" say one thing over).
Words loop_key(const Words& words) {
  Words key;
  key.reserve(words.size());
  for (const auto& w : words)
    key.push_back(all_digits(w) || wording::is_number_word(w) || wording::ordinal_value(w) ? "#"
                                                                                          : wording::word_stem(w));
  return key;
}

std::string joined(std::span<const std::string> words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// The stretches of `words` that read on through the transcript (see
// kNearRunWords), each as [from, to) word indices.
struct Stretch {
  std::size_t from = 0;
  std::size_t to = 0;
  std::size_t size() const { return to - from; }
};
std::vector<Stretch> read_on_stretches(std::span<const std::string> words,
                                       const std::unordered_map<std::string, std::vector<std::size_t>>& runs) {
  std::vector<Stretch> out;
  if (words.size() < kNearRunWords) return out;
  const std::size_t n = words.size() - kNearRunWords + 1;
  // For each run of the answer: where the transcript says it, and where
  // the stretch it ends began.
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> ends(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto found = runs.find(joined(words.subspan(i, kNearRunWords)));
    if (found == runs.end()) continue;
    for (const std::size_t p : found->second) {
      std::size_t start = i;
      for (std::size_t d = 1; d <= kNearStep && d <= i; ++d)
        for (const auto& [q, from] : ends[i - d]) {
          if (p <= q || p - q > kNearStep + kNearShift) continue;
          const std::size_t step = p - q;
          if ((step > d ? step - d : d - step) <= kNearShift) start = std::min(start, from);
        }
      ends[i].emplace_back(p, start);
      out.push_back({start, i + kNearRunWords});
    }
  }
  return out;
}

std::size_t longest(const std::vector<Stretch>& stretches) {
  std::size_t best = 0;
  for (const auto& s : stretches) best = std::max(best, s.size());
  return best;
}

// Whether a speaker's label opens the sentence, after its list mark ("-
// [Speaker 1] Good morning.", "Speaker 2: Yes.").
bool opens_with_speaker_label(std::string_view sentence) {
  std::size_t at = 0;
  while (at < sentence.size() && std::string_view("-*#> \t").find(sentence[at]) != std::string_view::npos) ++at;
  sentence.remove_prefix(at);
  if (sentence.starts_with("\u2022")) sentence = text::trim_white_space_start(sentence.substr(3));
  if (sentence.starts_with('[')) {
    const auto close = sentence.find(']');
    return close != std::string_view::npos && close <= 40;
  }
  if (sentence.size() > 8 && text::equals_ignore_ascii_case(sentence.substr(0, 8), "speaker ")) {
    std::size_t d = 8;
    while (d < sentence.size() && sentence[d] >= '0' && sentence[d] <= '9') ++d;
    return d > 8;
  }
  return false;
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
  spoken_ = comparison_words(wording::without_speaker_labels(transcript));
  for (std::size_t at = 0; at + kNearRunWords <= spoken_.size(); ++at)
    spoken_runs_[joined(std::span(spoken_).subspan(at, kNearRunWords))].push_back(at);
  auto& said_by_any = summary_stems_;
  for (const auto word : kSummaryWords) said_by_any.insert(wording::word_stem(word));
  for (const auto& prompt : prompts) {
    const auto parts = split_prompt(prompt);
    for (const auto& w : comparison_words(parts.own)) said_by_any.insert(wording::word_stem(w));
    for (const auto& quoted : parts.quoted)
      for (const auto& w : comparison_words(quoted)) said_by_any.insert(wording::word_stem(w));
  }
  spoken_text_ = joined(spoken_);
  for (const auto& w : spoken_)
    if (!wording::is_function_word(w))
      if (auto stem = wording::word_stem(w); !said_by_any.contains(stem)) meeting_stems_.insert(std::move(stem));
  stated_ = facts_stated(transcript, Reading::Source);
  // The prompts' own numbers ("3-5 bullet points") are the model's to
  // repeat.
  for (const auto& prompt : prompts) stated_->numbers.merge(facts_stated(prompt, Reading::Source).numbers);
}

std::optional<AnswerFault> SummaryChecks::fault(std::string_view answer) const {
  const auto sentences = sentences_of(answer);
  struct Unit {
    Words words;
    Words key;  // loop_key's
    std::string_view sentence;
  };
  std::vector<Unit> units;
  // The answer's words without its list numbers and its speakers' labels.
  Words spoken_flow;
  // Its sentences' spoken words (of a copy's length), and how many of
  // its sentences are lines under a speaker's label that the transcript
  // says, of how many.
  std::vector<std::pair<Words, std::string_view>> spoken_sentences;
  std::size_t labelled_lines = 0;
  std::size_t said_sentences = 0;
  std::size_t questions = 0;
  std::optional<std::string_view> first_question;
  std::size_t courtesies = 0;
  std::optional<std::string_view> first_courtesy;
  std::optional<std::string_view> first_labelled;
  bool offers_answer = false;
  // How often each sentence too short to be told apart is said, and where
  // first.
  std::map<Words, std::pair<std::size_t, std::string_view>> short_sentences;
  // The first number or date the meeting did not say: a fault once the
  // answer is found to be otherwise a summary.
  std::optional<AnswerFault> unsaid;
  for (const auto& sentence : sentences) {
    auto words = comparison_words(sentence.text);
    // A list's number ("11." before "[Speaker 2] I agree.") stands as a
    // sentence of its own; a line of numbers alone ("2012-08-20 12:15:16
    // 4000 22.000 ...") is the answer's own.
    if (words.empty() || (words.size() == 1 && all_digits(words.front()))) continue;
    if (stated_ && !unsaid) {
      if (const auto fact = first_unsaid_fact(sentence.text, *stated_, answer))
        unsaid = AnswerFault{fact->is_date ? kUnsaidDateFault : kUnsaidNumberFault,
                             fmt::format("{} in \"{}\"", fact->fact, sentence.text)};
    }
    auto spoken = without_leading_numbers(comparison_words(wording::without_speaker_labels(sentence.text)));
    spoken_flow.insert(spoken_flow.end(), spoken.begin(), spoken.end());
    if (!sentence.heading) {
      ++said_sentences;
      if (text::trim_white_space_end(sentence.text).ends_with('?')) {
        ++questions;
        if (!first_question) first_question = sentence.text;
      }
      if (is_courtesy(spoken)) {
        ++courtesies;
        if (!first_courtesy) first_courtesy = sentence.text;
      }
      if (!spoken_.empty() && !spoken.empty() && opens_with_speaker_label(sentence.text) &&
          (wording::says_in_a_row(spoken_, spoken) ||
           static_cast<double>(longest(read_on_stretches(spoken, spoken_runs_))) >=
               kNearSentenceShare * static_cast<double>(spoken.size()))) {
        ++labelled_lines;
        if (!first_labelled) first_labelled = sentence.text;
      }
    }
    // A speaker's label aside: "[Speaker 2] I agree." says what the
    // meeting's "[Speaker 3] I agree." does.
    auto unit = spoken;
    const bool offered = !unit.empty() && std::any_of(offered_.begin(), offered_.end(), [&](const Words& o) {
      return says_in_a_row(o, unit) || (o.size() >= kOfferedInsideWords && says_in_a_row(unit, o));
    });
    offers_answer = offers_answer || offered;
    if (spoken.size() >= kCopiedSentenceWords) spoken_sentences.emplace_back(spoken, sentence.text);
    if (!unit.empty() && unit.size() < kUnitWords) {
      auto& said = short_sentences[unit];
      if (++said.first == 1) said.second = sentence.text;
    }
    if (unit.size() < kUnitWords) continue;
    if (!offered) {
      for (const auto& instruction : instructions_) {
        const std::size_t run = longest_shared_run(unit, instruction);
        if (run < kEchoRunWords) continue;
        // A heading may name what it was asked for ("Key decisions and
        // action items:"); one that is most of the instruction is the
        // instruction ("Summarize the key points in 3-5 bullet points:").
        // A heading that writes back the rule's own count and form ("Here
        // are the key points summarized in 3-5 concise bullet points:")
        // is the rule too, however little else of it it says.
        const bool holds_the_rules_count = std::ranges::any_of(unit, [&](const std::string& w) {
          return all_digits(w) && std::ranges::find(instruction, w) != instruction.end();
        });
        const bool echo = sentence.heading
                              ? holds_the_rules_count || static_cast<double>(run) >=
                                                             kHeadingEchoShare * static_cast<double>(instruction.size())
                              : static_cast<double>(run) >= kEchoShare * static_cast<double>(unit.size());
        if (echo) return AnswerFault{kEchoFault, std::string(sentence.text)};
      }
    }
    auto key = loop_key(unit);
    units.push_back({std::move(unit), std::move(key), sentence.text});
  }

  // A sentence said again, more often than the meeting says it: a real
  // meeting's "I agree with you, Tom" may stand in its summary as often as
  // it was said.
  std::size_t repeats = 0;
  // Of them, the ones said word for word again (a word's form and its
  // numbers aside).
  std::size_t said_word_for_word = 0;
  std::optional<std::string_view> looping;
  // How often the transcript says runs of each length a repeat has.
  std::map<std::size_t, wording::RunCounts> said_in_meeting;
  const auto times_said = [&](const Words& words) -> std::size_t {
    if (spoken_.empty()) return 0;
    auto found = said_in_meeting.find(words.size());
    if (found == said_in_meeting.end()) found = said_in_meeting.try_emplace(words.size(), spoken_, words.size()).first;
    return found->second.count(words);
  };
  for (std::size_t i = 1; i < units.size(); ++i) {
    const auto& u = units[i];
    const auto earlier = units.begin() + static_cast<std::ptrdiff_t>(i);
    const bool last = i + 1 == units.size();
    if (!std::any_of(units.begin(), earlier, [&](const Unit& e) { return says_again(e.key, u.key, last); })) continue;
    // Said before: the same sentence, but for a word's form or a number.
    const auto said_before = static_cast<std::size_t>(
        std::count_if(units.begin(), earlier, [&](const Unit& e) { return e.key == u.key; }));
    const std::size_t in_meeting = times_said(u.words);
    if (said_before + 1 <= in_meeting) continue;
    ++repeats;
    if (said_before > 0) ++said_word_for_word;
    if (!looping) looping = u.sentence;
    // The same sentence a third time is a loop, however long the answer.
    if (said_before + 1 >= kLoopTimes) return AnswerFault{kLoopFault, std::string(u.sentence)};
  }
  if (repeats > 0 && repeats * 3 >= units.size()) return AnswerFault{kLoopFault, std::string(*looping)};
  // Points listed twice over, word for word: one may stand under two
  // headings of a long summary, several in a short one are a loop.
  if (said_word_for_word >= kTwiceSaidPoints && repeats * 5 >= units.size())
    return AnswerFault{kLoopFault, std::string(*looping)};
  for (const auto& [words, said] : short_sentences) {
    if (said.first < kShortLoopTimes) continue;
    const std::size_t in_meeting =
        words.size() == 1 ? static_cast<std::size_t>(std::count(spoken_.begin(), spoken_.end(), words.front()))
                          : times_said(words);
    if (said.first > in_meeting) return AnswerFault{kLoopFault, std::string(said.second)};
  }

  // A heading alone ("Summary:") says nothing.
  if (!spoken_.empty() && !offers_answer && said_sentences == 0 && spoken_flow.size() < kUnitWords)
    return AnswerFault{kNothingOfTheMeetingFault, std::string(text::trim_white_space(answer))};
  // An answer about summaries, not about this meeting ("Please provide
  // the key points in bullet form"): none of its words is one of the
  // meeting's matter, and half of them are the words of summaries. (Words
  // of neither, a model's noise, are the other checks' to judge.)
  if (meeting_stems_.size() >= kMeetingMatterWords && !offers_answer && spoken_flow.size() >= kUnitWords &&
      std::none_of(spoken_flow.begin(), spoken_flow.end(), [&](const std::string& w) {
        return meeting_stems_.contains(wording::word_stem(w)) || wording::piece_stands_in(w, spoken_text_);
      })) {
    std::size_t matter = 0;
    std::size_t of_summaries = 0;
    for (const auto& w : spoken_flow) {
      if (wording::is_function_word(w)) continue;
      ++matter;
      if (summary_stems_.contains(wording::word_stem(w))) ++of_summaries;
    }
    if (of_summaries * 2 >= matter)
      return AnswerFault{kNothingOfTheMeetingFault, std::string(text::trim_white_space(answer))};
  }
  // Questions about the meeting, as a quiz of it: they say nothing that
  // was said.
  if (questions >= 2 && questions * 2 > said_sentences)
    return AnswerFault{kQuestionsFault, std::string(*first_question)};

  if (copies_ == Copies::Allowed || spoken_.empty()) return unsaid;
  // The transcript read on, a word changed here and there, for more than
  // two spoken sentences at a time, and that two thirds of the answer: a
  // summary of a short meeting may keep several of its lines nearly as
  // they were, one after another, and go on to pick others.
  if (spoken_flow.size() >= kCopyRunWords) {
    std::vector<bool> copied(spoken_flow.size(), false);
    std::optional<Stretch> first;
    for (const auto& stretch : read_on_stretches(spoken_flow, spoken_runs_)) {
      if (stretch.size() < kCopyRunWords) continue;
      std::fill(copied.begin() + static_cast<std::ptrdiff_t>(stretch.from),
                copied.begin() + static_cast<std::ptrdiff_t>(stretch.to), true);
      if (!first || stretch.from < first->from) first = stretch;
    }
    const auto count = static_cast<std::size_t>(std::count(copied.begin(), copied.end(), true));
    if (count * 3 > spoken_flow.size() * 2)
      return AnswerFault{kCopyFault, joined(std::span(spoken_flow).subspan(first->from, kCopyRunWords))};
  }
  // Sentence by sentence: a summary may pick a few of the meeting's
  // sentences as they stand, not list them out (more than five, or half
  // the meeting's words). A word changed in each of the lines it picks,
  // out of the meeting's order, is a summary's way of picking them.
  std::size_t copied_sentences = 0;
  std::size_t copied_words = 0;
  std::optional<std::string_view> first_copied;
  for (const auto& [words, sentence] : spoken_sentences) {
    if (!says_in_a_row(spoken_, words)) continue;
    ++copied_sentences;
    copied_words += words.size();
    if (!first_copied) first_copied = sentence;
  }
  if (copied_words * 2 > spoken_flow.size() &&
      (copied_sentences > kCopiedSentences || copied_words * 2 >= spoken_.size()))
    return AnswerFault{kCopyFault, std::string(*first_copied)};
  // The transcript's lines under their speakers' labels, as points.
  if (labelled_lines >= kLabelledLines && labelled_lines * 2 >= said_sentences)
    return AnswerFault{kCopyFault, std::string(*first_labelled)};
  // The meeting's greetings and thanks taken as its points: one may open
  // a fair summary, two are the transcript's courtesies listed out.
  if (courtesies >= 2 || (courtesies > 0 && courtesies * 3 >= said_sentences && said_sentences > 1))
    return AnswerFault{kGreetingsFault, std::string(*first_courtesy)};
  return unsaid;
}

}  // namespace ql::summaries
