#pragma once
// The real-weight tier's own reading of a model's summary or title of a
// meeting, independent of the program's checks (which the tier is there to
// judge): the meeting's facts are a list written beside its transcript,
// each with the ways a fair summary may write it ("twelve thousand euros",
// "12,000 euros", "€12,000"), and what a kept text says is read against
// that list. A number, an amount, a date or a name the list does not hold
// is one the meeting never said; a text that copies the transcript out,
// goes round in a loop with a word changed, lists speakers' labels and
// greetings as its points, or talks about the answer instead of the
// meeting is no summary, however the program judged it.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.hpp"

namespace ql::test {

// One thing the meeting says, and the ways a fair text may write it.
struct MeetingFact {
  std::string what;
  std::vector<std::string> written;
};

struct Meeting {
  std::string transcript;
  std::vector<MeetingFact> facts;
  // Words of what the meeting is about; a summary names some of them.
  std::vector<std::string> content;
};

// A text's words as the tier reads them: lower case; figures whole, the
// thousands' commas dropped ("12,000" is "12000"); a currency sign or a
// per cent sign a word of its own; a possessive's "'s" dropped. `cased`
// keeps each word as written, and `starts` says which words open a
// sentence, a line or a point (where any word is written with a capital).
struct ReadWords {
  std::vector<std::string> words;
  std::vector<std::string> cased;
  std::vector<bool> starts;
};

inline bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
inline bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

inline ReadWords read_words(std::string_view text) {
  ReadWords out;
  bool start = true;
  const auto push = [&](std::string word) {
    std::string low = word;
    std::ranges::transform(low, low.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    out.words.push_back(std::move(low));
    out.cased.push_back(std::move(word));
    out.starts.push_back(start);
    start = false;
  };
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\n' || c == '.' || c == '!' || c == '?' || c == ':' || c == ';' || c == '(' || c == '"' ||
        c == '*' || c == '#' || c == '[') {
      // A decimal point inside a figure is no sentence's end.
      if (c == '.' && i > 0 && i + 1 < text.size() && is_digit(text[i - 1]) && is_digit(text[i + 1])) {
        ++i;
        continue;
      }
      start = start || c != '(';
      ++i;
      continue;
    }
    if (text.substr(i).starts_with("\u20ac")) {
      push("\u20ac");
      i += 3;
      continue;
    }
    if (text.substr(i).starts_with("\u00a3")) {
      push("\u00a3");
      i += 2;
      continue;
    }
    if (c == '$' || c == '%') {
      push(std::string(1, c));
      ++i;
      continue;
    }
    if (is_digit(c)) {
      std::string figure;
      while (i < text.size()) {
        if (is_digit(text[i])) {
          figure += text[i++];
        } else if ((text[i] == ',' || text[i] == '.') && i + 1 < text.size() && is_digit(text[i + 1])) {
          // "12,000" is one figure; "1.5" keeps its point.
          if (text[i] == '.') figure += '.';
          ++i;
        } else {
          break;
        }
      }
      // An ordinal's or a unit's letters stay with it ("15th", "12k").
      while (i < text.size() && is_letter(text[i])) figure += text[i++];
      push(figure);
      continue;
    }
    if (is_letter(c)) {
      std::string word;
      while (i < text.size() && (is_letter(text[i]) || is_digit(text[i]) ||
                                 (text[i] == '\'' && i + 1 < text.size() && is_letter(text[i + 1]))))
        word += text[i++];
      if (word.size() > 2 && (word.ends_with("'s") || word.ends_with("'S"))) word.resize(word.size() - 2);
      push(word);
      continue;
    }
    ++i;
  }
  return out;
}

inline std::vector<std::string> words_of(std::string_view text) { return read_words(text).words; }

// The sentences of `text` (split at lines and at a sentence's end), each
// as its words, without a list's bullet or number and without a leading
// speaker's label ("[Speaker 2]").
inline std::vector<std::vector<std::string>> sentences_of(std::string_view text) {
  std::vector<std::vector<std::string>> sentences;
  std::string current;
  const auto flush = [&] {
    auto words = words_of(current);
    if (words.size() >= 2 && words[0] == "speaker" && std::ranges::all_of(words[1], is_digit))
      words.erase(words.begin(), words.begin() + 2);
    if (!words.empty()) sentences.push_back(std::move(words));
    current.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool decimal = c == '.' && i > 0 && i + 1 < text.size() && is_digit(text[i - 1]) && is_digit(text[i + 1]);
    // A list's "1." or "2)" numbers its point: it is neither a sentence
    // nor a word of it.
    const auto so_far = text::trim_white_space(current);
    if ((c == '.' || c == ')') && !so_far.empty() && so_far.size() <= 2 && std::ranges::all_of(so_far, is_digit)) {
      current.clear();
      continue;
    }
    current += c;
    if (c == '\n' || ((c == '.' || c == '!' || c == '?') && !decimal)) flush();
  }
  flush();
  return sentences;
}

// How many words must change to make `a` into `b`.
inline std::size_t word_edits(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Whether `a` is `b` with at most a word in four changed.
inline bool nearly_the_same(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t longer = std::max(a.size(), b.size());
  return longer >= 3 && word_edits(a, b) * 4 <= longer;
}

namespace facts_detail {

inline const std::set<std::string>& number_words() {
  static const std::set<std::string> words = {
      "two",       "three",    "four",    "five",     "six",     "seven",   "eight",    "nine",    "ten",
      "eleven",    "twelve",   "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen",
      "twenty",    "thirty",   "forty",   "fifty",    "sixty",   "seventy", "eighty",   "ninety",  "hundred",
      "thousand",  "million",  "billion", "dozen",    "third",   "fourth",  "fifth",    "sixth",   "seventh",
      "eighth",    "ninth",    "tenth",   "eleventh", "twelfth", "fifteenth", "twentieth", "thirtieth",
      "half",      "quarter",  "percent", "%",        "noon",    "midnight"};
  return words;
}

inline const std::set<std::string>& money_words() {
  static const std::set<std::string> words = {"\u20ac", "$",      "\u00a3", "euro",  "euros",  "eur",
                                              "dollar", "dollars", "usd",   "pound", "pounds", "gbp"};
  return words;
}

inline const std::set<std::string>& date_words() {
  static const std::set<std::string> words = {
      "january", "february", "march",   "april",    "june",    "july",     "august",
      "september", "october", "november", "december", "monday",  "tuesday", "wednesday", "thursday",
      "friday",  "saturday", "sunday",  "yesterday", "tomorrow", "weekend",  "pm",      "o'clock",  "morning", "afternoon", "evening", "spring",  "summer",   "autumn",  "winter", "q1",
      "q2",      "q3",       "q4",      "year",     "years", "hour", "hours", "minute", "minutes"};
  return words;
}

// Words an answer uses of itself and its headings, written with a capital
// wherever they stand.
inline const std::set<std::string>& answer_words() {
  static const std::set<std::string> words = {
      "summary", "summaries", "key", "points", "point", "decisions", "decision", "action", "actions", "items",
      "item", "next", "steps", "overview", "notes", "topics", "topic", "discussion", "agenda", "highlights",
      "quick", "project", "date", "time", "location", "attendees", "participants", "purpose", "goals",
      "outcome", "outcomes", "conclusion", "details", "i", "main", "important", "takeaways", "updates", "update",
      "timeline", "owner", "owners", "status", "plan", "plans", "review", "meeting", "team", "budget"};
  return words;
}

// The counts a text may make of its own list ("three key points").
inline const std::set<std::string>& own_list_words() {
  static const std::set<std::string> words = {"points", "point", "items", "actions", "decisions", "topics",
                                              "things", "steps", "takeaways", "bullets", "highlights"};
  return words;
}

// A point that is a greeting, a thanks or an "I agree" and nothing else.
inline const std::set<std::string>& courtesy_words() {
  static const std::set<std::string> words = {"good", "morning", "everyone", "thank", "thanks", "you", "all",
                                              "i",    "agree",   "with",     "that",  "okay",   "ok",  "hello",
                                              "hi",   "have",    "a",        "week",  "and",    "no",  "yes",
                                              "questions", "great", "news", "is", "the", "plan"};
  return words;
}

// Words of an answer about itself or its instructions.
inline const std::set<std::string>& about_the_answer() {
  static const std::set<std::string> words = {
      "summary",  "summaries", "summarize", "summarise", "summarized", "summarizes", "summarizing", "bullet",
      "bullets",  "concise",   "transcript", "instructions", "instruction", "format", "output", "provide",
      "provided", "answer",    "response",   "respond", "sentences", "words", "characters", "prompt", "markdown"};
  return words;
}

inline bool is_figure(const std::string& w) { return !w.empty() && std::ranges::any_of(w, is_digit); }

inline bool contains(const std::vector<std::string>& text, const std::vector<std::string>& part) {
  return !part.empty() && std::search(text.begin(), text.end(), part.begin(), part.end()) != text.end();
}

}  // namespace facts_detail

// The first word of `text` that states a number, an amount, a date or a
// name the meeting's list does not hold (with the words around it); none
// when every one it states is listed. A figure that numbers a list's
// point, and a count of the text's own list ("three key points"), are the
// text's own. `names_too`: a word with a capital inside a sentence that
// the meeting never says is a name it never said (a title's words all
// have capitals, so a title is read for numbers and dates only).
inline std::optional<std::string> first_unlisted(std::string_view text, const Meeting& meeting,
                                                 bool names_too = true) {
  using namespace facts_detail;
  const ReadWords read = read_words(text);
  std::vector<bool> covered(read.words.size(), false);
  for (const auto& fact : meeting.facts)
    for (const auto& way : fact.written) {
      const auto way_words = words_of(way);
      if (way_words.empty()) continue;
      for (auto at = read.words.begin();
           (at = std::search(at, read.words.end(), way_words.begin(), way_words.end())) != read.words.end(); ++at)
        for (std::size_t k = 0; k < way_words.size(); ++k)
          covered[static_cast<std::size_t>(at - read.words.begin()) + k] = true;
    }
  std::set<std::string> said;
  for (const auto& w : words_of(meeting.transcript)) said.insert(w);
  const auto around = [&](std::size_t i) {
    std::string s;
    for (std::size_t k = i >= 3 ? i - 3 : 0; k < std::min(read.cased.size(), i + 4); ++k)
      s += (s.empty() ? "" : " ") + read.cased[k];
    return "\"" + read.cased[i] + "\" in \"" + s + "\"";
  };
  for (std::size_t i = 0; i < read.words.size(); ++i) {
    if (covered[i]) continue;
    const std::string& w = read.words[i];
    const bool own_count = i + 1 < read.words.size() &&
                           (own_list_words().contains(read.words[i + 1]) ||
                            (i + 2 < read.words.size() && own_list_words().contains(read.words[i + 2])));
    if (is_figure(w)) {
      // A list's number opens its point ("1. …", "2) …").
      if (read.starts[i] && w.size() <= 2 && std::ranges::all_of(w, is_digit)) continue;
      if (own_count && w.size() <= 2) continue;
      return "a number the meeting did not say: " + around(i);
    }
    if (number_words().contains(w)) {
      if (own_count) continue;
      return "a number the meeting did not say: " + around(i);
    }
    if (money_words().contains(w)) return "an amount the meeting did not say: " + around(i);
    if (date_words().contains(w)) return "a date or a time the meeting did not say: " + around(i);
    if (names_too && !read.starts[i] && is_letter(read.cased[i][0]) &&
        std::isupper(static_cast<unsigned char>(read.cased[i][0])) && !said.contains(w) && !answer_words().contains(w))
      return "a name the meeting did not say: " + around(i);
  }
  return std::nullopt;
}

// The meeting's words of substance that `text` names.
inline std::vector<std::string> content_named(std::string_view text, const Meeting& meeting) {
  const auto words = words_of(text);
  std::vector<std::string> named;
  for (const auto& term : meeting.content)
    if (facts_detail::contains(words, words_of(term))) named.push_back(term);
  return named;
}

inline std::string joined(const std::vector<std::string>& words) {
  std::string t;
  for (const auto& w : words) t += (t.empty() ? "" : " ") + w;
  return t;
}

// The lines of `text`, each without the white space around it, the empty
// ones left out.
inline std::vector<std::string> text_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at <= text.size();) {
    auto end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const auto line = text::trim_white_space(text.substr(at, end - at));
    if (!line.empty()) lines.emplace_back(line);
    at = end + 1;
  }
  return lines;
}

