#include "summaries/recording_title.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "core/text.hpp"
#include "llm/prompts.hpp"
#include "llm/text_shaping.hpp"
#include "summaries/stated_facts.hpp"
#include "wording/content_words.hpp"
#include "wording/words.hpp"

namespace ql::summaries {

namespace {

constexpr std::size_t kTitleTranscriptBytes = 10000;
constexpr std::size_t kMaxTitleChars = 60;
constexpr std::size_t kCutTitleChars = 57;

constexpr std::string_view kTitleSystem =
    "You are a helpful assistant that creates short, descriptive titles for meeting recordings.\n\nCRITICAL "
    "RULES:\n- Output ONLY the title, nothing else (no quotes, no explanation)\n- Keep titles under 50 "
    "characters\n- Focus on the main topic or purpose of the meeting\n- Use title case (capitalize important "
    "words)\n- If the transcript is too short or unclear, output \"Recording\" followed by a brief descriptor\n- "
    "NEVER invent topics not mentioned in the transcript";
constexpr std::string_view kTitleRequest =
    "Create a short, descriptive title for this meeting based on the transcript:";

}  // namespace

std::string title_prompt(std::string_view transcript) {
  return llm::llama3_frame(
      kTitleSystem, fmt::format("{}\n\n{}", kTitleRequest, llm::take_text_tail(transcript, kTitleTranscriptBytes)));
}

namespace {

// What a small model writes around a title instead of the title alone: a
// lead-in line ("Here is a short, descriptive title for the meeting:"), a
// label before it ("Title: ...", "Recording: Meeting Title: ..."), a remark
// on the title or the meeting ("This title effectively captures ...",
// "This meeting is a planning call that ..."), or a rule of the prompt
// written back ("- Output ONLY the title, nothing else").
constexpr auto kTitleLabels =
    std::to_array<std::string_view>({"meeting title:", "title:", "recording:", "meeting:", "subject:", "output:",
                                     "answer:", "question:", "a:"});
// Words that open a reply to the request, not a title, when a mark follows
// them ("Okay, here is...", "Sure! The title..."); "Okay Corral Trip
// Planning" is a title.
constexpr auto kTitleInterjections =
    std::to_array<std::string_view>({"okay", "ok", "sure", "certainly", "alright", "absolutely", "great"});
// What a sentence about the title or the meeting begins with; a title may
// begin so too ("The Title Fight Rematch"), a sentence goes on with a verb.
constexpr auto kRemarkSubjects = std::to_array<std::string_view>({"this", "the", "that", "it"});
constexpr auto kRemarkTopics = std::to_array<std::string_view>(
    {"title", "meeting", "recording", "transcript", "call", "conversation", "discussion"});
constexpr auto kRemarkVerbs = std::to_array<std::string_view>(
    {"is",        "was",       "are",        "were",       "be",        "has",       "have",      "had",
     "captures",  "captured",  "covers",     "covered",    "describes", "discusses", "discussed", "focuses",
     "focused",   "reflects",  "reflected",  "highlights", "summarizes", "summarises", "involves", "involved",
     "requires",  "required",  "seems",      "appears",    "would",     "could",     "should",    "will",
     "can",       "may",       "might",      "must",       "does",      "did",       "provides",  "gives",
     "conveys",   "includes",  "included",   "centers",    "centres",   "revolves",  "explores",  "addresses",
     "concerns",  "shows",     "suggests",   "emphasizes", "indicates", "aims",      "sounds",    "looks"});
// What opens a sentence about the answer or the meeting when a verb follows
// ("This is a concise summary of ...", "It was a short call").
constexpr auto kSentenceSubjects =
    std::to_array<std::string_view>({"this", "that", "it", "these", "those", "there", "they", "we"});
// "I would suggest ...": the model speaking of itself.
constexpr auto kFirstPersonVerbs = std::to_array<std::string_view>(
    {"would", "suggest", "think", "have", "recommend", "propose", "can", "will"});

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

bool starts_with_ci(std::string_view text, std::string_view lower_prefix) {
  return text.size() >= lower_prefix.size() &&
         text::equals_ignore_ascii_case(text.substr(0, lower_prefix.size()), lower_prefix);
}

std::string_view strip_title_quotes(std::string_view t) {
  constexpr std::string_view kQuotes = "\"'*";
  for (bool stripped = true; stripped;) {
    stripped = false;
    t = text::trim_white_space(t);
    if (!t.empty() && kQuotes.find(t.front()) != std::string_view::npos) t.remove_prefix(1), stripped = true;
    if (!t.empty() && kQuotes.find(t.back()) != std::string_view::npos) t.remove_suffix(1), stripped = true;
  }
  return t;
}

// The line without a list's mark before it ("- ", "\u2022 ", "1. "), or
// Markdown's heading or quotation mark ("# ", "> ").
std::string_view strip_list_mark(std::string_view t) {
  for (std::string_view mark : {"- ", "\u2013 ", "\u2022 ", "# ", "## ", "### ", "> "})
    if (t.starts_with(mark)) return text::trim_white_space(t.substr(mark.size()));
  // "A) The budget ...": a list's letter.
  if (t.size() > 3 && ((t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= 'a' && t[0] <= 'z')) && t[1] == ')' && t[2] == ' ')
    return text::trim_white_space(t.substr(3));
  std::size_t digits = 0;
  while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
  if (digits > 0 && digits + 1 < t.size() && (t[digits] == '.' || t[digits] == ')') && t[digits + 1] == ' ')
    return text::trim_white_space(t.substr(digits + 2));
  return t;
}

// Whether most of the line's longer words begin with a capital, as the
// title prompt asks ("Orion Budget Review", not "so let us start"); a line
// with no such word (in a script without capitals) is.
bool in_title_case(std::string_view t) {
  std::size_t longer = 0;
  std::size_t capitalised = 0;
  for (const auto word : text::white_space_words(t)) {
    // A script without capitals says nothing either way.
    if (word.size() < 4 || static_cast<unsigned char>(word.front()) >= 0x80) continue;
    ++longer;
    if (word.front() >= 'A' && word.front() <= 'Z') ++capitalised;
  }
  return capitalised * 2 >= longer;
}

// Whether the line's second word begins with a capital ("I Think ...").
bool second_word_capitalised(std::string_view t) {
  const auto words = text::white_space_words(t);
  auto it = words.begin();
  if (it == words.end() || ++it == words.end()) return false;
  const auto word = *it;
  return !word.empty() && word.front() >= 'A' && word.front() <= 'Z';
}

// Whether the line is a reply about the request, the title or the meeting
// rather than a title: a lead-in ("Here is ..."), an interjection with its
// mark ("Sure! ..."), the model speaking of itself ("I would suggest ..."),
// or a sentence about the title or the meeting ("This meeting is ...").
bool is_title_remark(std::string_view t) {
  const auto words = wording::comparison_words(t);
  if (words.empty()) return false;
  if (words[0] == "here's" || (words[0] == "here" && words.size() > 1 && (words[1] == "is" || words[1] == "are")))
    return true;
  // "I Think We Can Roadmap" is written as a title: its words capitalised,
  // as the prompt asks; "I think this captures the meeting" is a remark.
  const bool written_as_title = second_word_capitalised(t) && in_title_case(t);
  if (words[0] == "i'd" || words[0] == "i'm" || words[0] == "i've" || words[0] == "i'll" ||
      (words[0] == "i" && words.size() > 1 && one_of(kFirstPersonVerbs, words[1])))
    return !written_as_title;
  // "This is a concise summary of a meeting that ...", "It was a short
  // call": a sentence about what the model was given.
  if (words.size() >= 3 && one_of(kSentenceSubjects, words[0]) && one_of(kRemarkVerbs, words[1]) &&
      !written_as_title)
    return true;
  const bool of_course = words.size() > 1 && words[0] == "of" && words[1] == "course";
  if (of_course || one_of(kTitleInterjections, words[0])) {
    // The interjection as written, then what follows it.
    std::size_t end = 0;
    for (std::size_t seen = 0; end < t.size() && seen < (of_course ? 2u : 1u); ++seen) {
      while (end < t.size() && text::is_white_space(static_cast<unsigned char>(t[end]))) ++end;
      while (end < t.size() && !text::is_white_space(static_cast<unsigned char>(t[end])) &&
             std::string_view(",!.:;").find(t[end]) == std::string_view::npos)
        ++end;
    }
    const std::string_view rest = text::trim_white_space_start(t.substr(end));
    if (rest.empty() || std::string_view(",!.:;").find(rest.front()) != std::string_view::npos ||
        rest.starts_with("\u2014") || rest.starts_with("- "))
      return true;
    return is_title_remark(rest);
  }
  // "Title should be short": the title spoken of.
  if (words.size() >= 2 && (words[0] == "title" || words[0] == "titles") && one_of(kRemarkVerbs, words[1]))
    return true;
  if (words.size() >= 3 && one_of(kRemarkSubjects, words[0]) && one_of(kRemarkTopics, words[1])) {
    const std::string_view next = words[2];
    if (one_of(kRemarkVerbs, next) || next.ends_with("ly")) return true;
    const auto trimmed = text::trim_white_space_end(t);
    return trimmed.ends_with('.') || trimmed.ends_with("\u2026");
  }
  return false;
}

// The words of each line of the title prompt's own text.
const std::vector<wording::Words>& title_prompt_lines() {
  static const std::vector<wording::Words> lines = [] {
    std::vector<wording::Words> out;
    for (const std::string_view text : {kTitleSystem, kTitleRequest})
      for (std::size_t at = 0; at <= text.size();) {
        const std::size_t lf = std::min(text.find('\n', at), text.size());
        if (auto words = wording::comparison_words(text.substr(at, lf - at)); !words.empty()) out.push_back(std::move(words));
        at = lf + 1;
      }
    return out;
  }();
  return lines;
}

// A rule or the request of the title prompt, whole or in part: three words
// or more that stand in a row in one of its lines, or the first two of one.
bool is_title_prompt_line(const wording::Words& words) {
  const auto& lines = title_prompt_lines();
  // Two words that begin one of its lines are that line cut short ("If
  // the", as a run ended at its token limit).
  if (words.size() == 2)
    return std::any_of(lines.begin(), lines.end(), [&](const wording::Words& line) {
      return line.size() > 2 && std::equal(words.begin(), words.end(), line.begin());
    });
  if (words.size() < 3) return false;
  return std::any_of(lines.begin(), lines.end(), [&](const wording::Words& line) { return wording::says_in_a_row(line, words); });
}

// The words the title prompt's own text uses.
const std::unordered_set<std::string>& title_prompt_words() {
  static const std::unordered_set<std::string> words = [] {
    std::unordered_set<std::string> out;
    for (const auto& line : title_prompt_lines()) out.insert(line.begin(), line.end());
    return out;
  }();
  return words;
}

// What a rule written to the model begins with ("Output the title", "Keep
// it under 50 characters", "No quotes, no explanation").
constexpr auto kInstructionVerbs = std::to_array<std::string_view>(
    {"output", "keep", "focus", "use", "create", "never", "write", "make", "capitalize", "capitalise", "avoid",
     "include", "give", "provide", "generate", "return", "respond", "do", "don't", "please", "ensure", "remember",
     "no", "only", "answer", "reply"});
// A line that is most of it the title prompt's own words.
constexpr double kPromptWordsShare = 2.0 / 3.0;

// A rule of the title prompt in other words: a line about the title
// ("Output the title immediately", "Short descriptive title") or an order
// to the model ("Keep it under 50 characters"), most of its words the
// prompt's own. A title of its own names other things ("The Title Fight
// Rematch", "Use Cases for the Orion Launch").
bool is_title_rule_in_other_words(const wording::Words& words) {
  const bool about_title = std::any_of(words.begin(), words.end(), [](const std::string& w) {
    return w == "title" || w == "titles";
  });
  const bool order = words.size() >= 3 && one_of(kInstructionVerbs, words.front());
  if (words.size() < 2 || (!about_title && !order)) return false;
  const auto& own = title_prompt_words();
  const auto from_prompt = std::count_if(words.begin(), words.end(), [&](const std::string& w) {
    return own.contains(w) || std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
  });
  return static_cast<double>(from_prompt) >= kPromptWordsShare * static_cast<double>(words.size());
}

// The longest speaker's label the transcript writes ("[Speaker 12]", a
// name the user gave).
constexpr std::size_t kSpeakerLabelBytes = 40;
// A title is a few words, not a sentence.
constexpr std::size_t kTitleAfterLabelWords = 8;

// The line without a speaker's label before it, as the live transcript
// writes one ("[Speaker 1] ...", "Speaker 2: ..."); `had_label` says
// whether it had one.
std::string_view without_speaker_label(std::string_view t, bool& had_label) {
  had_label = false;
  if (t.starts_with('[')) {
    const auto close = t.find(']');
    if (close != std::string_view::npos && close <= kSpeakerLabelBytes) {
      had_label = true;
      return strip_title_quotes(t.substr(close + 1));
    }
  }
  if (starts_with_ci(t, "speaker ")) {
    std::size_t at = 8;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
    if (at > 8 && at < t.size() && (t[at] == ':' || t[at] == '-' || t[at] == ' ')) {
      had_label = true;
      return strip_title_quotes(t.substr(at + 1));
    }
  }
  return t;
}

// "Suggested title: X", "The title for this meeting: X": what stands
// before the colon names the title that follows it.
bool names_the_title(std::string_view before_colon) {
  const auto words = wording::comparison_words(before_colon);
  if (words.empty() || words.size() > 8) return false;
  if (words.back() == "title") return true;
  for (std::size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == "title" && (words[i + 1] == "for" || words[i + 1] == "of")) return true;
  return false;
}

// A speaker's label wherever it stands in the line ("Q3 Budget Review
// [Speaker 1]", "Budget Review (Speaker 2)", "Budget Review - Speaker 3"),
// taken out; `had_label` is set when there was one.
std::string without_labels_anywhere(std::string_view t, bool& had_label) {
  std::string out;
  for (std::size_t i = 0; i < t.size();) {
    const char open = t[i];
    if (open == '[' || open == '(') {
      const char close_mark = open == '[' ? ']' : ')';
      const auto close = t.find(close_mark, i);
      const std::string_view inside =
          close == std::string_view::npos ? std::string_view() : t.substr(i + 1, close - i - 1);
      // Any short bracket is a label; a parenthesis only when it names a
      // speaker ("(Q3)" is the title's own).
      if (close != std::string_view::npos && close - i <= kSpeakerLabelBytes &&
          (open == '[' || starts_with_ci(inside, "speaker"))) {
        had_label = true;
        out += ' ';
        i = close + 1;
        continue;
      }
    }
    out += t[i];
    ++i;
  }
  // "... - Speaker 3" at the end.
  std::string_view rest = text::trim_white_space(out);
  std::size_t digits_from = rest.size();
  while (digits_from > 0 && rest[digits_from - 1] >= '0' && rest[digits_from - 1] <= '9') --digits_from;
  if (digits_from < rest.size() && digits_from >= 8) {
    const std::string_view before = text::trim_white_space_end(rest.substr(0, digits_from));
    if (before.size() >= 7 && text::equals_ignore_ascii_case(before.substr(before.size() - 7), "speaker") &&
        (before.size() == 7 || text::is_white_space(static_cast<unsigned char>(before[before.size() - 8])))) {
      had_label = true;
      rest = rest.substr(0, before.size() - 7);
    }
  }
  // The marks that joined the label on.
  for (bool trimmed = true; trimmed;) {
    rest = text::trim_white_space(rest);
    trimmed = false;
    for (std::string_view mark : {"-", "\u2013", "\u2014", "|", ",", ":"})
      if (rest.ends_with(mark)) rest.remove_suffix(mark.size()), trimmed = true;
  }
  std::string joined;
  for (const auto word : text::white_space_words(rest)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return joined;
}

// What no title ends with: a line that does was cut short.
constexpr auto kCutShortEnds = std::to_array<std::string_view>(
    {"the", "a", "an", "of", "for", "to", "and", "or", "with", "in", "on", "at", "by", "from", "our", "your"});

// A line of this many words that stands in the transcript is the
// transcript read out.
constexpr std::size_t kReadOutWords = 6;

// Words of a title that name nothing of a meeting, whatever it was about
// ("Recording", "Meeting Transcript", "Meeting Summary"): a title needs a
// word beside them.
constexpr auto kNamelessTitleWords = std::to_array<std::string_view>(
    {"meeting", "recording", "record", "transcript", "transcription", "summary", "title", "note", "call",
     "discussion", "conversation", "session", "audio", "chat", "talk", "untitled", "overview", "recap",
     "minutes", "general", "misc", "miscellaneous", "brief", "short", "descriptive", "main", "topic", "purpose",
     "descriptor", "important", "key", "point", "new", "live"});

bool is_nameless_title_word(const std::string& word) {
  if (wording::is_function_word(word)) return true;
  static const std::unordered_set<std::string> stems = [] {
    std::unordered_set<std::string> out;
    for (const auto word : kNamelessTitleWords) out.insert(wording::word_stem(word));
    return out;
  }();
  return stems.contains(wording::word_stem(word));
}

// `title` without the parts that name nothing of a meeting, after a
// comma, a colon or a dash ("Q3 Budget Review, Meeting Transcript",
// "Orion Budget Meeting: Live Transcript"): words of the answer's own
// beside the title. A title that is only such parts is left for the
// checks below to refuse.
std::string without_nameless_parts(std::string_view title) {
  static constexpr std::array<std::string_view, 3> kSeparators = {", ", ": ", " - "};
  struct Part {
    std::string_view separator;  // before it; empty for the first
    std::string_view text;
  };
  std::vector<Part> parts;
  std::string_view separator;
  for (std::size_t at = 0;;) {
    std::size_t next = title.size();
    std::string_view found;
    for (const auto sep : kSeparators)
      if (const auto where = title.find(sep, at); where < next) next = where, found = sep;
    parts.push_back({separator, title.substr(at, next - at)});
    if (next == title.size()) break;
    separator = found;
    at = next + found.size();
  }
  std::string out;
  bool dropped = false;
  for (const auto& part : parts) {
    const auto words = wording::comparison_words(part.text);
    // Courtesies alone ("Good Morning") are the transcript's words, which
    // the checks below read as such.
    if (std::ranges::all_of(words, is_nameless_title_word) &&
        !std::ranges::all_of(words, [](const std::string& w) { return wording::is_function_word(w); })) {
      dropped = true;
      continue;
    }
    if (!out.empty()) out += part.separator;
    out += part.text;
  }
  std::string kept = dropped && !out.empty() ? out : std::string(title);
  // "Orion Budget Meeting Transcript": the answer's own word for what it
  // was given, after the title's name.
  for (const std::string_view tail : {" Transcript", " Transcription", " Recording"}) {
    if (kept.size() > tail.size() &&
        text::equals_ignore_ascii_case(std::string_view(kept).substr(kept.size() - tail.size()), tail)) {
      const std::string before = kept.substr(0, kept.size() - tail.size());
      const auto words = wording::comparison_words(before);
      if (!std::ranges::all_of(words, is_nameless_title_word)) kept = before;
      break;
    }
  }
  return kept;
}

// What a title is compared with: the words the meeting says of its
// matter, the pairs it says in a row, and its numbers and dates.
struct TitleMeeting {
  std::unordered_set<std::string> stems;
  std::unordered_set<std::string> pairs;
  StatedFacts facts;

  // The meeting's words, its speakers' labels aside, and each of its
  // lines'.
  wording::Words spoken;
  std::vector<wording::Words> lines;
  std::string spoken_text;  // spoken, joined by spaces

  explicit TitleMeeting(std::string_view transcript)
      : facts(facts_stated(transcript, Reading::Source)),
        spoken(wording::comparison_words(wording::without_speaker_labels(transcript))) {
    for (std::size_t at = 0; at <= transcript.size();) {
      const std::size_t lf = std::min(transcript.find('\n', at), transcript.size());
      if (auto line = wording::comparison_words(wording::without_speaker_labels(transcript.substr(at, lf - at)));
          !line.empty())
        lines.push_back(std::move(line));
      at = lf + 1;
    }
    spoken_text = [&] {
      std::string out;
      for (const auto& w : spoken) out += (out.empty() ? "" : " ") + w;
      return out;
    }();
    const auto& words = spoken;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const auto stem = wording::word_stem(words[i]);
      if (!wording::is_function_word(words[i])) stems.insert(stem);
      if (i + 1 < words.size()) pairs.insert(stem + ' ' + wording::word_stem(words[i + 1]));
    }
  }

  // Whether the title names something the meeting spoke of: a word of its
  // matter, not one any title of any meeting might hold.
  bool named_in(const wording::Words& title) const {
    return std::any_of(title.begin(), title.end(), [&](const std::string& w) {
      return !is_nameless_title_word(w) &&
             (stems.contains(wording::word_stem(w)) || wording::piece_stands_in(w, spoken_text));
    });
  }
  // Whether a line of the answer is the transcript read out: its words
  // (after a mark or a label of the model's own, "A:") stand in a row in
  // the meeting, more than a title's few.
  bool read_out_in(std::string_view line) const {
    const auto words = wording::comparison_words(wording::without_speaker_labels(line));
    if (words.size() < kReadOutWords) return false;
    return wording::says_in_a_row(spoken, words) ||
           wording::says_in_a_row(spoken, std::span(words).subspan(1));
  }
  // Whether `words` begin one of the meeting's lines.
  bool begins_a_line(std::span<const std::string> words) const {
    return !words.empty() && std::any_of(lines.begin(), lines.end(), [&](const wording::Words& line) {
      return line.size() >= words.size() && std::equal(words.begin(), words.end(), line.begin());
    });
  }
  // Whether the title holds the beginning of one of the meeting's lines,
  // longer than a title's few words ("Orion Planning Meeting Transcript:
  // Good Morning Everyone, Thank You for Joining the ...").
  bool holds_a_line(const wording::Words& title) const {
    for (std::size_t at = 0; at + kReadOutWords <= title.size(); ++at)
      if (begins_a_line(std::span(title).subspan(at))) return true;
    return false;
  }
  // Whether the title names it in words the title prompt does not use
  // ("Budget" in "Use Case Review"? no; "use case", said in a row, yes).
  bool named_beyond_the_prompt(const wording::Words& title) const {
    const auto& own = title_prompt_words();
    for (std::size_t i = 0; i < title.size(); ++i) {
      const auto stem = wording::word_stem(title[i]);
      if (!is_nameless_title_word(title[i]) && !own.contains(title[i]) && stems.contains(stem)) return true;
      if (i + 1 < title.size() && !wording::is_function_word(title[i]) &&
          !wording::is_function_word(title[i + 1]) && pairs.contains(stem + ' ' + wording::word_stem(title[i + 1])))
        return true;
    }
    return false;
  }
};

// The title a line of the answer holds, without its quotes, list mark and
// labels; empty when the line is a lead-in, a remark, the prompt's own, or
// (with the meeting to compare with) names nothing of it or states a
// number or a date it never said.
std::string title_of_line(std::string_view line, const TitleMeeting* meeting) {
  std::string_view t = strip_title_quotes(strip_list_mark(strip_title_quotes(line)));
  // "[Title: Weekly Bug Triage]": the whole line in brackets, no label.
  if (t.starts_with('[') && t.ends_with(']') && t.find(']') + 1 == t.size() &&
      (t.find(':') != std::string_view::npos || t.size() > kSpeakerLabelBytes))
    t = strip_title_quotes(t.substr(1, t.size() - 2));
  bool had_label = false;
  t = without_speaker_label(t, had_label);
  if (t.ends_with(':')) return {};
  const auto colon = t.find(':');
  if (is_title_remark(t)) {
    // "Here is a title: Weekly Sync" holds the title after its colon.
    if (colon == std::string_view::npos) return {};
    t = strip_title_quotes(t.substr(colon + 1));
  } else if (colon != std::string_view::npos && names_the_title(t.substr(0, colon))) {
    t = strip_title_quotes(t.substr(colon + 1));
  }
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (auto label : kTitleLabels)
      if (starts_with_ci(t, label)) {
        t = strip_title_quotes(t.substr(label.size()));
        stripped = true;
      }
  }
  // "Title: [Speaker 1] Good morning...": the transcript's line behind the
  // model's own label.
  bool labelled_after = false;
  t = without_speaker_label(t, labelled_after);
  had_label = had_label || labelled_after;
  // A bracket never closed is a speaker's label the answer broke off in
  // ("[Spe").
  if (t.starts_with('[') && t.find(']') == std::string_view::npos) return {};
  const std::string title = without_nameless_parts(strip_title_quotes(without_labels_anywhere(t, had_label)));
  const auto words = wording::comparison_words(title);
  // Marks without a word ("-", "**") name nothing.
  if (words.empty()) return {};
  // A line of the transcript read out after its speaker's label is no
  // title, though a title after one is: a few words in title case.
  if (had_label && (words.size() > kTitleAfterLabelWords || title.find_first_of(".!?") != std::string::npos ||
                    !in_title_case(title)))
    return {};
  // A sentence is no title: longer than one, or ended as one, and not
  // written as a title ("The speaker will be Priya.", "Question: What is
  // the name of the meeting?").
  if ((words.size() > kTitleAfterLabelWords || title.ends_with('.') || title.ends_with('?') ||
       title.ends_with('!')) &&
      !in_title_case(title))
    return {};
  // A line the token limit cut short ("The budget for the").
  if (words.size() > 1 && one_of(kCutShortEnds, words.back())) return {};
  if (is_title_prompt_line(words)) return {};
  if (is_title_rule_in_other_words(words) && !(meeting && meeting->named_beyond_the_prompt(words))) return {};
  if (meeting &&
      (!meeting->named_in(words) || meeting->holds_a_line(words) || first_unsaid_fact(title, meeting->facts)))
    return {};
  return title;
}

}  // namespace

