#include "summaries/answer_checks.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace ql::summaries {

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
// Two sentences that begin with this many of the same words are one said
// again (a loop that runs into the token limit ends its last one early);
// so are two that differ in one word only, put in, left out or changed (a
// loop that counts: "Budget for fifth quarter", "Budget for sixth
// quarter", ...).
constexpr std::size_t kRepeatPrefixWords = 6;
// A copy runs on past two spoken sentences (some 12 words each): a
// summary may quote a sentence, or pick several, but not go on reading.
constexpr std::size_t kCopyRunWords = 25;
// An offered answer inside a longer sentence stands for it only when it
// says more than a word or two ("Recording" inside a sentence is no answer).
constexpr std::size_t kOfferedInsideWords = 3;

bool is_ascii_alnum(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_apostrophe(char32_t c) { return c == '\'' || c == U'\u2019'; }
// Letters of other scripts join words; punctuation outside ASCII (Latin-1's
// signs, the general punctuation block with its dashes, quotes and "…",
// arrows and symbols, CJK punctuation) splits them.
bool is_word_letter(char32_t c) {
  if (c < 0x80) return is_ascii_alnum(c);
  if (c <= 0xBF) return false;
  if (c >= 0x2000 && c <= 0x2BFF) return false;
  if (c >= 0x3000 && c <= 0x303F) return false;
  return c != 0xFFFD && c != 0xFEFF;
}

void end_word(Words& out, std::string& word) {
  while (!word.empty() && word.back() == '\'') word.pop_back();
  if (!word.empty()) out.push_back(std::move(word));
  word.clear();
}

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

std::uint64_t word_hash(const std::string& word) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : word) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

// The hash of each run of kCopyRunWords words, by where it starts.
std::vector<std::uint64_t> run_hashes(const Words& words) {
  std::vector<std::uint64_t> out;
  if (words.size() < kCopyRunWords) return out;
  std::vector<std::uint64_t> each(words.size());
  std::transform(words.begin(), words.end(), each.begin(), word_hash);
  for (std::size_t at = 0; at + kCopyRunWords <= words.size(); ++at) {
    std::uint64_t h = 0;
    for (std::size_t k = 0; k < kCopyRunWords; ++k) h = (h * 0x9E3779B97F4A7C15ull) ^ each[at + k];
    out.push_back(h);
  }
  return out;
}

}  // namespace

Words comparison_words(std::string_view text) {
  Words out;
  std::string word;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = text::decode_utf8(text, i);
    if (is_apostrophe(c) && !word.empty()) {
      word += '\'';
    } else if (is_word_letter(c)) {
      if (c >= 'A' && c <= 'Z') word += static_cast<char>(c - 'A' + 'a');
      else text::append_utf8(word, c);
    } else {
      end_word(out, word);
    }
  }
  end_word(out, word);
  return out;
}

bool says_in_a_row(std::span<const std::string> text, std::span<const std::string> words) {
  if (words.empty() || words.size() > text.size()) return false;
  return std::search(text.begin(), text.end(), words.begin(), words.end()) != text.end();
}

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

SummaryChecks::SummaryChecks(std::span<const std::string> prompts, std::string_view transcript) {
  for (const auto& prompt : prompts) {
    for (auto& sentence : prompt_sentences(prompt))
      if (sentence.size() >= kInstructionWords) instructions_.push_back(std::move(sentence));
    for (auto& offered : offered_answers(prompt)) offered_.push_back(std::move(offered));
  }
  for (const auto h : run_hashes(comparison_words(transcript))) transcript_runs_.insert(h);
}

std::optional<std::string_view> SummaryChecks::fault(std::string_view answer) const {
  const auto sentences = sentences_of(answer);
  std::vector<Words> units;
  Words flowing;  // the answer's words, without its list numbers
  for (const auto& sentence : sentences) {
    auto words = comparison_words(sentence.text);
    if (std::all_of(words.begin(), words.end(), all_digits)) continue;
    flowing.insert(flowing.end(), words.begin(), words.end());
    auto unit = without_leading_numbers(std::move(words));
    if (unit.size() < kUnitWords) continue;
    const bool offered = std::any_of(offered_.begin(), offered_.end(), [&](const Words& o) {
      return says_in_a_row(o, unit) || (o.size() >= kOfferedInsideWords && says_in_a_row(unit, o));
    });
    if (!sentence.heading && !offered) {
      for (const auto& instruction : instructions_) {
        const std::size_t run = longest_shared_run(unit, instruction);
        if (run >= kEchoRunWords && static_cast<double>(run) >= kEchoShare * static_cast<double>(unit.size()))
          return "it repeats the prompt's instructions";
      }
    }
    units.push_back(std::move(unit));
  }

  std::size_t repeats = 0;
  for (std::size_t i = 1; i < units.size(); ++i) {
    const auto& u = units[i];
    const bool again = std::any_of(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(i), [&](const Words& e) {
      if (within_one_word(e, u)) return true;
      return e.size() >= kRepeatPrefixWords && u.size() >= kRepeatPrefixWords &&
             std::equal(e.begin(), e.begin() + kRepeatPrefixWords, u.begin());
    });
    if (again) ++repeats;
  }
  if (repeats > 0 && repeats * 3 >= units.size()) return "its sentences repeat";

  if (!transcript_runs_.empty() && flowing.size() >= kCopyRunWords) {
    std::vector<bool> copied(flowing.size(), false);
    const auto hashes = run_hashes(flowing);
    for (std::size_t at = 0; at < hashes.size(); ++at)
      if (transcript_runs_.contains(hashes[at]))
        std::fill_n(copied.begin() + static_cast<std::ptrdiff_t>(at), kCopyRunWords, true);
    const auto count = static_cast<std::size_t>(std::count(copied.begin(), copied.end(), true));
    if (count * 2 > flowing.size()) return "it copies the transcript";
  }
  return std::nullopt;
}

}  // namespace ql::summaries
