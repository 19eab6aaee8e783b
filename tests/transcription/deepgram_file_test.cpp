// Deepgram's pre-recorded request as the settings shape it, and its answer
// read back as transcript results.

#include "transcription/deepgram_file.hpp"

#include <gtest/gtest.h>

#include "app/settings_values.hpp"
#include "support/real_app.hpp"

namespace ql::transcription {
namespace {

// The stored value is trimmed, lowercased and cut at the first hyphen or underscore, so "zh_Hant"
// gives zh and "-x" gives an empty language. Only the exact spelling "auto", an absent setting or
// a value that is no string gives multi; "AUTO" passes through as the language auto.
TEST(DeepgramFile, TheLanguageSettingShapesTheQuery) {
  ::ql::test::RealApp real;
  const std::pair<std::optional<nlohmann::json>, std::string> cases[] = {
      {std::nullopt, "multi"},
      {nlohmann::json("auto"), "multi"},
      {nlohmann::json("  auto "), "multi"},
      {nlohmann::json("AUTO"), "auto"},
      {nlohmann::json("en-US"), "en"},
      {nlohmann::json("zh_Hant"), "zh"},
      {nlohmann::json("pt-BR"), "pt"},
      {nlohmann::json("-x"), ""},
      {nlohmann::json("a b&c"), "a%20b%26c"},  // values are encoded, never spliced raw
      {nlohmann::json(7), "multi"},
  };
  // One application serves all cases, so each has to set or remove the key, or it would read the
  // value of the case before.
  for (const auto& [setting, language] : cases) {
    auto store = app::open_app_settings_file(real.app, "settings.json");
    ASSERT_TRUE(store);
    if (setting)
      (*store)->set("transcription_language", *setting);
    else
      (*store)->remove("transcription_language");
    const auto options = deepgram_file_options(real.settings);
    EXPECT_EQ(deepgram_file_query(options, "nova-3"),
              "model=nova-3&punctuate=true&smart_format=true&diarize=true&language=" + language)
        << (setting ? setting->dump() : "none");
  }
}

TEST(DeepgramFile, ContentTypesAndAnswers) {
  EXPECT_EQ(deepgram_file_content_type("a.M4A"), "audio/mp4");
  EXPECT_EQ(deepgram_file_content_type("a.mp3"), "audio/mpeg");
  EXPECT_EQ(deepgram_file_content_type("a.aac"), "audio/aac");
  EXPECT_EQ(deepgram_file_content_type("a.wav"), "audio/wav");
  EXPECT_EQ(deepgram_file_content_type("noext"), "audio/wav");

  // Each channel gives one result here: the blank alternative yields none, and the usable one
  // beside it is kept although its confidence and words are of the wrong kind. Those fields read
  // as absent instead of failing the answer.
  auto results = deepgram_file_results(R"({"results":{"channels":[
      {"alternatives":[{"transcript":" one ","confidence":1,"words":[{"word":"one","start":0,"end":1,"confidence":1,"speaker":2}]}]},
      {"alternatives":[{"transcript":"   "},{"transcript":"two","confidence":"high","words":"none"}]}]}})");
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 2u);
  EXPECT_EQ((*results)[0].text, "one");
  EXPECT_TRUE((*results)[0].is_final);
  EXPECT_EQ((*results)[0].speaker, 2u);
  EXPECT_EQ((*results)[1].text, "two");
  EXPECT_EQ((*results)[1].confidence, std::nullopt);
  EXPECT_EQ((*results)[1].words, std::nullopt);
  EXPECT_EQ((*results)[1].speaker, std::nullopt);
  // Valid JSON without results is a success with an empty list; only text that does not parse is
  // an error.
  EXPECT_TRUE(deepgram_file_results(R"({"metadata":{}})")->empty());
  auto bad = deepgram_file_results("not json");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), cloud::CloudError::Kind::ParseError);
}

}  // namespace
}  // namespace ql::transcription
