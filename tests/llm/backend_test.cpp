// The language-model backends: their settings texts, and the readers of the
// chat and summarisation roles' settings.

#include "llm_fixture.hpp"

#include "llm/apple_intelligence.hpp"
#include "llm/backend.hpp"
#include "platform/app_settings.hpp"

namespace ql::llm::test {
namespace {

// Checks how a stored settings text becomes a backend with an optional model, and how the chat and
// summarisation roles read theirs. Parsing does not fail: a text that names no known backend gives
// the local runner. The fixture writes raw values into the settings file, and the tests then read
// them back through app.settings, both as text and as parsed backends. The last test pins the
// fixed answers of the Apple backend on a build where it is unavailable.
TEST(ParseLlmBackend, SettingsTexts) {
  using K = LlmBackendKind;
  const struct {
    std::string text;
    LlmBackend backend;
  } cases[] = {
      {"apple_foundation", {K::AppleFoundation, std::nullopt}},
      {"llama_run", {K::LlamaRun, std::nullopt}},
      {"", {K::LlamaRun, std::nullopt}},
      {"something else", {K::LlamaRun, std::nullopt}},
      {"ollama", {K::Ollama, std::nullopt}},
      {"ollama:", {K::Ollama, std::string()}},
      {"ollama:llama3.2", {K::Ollama, "llama3.2"}},
      {"ollamax", {K::Ollama, std::nullopt}},
      {"groq:llama-3.3-70b-versatile", {K::Groq, "llama-3.3-70b-versatile"}},
      {"Groq", {K::LlamaRun, std::nullopt}},
      {"openai", {K::OpenAi, std::nullopt}},
      {"anthropic", {K::Anthropic, std::nullopt}},
      {"ql_agent", {K::QlAgent, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_llm_backend(c.text), c.backend) << c.text;
  EXPECT_EQ(llm_backend_display_name(K::QlAgent), "Quillory Agent");
  EXPECT_EQ(llm_backend_display_name(K::LlamaRun), "llama-run");
  EXPECT_EQ(llm_backend_context_limit(K::AppleFoundation), 16000u);
  EXPECT_EQ(llm_backend_context_limit(K::Ollama), 30000u);
  EXPECT_EQ(llm_backend_context_limit(K::Groq), 100000u);
  EXPECT_TRUE(is_local_backend(K::Ollama));
  EXPECT_FALSE(is_local_backend(K::OpenAi));
  // The reverse of parsing: the colon is written when there is a model and left out when there is
  // none.
  EXPECT_EQ(llm_backend_settings_text({K::Ollama, "llama3.2"}), "ollama:llama3.2");
  EXPECT_EQ(llm_backend_settings_text({K::Groq, std::nullopt}), "groq");
}

class BackendSettingsTest : public LlmTest {
 protected:
  // ASSERT_TRUE leaves this helper only, not the calling test, so after a failed open the test
  // goes on with the value unset.
  void store(const std::string& key, Json value) {
    auto settings = platform::open_app_settings_file(app, "settings.json");
    ASSERT_TRUE(settings);
    (*settings)->set(key, std::move(value));
  }
};

TEST_F(BackendSettingsTest, DefaultsToTheLocalRunnerAndReadsWhatIsStored) {
  EXPECT_EQ(read_llm_backend(app.settings), (LlmBackend{LlmBackendKind::LlamaRun, std::nullopt}));
  EXPECT_EQ(get_llm_backend_setting(app.settings), "llama_run");
  store("summarization_backend", 3);  // not a string: the default
  EXPECT_EQ(read_summarization_backend(app.settings), (LlmBackend{LlmBackendKind::LlamaRun, std::nullopt}));
  store("summarization_backend", "");
  // The text getter returns the stored empty string as it is; the default comes in when the text
  // is parsed.
  EXPECT_EQ(get_summarization_backend_setting(app.settings), "");
  EXPECT_EQ(read_summarization_backend(app.settings)->kind, LlmBackendKind::LlamaRun);
  // The two roles have separate keys, so this changes the chat backend and leaves the
  // summarisation one alone.
  store("llm_backend", "ollama:mistral");
  EXPECT_EQ(get_llm_backend_setting(app.settings), "ollama:mistral");
  EXPECT_EQ(read_llm_backend(app.settings), (LlmBackend{LlmBackendKind::Ollama, "mistral"}));
}

TEST(AppleIntelligence, NothingIsAvailableHere) {
  const auto status = get_apple_intelligence_status();
  EXPECT_EQ(status, get_apple_intelligence_status());
  // The dump is compared as one string, so the order of the keys counts as well as their values.
  EXPECT_EQ(to_json(status).dump(),
            R"({"llm":{"available":false,"status":"not_available","reason":"Apple Intelligence requires macOS",)"
            R"("debug_info":"Built without apple-intelligence feature or not on macOS"},)"
            R"("speech":{"available":false,"status":"not_available","reason":"Apple Intelligence requires macOS",)"
            R"("debug_info":"Built without apple-intelligence feature or not on macOS"}})");
  EXPECT_EQ(create_apple_llm_session().error().message, "Apple Foundation Models require macOS");
  EXPECT_EQ(apple_foundation_complete(AppleLlmSession{}, "").error().message, "Apple Foundation Models require macOS");
}

}  // namespace
}  // namespace ql::llm::test