std::string clean_title(std::string_view answer, std::string_view transcript) {
  std::optional<TitleMeeting> meeting;
  if (!text::is_blank(transcript)) meeting.emplace(transcript);
  std::string line_title;
  // Once the answer reads the transcript out, its later lines go on
  // reading: the beginning of a line, cut short by the token limit
  // ("Marcus"), is no title.
  bool reading_out = false;
  for (std::size_t at = 0; at <= answer.size() && line_title.empty();) {
    const std::size_t lf = std::min(answer.find('\n', at), answer.size());
    const std::string_view line = answer.substr(at, lf - at);
    line_title = title_of_line(line, meeting ? &*meeting : nullptr);
    if (reading_out && meeting->begins_a_line(wording::comparison_words(line_title)))
      line_title.clear();
    reading_out = reading_out || (meeting && meeting->read_out_in(line));
    at = lf + 1;
  }
  const std::string_view t = line_title;
  if (text::scalar_count(t) <= kMaxTitleChars) return std::string(t);
  // The first 57 code points: count the lead bytes.
  std::size_t chars = 0;
  std::size_t end = 0;
  for (; end < t.size(); ++end) {
    if ((static_cast<unsigned char>(t[end]) & 0xC0) != 0x80) {
      if (chars == kCutTitleChars) break;
      ++chars;
    }
  }
  return std::string(t.substr(0, end)) + "...";
}


}  // namespace ql::summaries
