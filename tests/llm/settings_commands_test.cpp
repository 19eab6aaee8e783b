// The commands of the automatic title and summary switches, the
// transcription language, the final transcript pass and Apple's engines,
// as the front end calls them.

#include "llm_fixture.hpp"

#include "platform/app_settings.hpp"

namespace ql::llm::test {
namespace {

// Commands go through `run`, while `stored` and `store` open the settings file directly. A test
// can so tell what was saved from what a getter answers, and can plant values that the setters
// would refuse.
class SettingsCommandsTest : public LlmTest {
 protected:
  // A refused command still gives a reply, with `success` false, so refusals can be checked
  // through here too. With no reply at all the check fails, and the placeholder lets the test go
  // on.
  platform::Reply run(const std::string& command, Json payload = Json::object()) {
    auto reply = call(command, std::move(payload));
    EXPECT_TRUE(reply) << command;
    return reply.value_or(platform::Reply{false, "\"no reply\""});
  }
  // Empty when the key is absent, which differs from a stored JSON null.
  std::optional<Json> stored(const std::string& key) {
    return (*platform::open_app_settings_file(app, "settings.json"))->get(key);
  }
  void store(const std::string& key, Json value) {
    (*platform::open_app_settings_file(app, "settings.json"))->set(key, std::move(value));
  }
};

TEST_F(SettingsCommandsTest, TitleAndSummarySwitches) {
  // Nothing is stored yet, so these are the defaults: titles on, summaries off.
  EXPECT_EQ(run("is_auto_generate_titles_enabled"), ok("true"));
  EXPECT_EQ(run("is_auto_summarize_enabled"), ok("false"));
  EXPECT_EQ(run("set_auto_summarize_enabled", {{"enabled", true}}), ok("null"));
  EXPECT_EQ(run("is_auto_summarize_enabled"), ok("true"));
  EXPECT_EQ(run("set_auto_summarize_enabled", {{"enabled", true}}), ok("null"));  // same value: saved and logged again
  EXPECT_EQ(count_logged("Auto-summarize enabled"), 2);
  EXPECT_EQ(run("set_auto_generate_titles_enabled", {{"enabled", false}}), ok("null"));
  EXPECT_EQ(run("is_auto_generate_titles_enabled"), ok("false"));
  EXPECT_EQ(count_logged("Auto-generate titles disabled"), 1);
  // Not a boolean: the default.
  store("auto_summarize", "true");
  store("auto_generate_titles", "false");
  // Each stored string says the opposite of its key's default, so a getter that took the text for
  // a boolean would fail here.
  EXPECT_EQ(run("is_auto_summarize_enabled"), ok("false"));
  EXPECT_EQ(run("is_auto_generate_titles_enabled"), ok("true"));
  // A missing `enabled` is the command layer's refusal; nothing changes.
  EXPECT_FALSE(run("set_auto_summarize_enabled", Json::object()).success);
  // The string planted above is still there, so the refused call wrote nothing.
  EXPECT_EQ(stored("auto_summarize"), Json("true"));
}

TEST_F(SettingsCommandsTest, TranscriptionLanguageIsNormalisedAndChecked) {
  const struct {
    Json language;
    Json stored;
  } accepted[] = {
      {"en-US", "en"}, {"pt-BR", "pt"},   {" DE ", "de"},    {"english", "english"}, {"yue", "yue"},
      {"zh_TW", "zh"}, {"Auto", nullptr}, {"AUTO", nullptr}, {"", nullptr},          {"   ", nullptr},
      {nullptr, nullptr},
  };
  // The code is trimmed, lower-cased and cut at the first "-" or "_": "zh_TW" is stored as "zh". A
  // full name such as "english" is kept as it is. "auto" in either case given here, blank text and
  // null all mean automatic detection.
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.language.dump());
    EXPECT_EQ(run("set_transcription_language", {{"language", c.language}}), ok("null"));
    // Automatic detection is stored as an explicit null; a removed key would not compare equal.
    EXPECT_EQ(stored("transcription_language"), c.stored);
    EXPECT_EQ(run("get_transcription_language"), ok(c.stored.dump()));
  }
  // A real language first, so that the call without one is seen to clear it.
  EXPECT_EQ(run("set_transcription_language", {{"language", "fr"}}), ok("null"));
  EXPECT_EQ(run("set_transcription_language"), ok("null"));  // left out: automatic detection
  EXPECT_EQ(stored("transcription_language"), Json(nullptr));
  EXPECT_EQ(count_logged("Transcription language set to: Some(\"fr\")"), 1);
  // The null cases of the table may have logged this line too, so just a minimum is checked.
  EXPECT_GE(count_logged("Transcription language set to: None"), 1);

