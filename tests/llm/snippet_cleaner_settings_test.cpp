// The snippet cleaner's settings through the front end's commands: the
// backend that follows the summarisation setting until one is chosen, the
// model that follows the backend, the checks of a choice, and the
// instructions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings_values.hpp"
#include "router_fixture.hpp"
#include "support/signed_in.hpp"

namespace ql::llm::test {
namespace {

// The tests compare two views of the same settings: `stored` reads the raw value, while `backend`
// and `model` ask the commands, which fill in what is not chosen.
class SnippetCleanerSettingsTest : public RouterTest {
 protected:
  Json stored(std::string_view key) {
    auto value = app::read_settings_value(app.settings, key);
    EXPECT_TRUE(value) << value.error().message;
    // The outer value says whether the read worked, the inner one whether the key exists. A
    // missing key becomes "<missing>", so that it cannot be confused with a stored null, which is
    // how a reset choice is kept.
    return value && *value ? **value : Json("<missing>");
  }
  Json backend() { return answer("get_snippet_cleaner_backend"); }
  Json model() { return answer("get_snippet_cleaner_model"); }
};

struct FollowCase {
  // None leaves the setting as it is, so such a case belongs first, before another has written
  // one.
  std::optional<std::string> summarization;
  std::string backend;
  // Null where no model can be named.
  Json model;
};

TEST_F(SnippetCleanerSettingsTest, BackendAndModelFollowTheSummarisationSettingUntilChosen) {
  ollama_down();
  // This gives OpenAI a model name of its own. Groq and Anthropic get none here, so their cases
  // expect the default names.
  keys.set(providers::CloudProvider::OpenAi, "sk-1", "gpt-custom");
  const std::vector<FollowCase> cases{
      {std::nullopt, "llama_run", nullptr},  // no local model installed
      {"groq: llama-x ", "groq", "llama-x"},
      {"groq", "groq", "llama-3.3-70b-versatile"},
      {"ollama:", "ollama", nullptr},  // nothing after the colon, server down
      {"ollama:qwen3", "ollama", "qwen3"},
      {"OpenAI", "openai", "gpt-custom"},
      {"ql_transcription", "llama_run", nullptr},
      {"anthropic", "anthropic", "claude-sonnet-4-6"},
  };
  // The cleaner's own backend and model are never set here, so both answers come from the
  // summarisation setting. "groq: llama-x " is split at the colon and trimmed into "groq" and
  // "llama-x", and "ql_transcription" is answered as the local runner.
  for (const auto& c : cases) {
    if (c.summarization) setting("summarization_backend", *c.summarization);
    EXPECT_EQ(backend(), c.backend) << c.summarization.value_or("none");
    EXPECT_EQ(model(), c.model) << c.summarization.value_or("none");
  }
  // The summarisation setting itself is shown as stored.
  setting("summarization_backend", "OpenAI");
  // The cleaner answers "openai" for this same value.
  EXPECT_EQ(answer("get_summarization_backend"), "OpenAI");
}

TEST_F(SnippetCleanerSettingsTest, LocalDefaultsNameTheActiveOrInstalledModelAndTheRunningServersFirst) {
  // The file is found by being in the model folder; no model has been made active yet.
  write_bytes(llm_dir() / "Llama-3.2-3B-Instruct-Q4_K_M.gguf", "GGUF");
  EXPECT_EQ(model(), "Llama-3.2-3B-Instruct-Q4_K_M.gguf");
  // The active name goes before the installed file, and is answered although this test writes no
  // file of that name.
  write_bytes(llm_dir() / "active_llm.txt", "chosen.gguf");
  EXPECT_EQ(model(), "chosen.gguf");

  ollama_up({FakeOllama::model("llama3.2:3b"), FakeOllama::model("qwen3")});
  ASSERT_EQ(answer("set_snippet_cleaner_backend", {{"backend", "ollama"}}), nullptr);
  EXPECT_EQ(model(), "llama3.2:3b");
  // The server's list is asked again, so the earlier first model is not remembered.
  ollama.set_models({});
  EXPECT_EQ(model(), nullptr);
}

TEST_F(SnippetCleanerSettingsTest, ChoosingABackendStoresItsNormalisedNameAndResetsTheModel) {
  ollama_up();
  ASSERT_EQ(answer("set_snippet_cleaner_model", {{"model", "  mistral  "}}), nullptr);
  EXPECT_EQ(stored("snippet_cleaner_model"), "mistral");
  EXPECT_EQ(model(), "mistral");

  // Trimmed, lower-cased and cut at the colon: just "ollama" is stored. The model chosen above is
  // cleared to null, as it belonged to the earlier backend.
  ASSERT_EQ(answer("set_snippet_cleaner_backend", {{"backend", " Ollama:llama3 "}}), nullptr);
  EXPECT_EQ(stored("snippet_cleaner_backend"), "ollama");
  EXPECT_EQ(stored("snippet_cleaner_model"), nullptr);
  EXPECT_EQ(backend(), "ollama");
  EXPECT_EQ(model(), "llama3.2");  // the server's first, not the name given
  EXPECT_EQ(answer("is_snippet_cleaner_backend_explicit"), true);
  EXPECT_EQ(logged("Snippet cleaner backend set"), 1u);

  // "Default" is no backend but a reset: null is stored, the choice is no longer explicit, and the
  // backend follows the summarisation setting again, which is unset here.
  ASSERT_EQ(answer("set_snippet_cleaner_backend", {{"backend", "Default"}}), nullptr);
  EXPECT_EQ(stored("snippet_cleaner_backend"), nullptr);
  EXPECT_EQ(stored("snippet_cleaner_model"), nullptr);
  EXPECT_EQ(answer("is_snippet_cleaner_backend_explicit"), false);
  EXPECT_EQ(backend(), "llama_run");
  EXPECT_EQ(logged("Snippet cleaner backend reset to default (summarization backend)"), 1u);

  // A blank model means none. The model is null already from the reset, so the log line is what
  // shows that the command ran.
  ASSERT_EQ(answer("set_snippet_cleaner_model", {{"model", "   "}}), nullptr);
  EXPECT_EQ(stored("snippet_cleaner_model"), nullptr);
  EXPECT_EQ(logged("Snippet cleaner model updated: None"), 1u);
}

TEST_F(SnippetCleanerSettingsTest, AChoiceThatCannotWorkIsRefusedBeforeAnythingIsStored) {
  struct Refused {
    std::string backend;
    std::string error;
  };
  // The name is normalised before it is checked, so " Whisper " is reported as "whisper" and
  // "groq:llama" is refused for Groq's missing key.
  for (const auto& r : std::vector<Refused>{
           {"", "Invalid snippet cleaner backend: "},
           {" Whisper ", "Invalid snippet cleaner backend: whisper"},
           {"apple_foundation", "Apple Foundation Models not available: Apple Intelligence requires macOS"},
           {"openai", "OpenAI API key not configured. Add your key in Settings \u2192 AI & Models."},
           {"anthropic", "Anthropic API key not configured. Add your key in Settings \u2192 AI & Models."},
           {"groq:llama", "Groq API key not configured. Add your key in Settings \u2192 AI & Models."},
           {"ql_agent", "Quillory login required. Login in Settings \u2192 Account."},
       })
    EXPECT_EQ(refusal("set_snippet_cleaner_backend", {{"backend", r.backend}}), r.error) << r.backend;
  // Missing, not null: the refusals did not write even a reset.
  EXPECT_EQ(stored("snippet_cleaner_backend"), "<missing>");

  // The same choice that was refused above is accepted once its key exists; likewise "ql_agent"
  // after the sign-in.
  keys.set(providers::CloudProvider::Groq, "gsk-1");
  ASSERT_EQ(answer("set_snippet_cleaner_backend", {{"backend", "groq:llama"}}), nullptr);
  EXPECT_EQ(stored("snippet_cleaner_backend"), "groq");
  ::ql::test::sign_in(app, "token-1", "ws-1");
  ASSERT_EQ(answer("set_snippet_cleaner_backend", {{"backend", "ql_agent"}}), nullptr);
  EXPECT_EQ(backend(), "ql_agent");
  EXPECT_EQ(model(), nullptr);
}

TEST_F(SnippetCleanerSettingsTest, AnInvalidStoredBackendIsExplicitButIgnored) {
  // Written straight to the settings, past the command's check. Explicit means that some text is
  // stored, even if it names no usable backend; blank text does not count.
  setting("snippet_cleaner_backend", "whisper");
  setting("summarization_backend", "anthropic");
  EXPECT_EQ(backend(), "anthropic");
  EXPECT_EQ(answer("is_snippet_cleaner_backend_explicit"), true);
  setting("snippet_cleaner_backend", "   ");
  EXPECT_EQ(answer("is_snippet_cleaner_backend_explicit"), false);
}

TEST_F(SnippetCleanerSettingsTest, InstructionsAreTrimmedAndCutTo1200Characters) {
  EXPECT_EQ(answer("get_snippet_cleaner_instructions"), "");
  std::string long_text;
  for (int i = 0; i < 1500; ++i) long_text += "\u00e9";  // two bytes each
  ASSERT_EQ(answer("set_snippet_cleaner_instructions", {{"instructions", "  " + long_text + "  "}}), nullptr);
  const Json kept = stored("snippet_cleaner_instructions");
  ASSERT_TRUE(kept.is_string());
  // The limit counts characters, not bytes: 1500 characters of two bytes are cut to 1200, which is
  // 2400 bytes. The log's `len` is the byte count. The spaces around the text are gone before the
  // cut, or they would use up part of the limit.
  EXPECT_EQ(kept.get<std::string>().size(), 2400u);
  EXPECT_EQ(logged("Snippet cleaner instructions updated (len=2400)"), 1u);
  EXPECT_EQ(answer("get_snippet_cleaner_instructions"), kept);

  // Null clears the text, and the getter answers an empty string, not null.
  ASSERT_EQ(answer("set_snippet_cleaner_instructions", {{"instructions", nullptr}}), nullptr);
  EXPECT_EQ(stored("snippet_cleaner_instructions"), nullptr);
  EXPECT_EQ(answer("get_snippet_cleaner_instructions"), "");
  setting("snippet_cleaner_instructions", "  no emoji ");
  // The getter trims as well, for text that did not come through the setter.
  EXPECT_EQ(answer("get_snippet_cleaner_instructions"), "no emoji");
}

}  // namespace
}  // namespace ql::llm::test
