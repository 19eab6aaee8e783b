// The one-shot completion on the summarisation backend: exactly one road
// per backend, nothing streamed, no fallback, and which errors come back
// wrapped in the backend's name.

#include "llm/router.hpp"
#include "providers/api_keys.hpp"
#include "router_fixture.hpp"

namespace ql::llm::test {
namespace {

using nlohmann::ordered_json;
using O = FakeOllama;

class OneShotTest : public RouterTest {
 protected:
  // The prompt always goes in with its template. The local runner receives it like that, while the
  // Ollama and OpenAI requests below carry kPlainPrompt instead.
  Result<std::string> complete(std::uint32_t max_tokens = 64) {
    return run(complete_with_summarization_backend(llm(), std::string(kTemplatePrompt), max_tokens));
  }
  std::vector<std::string> keys_of(const ordered_json& object) const {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
  }
  // Takes the latest request on the route, so at least one must have been sent before: back() on
  // an empty list is undefined.
  ordered_json last_body(ProviderRoute route) const {
    return ordered_json::parse(providers.requests_to(route).back().body);
  }
};

TEST_F(OneShotTest, ErrorsMetWhilePreparingComeUnwrapped) {
  // The server runs but lists nothing, so the "ollama" case gets as far as choosing a model. With
  // a stopped server the error would be "Ollama is not running".
  ollama_up({});
  const struct {
    std::string backend;
    std::string error;
  } cases[] = {
      {"apple_foundation", "Apple Foundation Models not available"},
      {"llama_run", "No LLM model installed"},
      {"ollama", "No Ollama models available"},
  };
  for (const auto& c : cases) {
    setting("summarization_backend", c.backend);
    EXPECT_EQ(complete(), fail(c.error)) << c.backend;
  }
  // The probe passes, the listing does not decode: the decoder's text.
  ollama.set_tags_reply(FakeReply::json(200, R"({"models":[{"name":"no size"}]})"));
  const auto listing = complete();
  ASSERT_FALSE(listing);
  // The decoder's wording is not pinned, only that the backend's name was not put in front of it.
  EXPECT_FALSE(listing.error().message.starts_with("Summarization")) << listing.error().message;
  EXPECT_TRUE(emitted().empty());
  EXPECT_FALSE(runner.started());
}

TEST_F(OneShotTest, AStoppedOllamaIsNotRunning) {
  ollama_down();
  setting("summarization_backend", "ollama:llama3.2");
  // Naming a model doesn't skip the check for a running server, and this error too comes back
  // unwrapped.
  EXPECT_EQ(complete(), fail("Ollama is not running"));
}

TEST_F(OneShotTest, TheLocalRunnerGetsTheTemplateAndKeepsTheModelItPicked) {
  ollama_down();
  write_bytes(llm_dir() / "model.gguf", "GGUF");
  runner.script({FakeRunner::out(" A title ")});
  // The blanks around the runner's output are trimmed.
  EXPECT_EQ(complete(64), "A title");
  EXPECT_EQ(runner.input(), kTemplatePrompt);
  const auto argv = runner.argv();
  // Counting from the end keeps the check independent of how many arguments come before the token
  // limit.
  EXPECT_EQ(argv.at(argv.size() - 5), "64");  // "-n" 64
  // No model had been chosen by name; the file found in the directory is kept in the slot after
  // the run.
  EXPECT_EQ(get_llm_model_path(*llm().model_slot), (llm_dir() / "model.gguf").string());
  EXPECT_TRUE(emitted().empty());

  // This failure comes from the run itself, after a model was found, so it is wrapped. The message
  // joins the exit code and the trimmed error output.
  runner.script({FakeRunner::err("model broke\n"), FakeRunner::exit_code(3)});
  EXPECT_EQ(complete(),
            fail("Summarization with llama-run (your configured engine) failed: llama-run failed with status exit "
                 "code: 3: model broke"));
}

TEST_F(OneShotTest, OllamaTakesTheNamedModelOrTheFirstListedAndWrapsItsRefusal) {
  ollama_up({O::model("first"), O::model("second")});
  setting("summarization_backend", "ollama");
  ollama.on_generate(O::stream({O::chunk("Hel", false), "not json", O::chunk("lo", true)}, {.every = 4}));
  // The line that is not JSON is skipped and the pieces "Hel" and "lo" are joined, with no event
  // sent on the way.
  EXPECT_EQ(complete(), "Hello");
  EXPECT_EQ(ollama.requests_to("POST", "/api/generate").back().body,
            ordered_json({{"model", "first"}, {"prompt", kPlainPrompt}, {"stream", true}}).dump());

  // The name is not among the listed models, yet the request still goes out with it, and the
  // server's own refusal is what gets wrapped.
  setting("summarization_backend", "ollama:missing");
  ollama.on_generate(FakeReply::json(404, R"({"error":"model 'missing' not found"})"));
  EXPECT_EQ(complete(), fail("Summarization with Ollama (your configured engine) failed: Ollama generate failed: 404 "
                             "Not Found - {\"error\":\"model 'missing' not found\"}"));
  // One entry for each completion: after the refusal there was no second try with "first".
  EXPECT_EQ(generated_models(), (std::vector<std::string>{"first", "missing"}));
  EXPECT_TRUE(emitted().empty());
}

TEST_F(OneShotTest, CloudProvidersGetOneRequestWithTheLimitAndTheirFailuresWrapped) {
  ollama_down();
  keys.set(providers::CloudProvider::OpenAi, "sk-open", "gpt-4o");
  // No model is stored with this key, so the request below must carry the default,
  // claude-sonnet-4-6.
  keys.set(providers::CloudProvider::Anthropic, "sk-ant");
  keys.set(providers::CloudProvider::Groq, "gsk-groq", "qwen/qwen3-32b");
  providers.on(ProviderRoute::OpenAiChat, FakeReply::json(200, R"({"choices":[]})"));
  providers.on(ProviderRoute::AnthropicMessages, FakeReply::json(200, R"({"content":[{"type":"text","text":"Hi"}]})"));
  providers.on(ProviderRoute::GroqChat, FakeReply::json(401, R"({"error":{"message":"bad key"}})"));

  setting("summarization_backend", "openai");
  EXPECT_EQ(complete(64), "");  // no choices: an empty answer
  auto body = last_body(ProviderRoute::OpenAiChat);
  // The key list is compared in order and in full, so an added, missing or moved member fails the
  // test.
  EXPECT_EQ(keys_of(body),
            (std::vector<std::string>{"model", "messages", "stream", "max_completion_tokens", "temperature"}));
  EXPECT_EQ(body["model"], "gpt-4o");
  EXPECT_EQ(body["max_completion_tokens"], 64);
  // The prompt is the second message here, whereas the Anthropic request below holds a single
  // message.
  EXPECT_EQ(body["messages"][1]["content"], kPlainPrompt);

  setting("summarization_backend", "anthropic");
  EXPECT_EQ(complete(64), "Hi");
  body = last_body(ProviderRoute::AnthropicMessages);
  EXPECT_EQ(body["model"], "claude-sonnet-4-6");
  EXPECT_EQ(body["max_tokens"], 64);
  EXPECT_EQ(body["messages"].size(), 1u);

  // A configured name equal to the default counts as no choice, so the model stored with the key
  // is used for both values.
  for (const char* configured : {"groq", "groq:llama-3.3-70b-versatile"}) {  // the default name too
    setting("summarization_backend", configured);
    // The 401 status decides the text; the provider's own "bad key" doesn't appear in it.
    EXPECT_EQ(complete(), fail("Summarization with Groq (your configured engine) failed: Invalid API key"));
    EXPECT_EQ(last_body(ProviderRoute::GroqChat)["model"], "qwen/qwen3-32b") << configured;
  }
  // A name other than the default does win over the stored model.
  setting("summarization_backend", "groq:llama-3.1-8b-instant");
  EXPECT_EQ(complete(), fail("Summarization with Groq (your configured engine) failed: Invalid API key"));
  EXPECT_EQ(last_body(ProviderRoute::GroqChat)["model"], "llama-3.1-8b-instant");

  keys.set(providers::CloudProvider::OpenAi, std::nullopt);
  setting("summarization_backend", "openai");
  EXPECT_EQ(complete(), fail("Summarization with OpenAI (your configured engine) failed: No API key configured"));
  // Still the one request from the start of the test: without a key the completion fails before
  // anything is sent, yet the error is wrapped, unlike those met while preparing.
  EXPECT_EQ(providers.requests_to(ProviderRoute::OpenAiChat).size(), 1u);
  EXPECT_TRUE(emitted().empty());
}

TEST_F(OneShotTest, TheAgentsFailureIsWrapped) {
  ollama_down();
  setting("summarization_backend", "ql_agent");
  // The missing sign-in is wrapped in the agent's name, as a missing key is for a cloud provider.
  EXPECT_EQ(complete(), fail("Summarization with Quillory Agent (your configured engine) failed: Not authenticated "
                             "with Quillory"));
}

}  // namespace
}  // namespace ql::llm::test
