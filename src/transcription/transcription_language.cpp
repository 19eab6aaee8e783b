/*
 * Reduces a language setting to a bare lower-case code and finds that code's number in a fixed
 * table. The two steps are separate: normalising does not check that the language exists, and the
 * lookup neither trims nor changes case, so text from a user should pass through the first before
 * the second. A pair's position in the table is its id, so inserting, removing or reordering
 * entries would change the ids of others.
 */
#include "transcription/transcription_language.hpp"

#include <array>
#include <utility>

#include "core/text.hpp"

namespace ql::transcription {

namespace {

// whisper.cpp's language table, in id order: code and English name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 100> kWhisperLanguages{{
    {"en", "english"},     {"zh", "chinese"},     {"de", "german"},        {"es", "spanish"},
    {"ru", "russian"},     {"ko", "korean"},      {"fr", "french"},        {"ja", "japanese"},
    {"pt", "portuguese"},  {"tr", "turkish"},     {"pl", "polish"},        {"ca", "catalan"},
    {"nl", "dutch"},       {"ar", "arabic"},      {"sv", "swedish"},       {"it", "italian"},
    {"id", "indonesian"},  {"hi", "hindi"},       {"fi", "finnish"},       {"vi", "vietnamese"},
    {"he", "hebrew"},      {"uk", "ukrainian"},   {"el", "greek"},         {"ms", "malay"},
    {"cs", "czech"},       {"ro", "romanian"},    {"da", "danish"},        {"hu", "hungarian"},
    {"ta", "tamil"},       {"no", "norwegian"},   {"th", "thai"},          {"ur", "urdu"},
    {"hr", "croatian"},    {"bg", "bulgarian"},   {"lt", "lithuanian"},    {"la", "latin"},
    {"mi", "maori"},       {"ml", "malayalam"},   {"cy", "welsh"},         {"sk", "slovak"},
    {"te", "telugu"},      {"fa", "persian"},     {"lv", "latvian"},       {"bn", "bengali"},
    {"sr", "serbian"},     {"az", "azerbaijani"}, {"sl", "slovenian"},     {"kn", "kannada"},
    {"et", "estonian"},    {"mk", "macedonian"},  {"br", "breton"},        {"eu", "basque"},
    {"is", "icelandic"},   {"hy", "armenian"},    {"ne", "nepali"},        {"mn", "mongolian"},
    {"bs", "bosnian"},     {"kk", "kazakh"},      {"sq", "albanian"},      {"sw", "swahili"},
    {"gl", "galician"},    {"mr", "marathi"},     {"pa", "punjabi"},       {"si", "sinhala"},
    {"km", "khmer"},       {"sn", "shona"},       {"yo", "yoruba"},        {"so", "somali"},
    {"af", "afrikaans"},   {"oc", "occitan"},     {"ka", "georgian"},      {"be", "belarusian"},
    {"tg", "tajik"},       {"sd", "sindhi"},      {"gu", "gujarati"},      {"am", "amharic"},
    {"yi", "yiddish"},     {"lo", "lao"},         {"uz", "uzbek"},         {"fo", "faroese"},
    {"ht", "haitian creole"}, {"ps", "pashto"},   {"tk", "turkmen"},       {"nn", "nynorsk"},
    {"mt", "maltese"},     {"sa", "sanskrit"},    {"lb", "luxembourgish"}, {"my", "myanmar"},
    {"bo", "tibetan"},     {"tl", "tagalog"},     {"mg", "malagasy"},      {"as", "assamese"},
    {"tt", "tatar"},       {"haw", "hawaiian"},   {"ln", "lingala"},       {"ha", "hausa"},
    {"ba", "bashkir"},     {"jw", "javanese"},    {"su", "sundanese"},     {"yue", "cantonese"},
}};

}  // namespace

std::optional<std::string> normalize_transcription_language(std::string_view text) {
  const auto trimmed = text::trim_white_space(text);
  // Compared before the text is cut at a separator, so "auto-detect" does not count as automatic:
  // it goes on and comes out as the code "auto", for which the lookup gives -1.
  if (trimmed.empty() || text::equals_ignore_ascii_case(trimmed, "auto")) return std::nullopt;
  // Without a separator find_first_of gives npos and substr keeps the whole text. The second trim
  // is for space before the separator: "en -US" is cut to "en " and then becomes "en".
  std::string code(text::trim_white_space(trimmed.substr(0, trimmed.find_first_of("-_"))));
  // Done by hand for A to Z alone, so the result does not depend on the locale and the bytes of
  // non-ASCII characters stay as they are.
  for (auto& c : code)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return code;
}

// "de" matches in the first pass and gives 2, and "german" gives the same 2 in the second.
// "German" gives -1, since the comparison is exact. The separate passes let a code anywhere in the
// table win over a name.
int whisper_language_id(std::string_view code) {
  for (std::size_t i = 0; i < kWhisperLanguages.size(); ++i)
    if (kWhisperLanguages[i].first == code) return static_cast<int>(i);
  for (std::size_t i = 0; i < kWhisperLanguages.size(); ++i)
    if (kWhisperLanguages[i].second == code) return static_cast<int>(i);
  return -1;
}

}  // namespace ql::transcription