  // A known value for the refusals below to leave in place.
  EXPECT_EQ(run("set_transcription_language", {{"language", "de"}}), ok("null"));
  const struct {
    std::string language, quoted;
  } refused[] = {
      {"auto-detect", "auto-detect"}, {"-en", "-en"}, {"xx", "xx"}, {"  xx-YY ", "xx-YY"},
      {std::string("en\0x", 4), std::string("en\0x", 4)},
  };
  // The message quotes the input trimmed but neither lower-cased nor cut: "  xx-YY " appears as
  // 'xx-YY'. "auto-detect" is not taken for "auto", nor "-en" for blank text. The explicit length
  // of 4 keeps the zero byte and the "x" after it, so the text is refused whole and not read as
  // "en".
  for (const auto& c : refused) {
    SCOPED_TRACE(c.language);
    EXPECT_EQ(run("set_transcription_language", {{"language", c.language}}),
              failure("Unsupported transcription language '" + c.quoted +
                      "'. Use a valid Whisper language code (for example: en, de, fr)."));
    EXPECT_EQ(run("get_transcription_language"), ok("\"de\""));
  }
  EXPECT_FALSE(run("set_transcription_language", {{"language", 5}}).success);
  // Stored by hand: answered unchanged.
  store("transcription_language", "en-GB");
  // The setter would have stored "en"; the getter does not normalise.
  EXPECT_EQ(run("get_transcription_language"), ok("\"en-GB\""));
}

TEST_F(SettingsCommandsTest, FinalTranscriptPass) {
  EXPECT_EQ(run("get_final_transcript_pass_enabled"), ok("false"));
  EXPECT_EQ(run("set_final_transcript_pass_enabled", {{"enabled", true}}), ok("null"));
  EXPECT_EQ(run("get_final_transcript_pass_enabled"), ok("true"));
  EXPECT_EQ(count_logged("Final transcript pass enabled set to: true"), 1);
  store("final_transcript_pass_enabled", "true");
  // The string replaced the boolean true set above, so the answer falls back to the default.
  EXPECT_EQ(run("get_final_transcript_pass_enabled"), ok("false"));
  EXPECT_FALSE(run("set_final_transcript_pass_enabled", {{"enabled", "yes"}}).success);
}

TEST_F(SettingsCommandsTest, AppleEnginesAnswerThatNothingIsAvailable) {
  const auto availability = run("check_apple_intelligence_availability");
  // Stops the test here on a refusal, since the body is parsed as the availability record next.
  ASSERT_TRUE(availability.success);
  const auto parsed = Json::parse(availability.body);
  for (const char* part : {"llm", "speech"}) {
    EXPECT_EQ(parsed[part]["available"], false);
    EXPECT_EQ(parsed[part]["status"], "not_available");
    EXPECT_EQ(parsed[part]["reason"], "Apple Intelligence requires macOS");
    // Its text is left open; just its presence is checked.
    EXPECT_TRUE(parsed[part].contains("debug_info"));
  }
  EXPECT_EQ(run("check_macos_speech_permission"), ok("\"not_available\""));
  // Asking for the permission gives the same answer as checking it, and is not an error.
  EXPECT_EQ(run("request_macos_speech_permission"), ok("\"not_available\""));
}

}  // namespace
}  // namespace ql::llm::test