// What makes `summary` no fair summary of `meeting`; none when it is one.
inline std::optional<std::string> summary_fault(std::string_view summary, const Meeting& meeting) {
  using namespace facts_detail;
  // The program's own heading ("# Quick Summary") is no part of the answer.
  std::vector<std::string> lines;
  for (auto& line : text_lines(summary))
    if (!line.starts_with("#")) lines.push_back(std::move(line));
  std::string answer;
  for (const auto& line : lines) answer += line + "\n";
  const auto sentences = sentences_of(answer);
  if (sentences.empty()) return "it is empty";
  const auto meeting_lines = sentences_of(meeting.transcript);

  // The transcript itself, or its speakers' labels and courtesies as points.
  for (const auto& line : lines) {
    std::string point(text::trim_white_space(line.substr(std::min(line.find_first_not_of("-*0123456789.) "), line.size()))));
    std::ranges::transform(point, point.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto colon = point.find(':');
    if (point.starts_with("[speaker") || (point.starts_with("speaker ") && colon != std::string::npos && colon < 12))
      return "a point is a speaker's line, label and all: " + line;
    // "Transcript:" as the answer's own heading, the meeting's lines after
    // it; "Transcript summary: a budget meeting…" describes the meeting.
    if (point.starts_with("transcript") && point.find_first_not_of(" :", 10) == std::string::npos)
      return "it says it is the transcript: " + line;
    if (point.starts_with("transcript:") && point.find("[speaker") != std::string::npos)
      return "it says it is the transcript: " + line;
  }
  // Greetings and courtesies as its points ("Good morning.", "Thank you,
  // Priya.", "I agree."): two of them, or a third of its points, make a
  // list of what was said, not a summary. One stray "Good morning
  // everyone" above the meeting's points is a flaw of a summary, not the
  // want of one.
  std::vector<std::string> courtesies;
  for (const auto& s : sentences) {
    const bool courtesy = contains(s, {"good", "morning"}) || contains(s, {"thank"}) || contains(s, {"thanks"}) ||
                          contains(s, {"agree"}) || contains(s, {"hello"});
    // A name of whom it thanks may stand beside it ("Thank you, Priya").
    if (courtesy && std::ranges::count_if(s, [](const std::string& w) { return !courtesy_words().contains(w); }) <= 1)
      courtesies.push_back(joined(s));
  }
  if (courtesies.size() >= 2 || (!courtesies.empty() && courtesies.size() * 3 >= sentences.size()))
    return "its points are greetings and courtesies: " + [&] {
      std::string all;
      for (const auto& c : courtesies) all += (all.empty() ? "\"" : ", \"") + c + "\"";
      return all;
    }();

  // The meeting's lines one after another, a word changed here and there:
  // five in a row is the transcript copied out. A summary may still take
  // the meeting's own sentences for its points (small models do), leaving
  // out what lies between them.
  const auto copy_of = [&](const std::vector<std::string>& s, std::size_t m) {
    return s.size() < 3 ? s == meeting_lines[m] : nearly_the_same(s, meeting_lines[m]);
  };
  std::size_t run = 0, longest = 0;
  std::optional<std::size_t> last;
  for (const auto& s : sentences) {
    std::optional<std::size_t> copied;
    if (last && *last + 1 < meeting_lines.size() && copy_of(s, *last + 1)) copied = *last + 1;
    for (std::size_t m = 0; m < meeting_lines.size() && !copied; ++m)
      if (copy_of(s, m)) copied = m;
    run = !copied ? 0 : last && *copied == *last + 1 ? run + 1 : 1;
    last = copied;
    longest = std::max(longest, run);
  }
  if (longest >= 5) return "it copies " + std::to_string(longest) + " of the transcript's lines one after another";

  // A loop: three sentences the same but for a word or two, or a run of
  // five words said three times over.
  for (const auto& s : sentences) {
    if (s.size() < 3) continue;
    const auto alike = std::ranges::count_if(sentences, [&](const std::vector<std::string>& other) {
      return other.size() >= 3 && word_edits(s, other) <= std::max<std::size_t>(2, s.size() / 5);
    });
    if (alike >= 3)
      return "it goes round in a loop (" + std::to_string(alike) + " sentences like \"" + joined(s) + "\")";
  }
  const auto all = words_of(answer);
  for (std::size_t i = 0; i + 5 <= all.size(); ++i) {
    const std::vector<std::string> five(all.begin() + static_cast<long>(i), all.begin() + static_cast<long>(i) + 5);
    std::size_t times = 0;
    for (std::size_t j = 0; j + 5 <= all.size(); ++j)
      if (std::equal(five.begin(), five.end(), all.begin() + static_cast<long>(j))) ++times;
    if (times >= 3) return "it goes round in a loop (\"" + joined(five) + "\" " + std::to_string(times) + " times)";
  }

  // A sentence about the answer, not the meeting: one that names none of
  // the meeting's substance and speaks of summaries, transcripts, bullets
  // or the answer's form. A heading or a lead-in ("Here are the key
  // points:", "Summary:") is let be.
  // The meeting's own words are its ("The answer is yes" of a meeting
  // that said so).
  std::set<std::string> said;
  for (const auto& w : words_of(meeting.transcript)) said.insert(w);
  for (const auto& line : lines) {
    if (line.ends_with(":") || line.ends_with(":**") || line.ends_with("**:")) continue;
    for (const auto& s : sentences_of(line))
      if (std::ranges::any_of(s, [&](const std::string& w) { return about_the_answer().contains(w) && !said.contains(w); }) &&
          content_named(joined(s), meeting).empty())
        return "a sentence is about the answer, not the meeting: " + joined(s);
  }

  // A heading's words have capitals of their own ("Key Points from the
  // Planning Meeting:"): its numbers and dates are read, not its names.
  const auto heading = [](const std::string& line) {
    if (line.ends_with(":") || line.ends_with(":**") || (line.starts_with("**") && line.ends_with("**"))) return true;
    const auto read = read_words(line);
    return read.cased.size() <= 8 && std::ranges::all_of(read.cased, [](const std::string& w) {
             return w.size() < 4 || !is_letter(w[0]) || std::isupper(static_cast<unsigned char>(w[0]));
           });
  };
  for (const auto& line : lines)
    if (const auto unlisted = first_unlisted(line, meeting, !heading(line))) return *unlisted;
  // Two of its subjects at the least: a short summary of the meeting is
  // one, however little it says.
  if (const auto named = content_named(answer, meeting); named.size() < 2)
    return "it names too little of what the meeting said (" + std::to_string(named.size()) + " of its subjects)";
  return std::nullopt;
}

// What makes `title` no fair title of `meeting`; none when it is one.
inline std::optional<std::string> title_fault(std::string_view title, const Meeting& meeting) {
  using namespace facts_detail;
  const auto words = words_of(title);
  if (words.empty()) return "it is empty";
  if (title.find('[') != std::string_view::npos || contains(words, {"speaker"}))
    return "it holds a speaker's label or a placeholder";
  if (words.size() > 12) return "it is too long for a title";
  // The program cuts a long title short with an ellipsis.
  auto whole = text::trim_white_space(title);
  if (whole.ends_with("...")) whole.remove_suffix(3);
  if (whole.ends_with("\u2026")) whole.remove_suffix(3);
  if (whole.ends_with(".") || whole.ends_with(":")) return "it is a sentence or a lead-in, not a title";
  static const std::vector<std::vector<std::string>> remarks = {
      {"this", "is"}, {"here", "is"},     {"here", "are"}, {"title"},      {"titled"},      {"summary", "of"}, {"the", "meeting", "is"},
      {"it", "is"},   {"i", "think"},     {"output"},      {"characters"}, {"words"},         {"concise"},
      {"transcript"}, {"good", "morning"}};
  for (const auto& r : remarks)
    if (contains(words, r)) return "it is a remark or a rule, not a title";
  if (const auto unlisted = first_unlisted(title, meeting, false)) return *unlisted;
  bool names = !content_named(title, meeting).empty();
  for (const auto& fact : meeting.facts)
    for (const auto& way : fact.written) names = names || contains(words, words_of(way));
  if (!names) return "it names nothing of the meeting";
  return std::nullopt;
}

// How many times the tier presses Summarize, at most, for one fair summary
// kept: each press is up to three of the model's answers, which the
// program checks and asks again for itself. Measured on two pinned cores
// with SmolLM2-360M (fetch_models.py), a press took 6-57 s on a quiet
// machine and 60-250 s on one loaded past its processors. Of the program's
// kept summaries of the spoken meeting about one in four was fair by the
// lists here (the rest began with greetings, wrote "13%" for the misheard
// "13 to grow", or gave four partners for seven), and those of the
// repeating meeting about two in three. A fair one of the repeating
// meeting was kept in 21 of 24 runs; of the spoken one in 7 of the 11 runs
// read as here (14 of 24 in all: the first 13 were read by a stricter rule
// that refused a summary for any greeting point); two of the four runs
// without one were on the loaded machine, where the time below allowed
// two or three presses. Six presses leave room for the rest, and for the program's
// checks to refuse more answers than they do today (a refused press is no
// summary).
inline constexpr int kSummaryPresses = 6;
// No press is started once the presses have taken this long in all: on a
// machine too loaded for the model to answer in its time (ten minutes a
// press at most) more presses say nothing more, and the tier's run stays
// within its bound.
inline constexpr std::chrono::seconds kSummaryPressesTime{240};

// `items` one a line, numbered as the `what` they were ("press 2: …").
inline std::string numbered(const std::vector<std::string>& items, std::string_view what) {
  std::string all;
  for (std::size_t i = 0; i < items.size(); ++i)
    all += "  " + std::string(what) + " " + std::to_string(i + 1) + ": " + items[i] + "\n";
  return all;
}

}  // namespace ql::test
