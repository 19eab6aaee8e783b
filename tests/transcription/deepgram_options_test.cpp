/*
 * Checks the query string of the live stream and the step from the language setting to the options
 * behind it. Expected queries are written out whole, so a changed default, parameter order or
 * encoding fails the comparison. A setting value becomes either a language or nothing; nothing
 * switches detection on, which the query sends as language=multi.
 */
#include <gtest/gtest.h>

#include "transcription/deepgram_options.hpp"
#include "transcription/deepgram_stream.hpp"

namespace ql::transcription {
namespace {

constexpr const char* kDefaultQuery =
    "model=nova-3&encoding=linear16&sample_rate=16000&interim_results=true&punctuate=true&smart_format=true"
    "&diarize=true&endpointing=300&language=en&utterance_end_ms=1000";

TEST(DeepgramListenQuery, DefaultsInTheServiceOrder) {
  EXPECT_EQ(deepgram_listen_query(default_deepgram_options(), "nova-3"), kDefaultQuery);
}

TEST(DeepgramListenQuery, OptionsModelLanguageAndKeyTerms) {
  struct Case {
    const char* name;
    DeepgramOptions options;
    const char* model;
    const char* expected;
  };
  DeepgramOptions keywords;
  // The terms are joined with a comma first and encoded afterwards, so the comma itself goes out
  // as %2C. With no terms the keywords parameter is left out, as the default query shows.
  keywords.keywords = {"foo bar", "baz"};
  DeepgramOptions detect;
  // Set together with detection to show that detection wins: de does not appear in the query.
  detect.language = "de";
  detect.auto_detect_language = true;
  DeepgramOptions custom;
  custom.sample_rate = 48000;
  custom.interim_results = false;
  custom.diarize = false;
  custom.endpointing = 10;
  custom.utterance_end_ms = 2500;
  custom.language = "pt";
  // A language or model from outside cannot add parameters.
  DeepgramOptions hostile;
  // The & and = go out as %26 and %3D, so the whole text stays one value of language.
  hostile.language = "en&keywords=x y";
  const Case cases[] = {
      {"key terms joined, commas and spaces encoded", keywords, "nova-3",
       "model=nova-3&encoding=linear16&sample_rate=16000&interim_results=true&punctuate=true&smart_format=true"
       "&diarize=true&endpointing=300&language=en&utterance_end_ms=1000&keywords=foo%20bar%2Cbaz"},
      {"detection sends multi", detect, "nova-3",
       "model=nova-3&encoding=linear16&sample_rate=16000&interim_results=true&punctuate=true&smart_format=true"
       "&diarize=true&endpointing=300&language=multi&utterance_end_ms=1000"},
      {"numbers and flags", custom, "nova-2-meeting",
       "model=nova-2-meeting&encoding=linear16&sample_rate=48000&interim_results=false&punctuate=true"
       "&smart_format=true&diarize=false&endpointing=10&language=pt&utterance_end_ms=2500"},
      {"encoded texts", hostile, "a/b?c",
       "model=a%2Fb%3Fc&encoding=linear16&sample_rate=16000&interim_results=true&punctuate=true&smart_format=true"
       "&diarize=true&endpointing=300&language=en%26keywords%3Dx%20y&utterance_end_ms=1000"},
  };
  for (const auto& c : cases) EXPECT_EQ(deepgram_listen_query(c.options, c.model), c.expected) << c.name;
}

TEST(DeepgramListenQuery, UnreservedCharactersStayAndOtherBytesBecomeUpperHex) {
  EXPECT_EQ(percent_encode_unreserved("AZaz09-._~"), "AZaz09-._~");
  // Encoding works byte by byte, so é, two bytes in UTF-8, becomes %C3%A9. A blank is %20 and a
  // real plus is %2B, which keeps the two apart.
  EXPECT_EQ(percent_encode_unreserved("a b,c+é"), "a%20b%2Cc%2B%C3%A9");
  EXPECT_EQ(deepgram_keyterms_for_log({"foo bar", "baz"}), R"(["foo bar", "baz"])");
}

TEST(DeepgramStreamLanguage, SettingValuesGiveLanguageOrDetection) {
  struct Case {
    std::optional<nlohmann::json> setting;
    std::optional<std::string> language;
  };
  // Text is trimmed, lowercased and cut at the separator, so "  FR  " gives fr. "Auto" is not the
  // detection value and ends up as the language auto; blank, null, absent or non-string values all
  // mean detection.
  const Case cases[] = {
      {nlohmann::json("en-US"), "en"},
      {nlohmann::json("pt_BR"), "pt"},
      {nlohmann::json("  FR  "), "fr"},
      {nlohmann::json("auto"), std::nullopt},
      {nlohmann::json("Auto"), "auto"},
      {nlohmann::json(""), std::nullopt},
      {nlohmann::json("   "), std::nullopt},
      {nlohmann::json(42), std::nullopt},
      {nlohmann::json(nullptr), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto shown = c.setting ? c.setting->dump() : std::string("absent");
    EXPECT_EQ(deepgram_language_from_setting(c.setting), c.language) << shown;
    const auto options = deepgram_options_for_language(c.language);
    EXPECT_EQ(options.auto_detect_language, !c.language.has_value()) << shown;
    // With detection on, the options still hold the default en, which the query does not send.
    EXPECT_EQ(options.language, c.language.value_or("en")) << shown;
  }
}

}  // namespace
}  // namespace ql::transcription
