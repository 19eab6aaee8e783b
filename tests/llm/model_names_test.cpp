// Which model a configured backend will use, and the front end's
// get_active_chat_model.

#include "llm/model_names.hpp"

#include "providers/api_keys.hpp"
#include "router_fixture.hpp"

namespace ql::llm::test {
namespace {

using Name = std::optional<std::string>;

// Both helpers drive a lookup to its end with run and hand back a Name, where nullopt means that
// the backend names no model.
class ModelNamesTest : public RouterTest {
 protected:
  Name chat_model(std::string_view backend) { return run(chat_model_for_backend(llm(), backend)); }
  Name transcription_model(std::string_view backend) { return run(transcription_model_for_backend(llm(), backend)); }
};

TEST_F(ModelNamesTest, ChatBackendsByTheirTrimmedCaseSensitiveName) {
  ollama_up({FakeOllama::model("llama3.2"), FakeOllama::model("qwen3")});
  // The model stored beside the key is what plain "anthropic" answers below. No key is set here
  // for openai or groq, and both still name a model.
  keys.set(providers::CloudProvider::Anthropic, "sk-ant", "claude-opus-4-1");
  const struct {
    std::string backend;
    Name model;
  } cases[] = {
      {"  openai  ", "gpt-5.4-mini"},
      {"OpenAI", std::nullopt},
      {"groq", "llama-3.3-70b-versatile"},
      {"groq:   ", std::nullopt},
      {" groq: qwen/qwen3-32b ", "qwen/qwen3-32b"},
      {"ollama:\t", std::nullopt},
      {"ollama: mistral", "mistral"},
      {"anthropic", "claude-opus-4-1"},
      {"ollama", "llama3.2"},
      {"llama_run", std::nullopt},  // nothing installed
      {"apple_foundation", std::nullopt},
      {"ql_agent", std::nullopt},
      {"unknown", std::nullopt},
  };
  // Blanks are cut around the whole value and again after the colon, so " groq: qwen/qwen3-32b "
  // gives "qwen/qwen3-32b". A colon with only blanks after it gives nullopt, not the default that
  // plain "groq" gets.
  for (const auto& c : cases) EXPECT_EQ(chat_model(c.backend), c.model) << c.backend;
  ollama.set_models({});
  EXPECT_EQ(chat_model("ollama"), std::nullopt);
}

TEST_F(ModelNamesTest, OllamaWithoutAServerNamesNothingAtOnce) {
  ollama_down();
  // The answer alone can't tell a quick refusal from a long wait that ends in the same nullopt, so
  // the time is checked as well.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(chat_model("ollama"), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST_F(ModelNamesTest, TheLocalRunnersModelIsTheChosenNameElseTheFileItWouldRun) {
  ollama_down();
  write_bytes(llm_dir() / "other.gguf", "GGUF");
  EXPECT_EQ(chat_model("llama_run"), "other.gguf");
  // No chosen.gguf is ever written: the trimmed name in active_llm.txt wins over the file that is
  // there, without a check that it exists.
  write_bytes(llm_dir() / "active_llm.txt", "  chosen.gguf \n");
  EXPECT_EQ(chat_model("llama_run"), "chosen.gguf");
  // The command reads "llm_backend", whose default is "llama_run".
  EXPECT_EQ(call("get_active_chat_model"), ok("\"chosen.gguf\""));
  setting("llm_backend", " openai ");
  EXPECT_EQ(call("get_active_chat_model"), ok("\"gpt-5.4-mini\""));
  // A backend that names no model is a successful reply holding JSON null, not a failure.
  setting("llm_backend", "ql_agent");
  EXPECT_EQ(call("get_active_chat_model"), ok("null"));
  // A number where text is expected counts as no setting, so the default backend applies and its
  // chosen file comes back.
  ASSERT_TRUE(app::write_settings_value(app.settings, "llm_backend", 7));
  EXPECT_EQ(call("get_active_chat_model"), ok("\"chosen.gguf\""));
}

TEST_F(ModelNamesTest, AnUnreadableSettingsStoreFailsTheCommand) {
  // A directory in the place of settings.json exists but can't be read as a file, which differs
  // from a missing store.
  fs::create_directories(home.app_data() / "settings.json");
  const auto reply = call("get_active_chat_model");
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->success) << reply->body;
}

TEST_F(ModelNamesTest, TranscriptionBackends) {
  keys.set(providers::CloudProvider::Groq, "gsk", "whisper-large-v3");
  const struct {
    std::string backend;
    Name model;
  } cases[] = {
      {" openai ", "gpt-4o-transcribe"},
      {"openai:whisper-1", "whisper-1"},
      {"groq:  ", std::nullopt},
      {"groq", "whisper-large-v3"},
      {"deepgram", "nova-3"},
      {"Whisper", std::nullopt},
      {"whisper", std::nullopt},  // nothing installed
      {"parakeet", std::nullopt},
      {"apple_speech", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(transcription_model(c.backend), c.model) << c.backend;

  const fs::path whisper_dir = home.app_data() / "models";
  write_bytes(whisper_dir / "ggml-base.bin", "x");
  EXPECT_EQ(transcription_model("whisper"), "ggml-base.bin");
  // As with the local runner, the name in the text file beats the model found on disk, and its
  // line end is trimmed.
  write_bytes(whisper_dir / "active_model.txt", "ggml-small.bin\n");
  EXPECT_EQ(transcription_model("whisper"), "ggml-small.bin");
}

}  // namespace
}  // namespace ql::llm::test
