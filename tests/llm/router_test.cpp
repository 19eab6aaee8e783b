// The chat and summarisation router with its local fallback, and the legs
// of the local backends and the Quillory agent: which leg answers, what
// reaches the front end, and which error comes back when every way fails.

#include "llm/router.hpp"

#include "cloud/auth_context.hpp"
#include "support/net/fake_cloud.hpp"
#include "llm/router_legs.hpp"
#include "providers/llama3_text.hpp"
#include "router_fixture.hpp"

namespace ql::llm::test {
namespace {

using O = FakeOllama;

constexpr std::string_view kNoOllamaModels =
    "No Ollama models available. Please pull a model first (e.g., 'ollama pull llama3.2')";

class ChatRouterTest : public RouterTest {
 protected:
  Result<std::string> chat(std::string token_event = "llm-token") {
    return run(chat_with_fallback(llm(), std::string(kTemplatePrompt), std::move(token_event), 256));
  }
  Result<std::string> summarize() { return run(summarize_with_fallback(llm(), std::string(kTemplatePrompt), 512)); }
  // A model file in the models folder, not yet chosen for the process.
  void install_model_file() { write_bytes(llm_dir() / "model.gguf", "GGUF"); }
  // Whatever came on the token event besides the routing events.
  std::vector<std::string> routing_events() const {
    std::vector<std::string> out;
    for (const auto& e : emitted())
      if (e.starts_with("llm-fallback") || e.starts_with("llm-complete")) out.push_back(e);
    return out;
  }
};

TEST(PlainPrompt, TheFixturesTemplateBecomesTheHeadedText) {
  EXPECT_EQ(providers::llama3_prompt_to_plain_text(kTemplatePrompt), kPlainPrompt);
}

TEST_F(ChatRouterTest, ACloudBackendWithoutAKeyFallsBackToOllamasFirstModel) {
  setting("llm_backend", "openai");
  ollama_up();
  ollama.on_generate(O::stream({O::chunk("Hel", false), O::chunk("lo", false), O::chunk("", true)}, {.every = 9}));
  EXPECT_EQ(chat("ask-token"), "Hello");
  EXPECT_EQ(emitted(), (std::vector<std::string>{"llm-fallback \"ollama\"", "ask-token \"Hel\"", "ask-token \"lo\"",
                                                 "llm-complete null"}));
  EXPECT_EQ(generated_models(), std::vector<std::string>{"llama3.2"});
  EXPECT_EQ(nlohmann::json::parse(ollama.requests_to("POST", "/api/generate").at(0).body)["prompt"], kPlainPrompt);
  EXPECT_EQ(logged("LLM Router: Using OpenAI backend (context limit: "), 1u);
  EXPECT_EQ(logged("LLM Router: OpenAI backend failed (No OpenAI API key configured. Add your key in Settings "
                   "\u2192 AI & Models.), attempting fallback to local"),
            1u);
  EXPECT_EQ(logged("LLM Router: Falling back to Ollama"), 1u);
  EXPECT_EQ(logged("LLM Router: Using Ollama model: llama3.2"), 1u);
  EXPECT_FALSE(runner.started());
}

TEST_F(ChatRouterTest, WithOllamaDownAModelPathAlreadySetIsEnoughForTheLocalRunner) {
  setting("llm_backend", "anthropic");
  ollama_down();
  // No file in the models folder, but the process has the path of one elsewhere.
  const fs::path elsewhere = home.root() / "elsewhere.gguf";
  write_bytes(elsewhere, "GGUF");
  ASSERT_TRUE(set_llm_model_path(llm(), elsewhere));
  runner.script({FakeRunner::out(" Local answer ")});
  EXPECT_EQ(chat(), "Local answer");
  EXPECT_EQ(routing_events(), (std::vector<std::string>{"llm-fallback \"llama_run\"", "llm-complete null"}));
  EXPECT_GE(seen.count("llm-token"), 1u);
  EXPECT_EQ(runner.input(), kTemplatePrompt);  // the runner gets the template as it is
  EXPECT_EQ(logged("LLM Router: Falling back to local llama-run"), 1u);
}

TEST_F(ChatRouterTest, WithNothingToFallBackToTheCloudErrorComesBack) {
  setting("llm_backend", "groq:qwen/qwen3-32b");
  ollama_down();
  EXPECT_EQ(chat(), fail("No Groq API key configured. Add your key in Settings \u2192 AI & Models."));
  EXPECT_TRUE(emitted().empty());
  EXPECT_EQ(logged("LLM Router: No fallback available"), 1u);
}

// The one fallback's failure is final; with nothing else to try, so is the
// configured backend's own.
TEST_F(ChatRouterTest, AFailedFallbackAndALocalFailureWithNothingElseAreReturnedAsTheyAre) {
  ollama_up({});
  const auto model = load_fake_model();
  setting("llm_backend", "openai");
  EXPECT_EQ(chat(), fail(std::string(kNoOllamaModels)));
  EXPECT_EQ(emitted(), std::vector<std::string>{"llm-fallback \"ollama\""});
  seen.clear();
  fs::remove(model);  // no local model left to fall back to
  clear_llm_model_path(*llm().model_slot);

  setting("llm_backend", "ollama");
  EXPECT_EQ(chat(), fail(std::string(kNoOllamaModels)));
  setting("llm_backend", "ollama:");  // an empty model name is sent as it is
  ollama.on_generate(FakeReply::text(404, "model \"\" not found"));
  EXPECT_EQ(chat(), fail("Ollama generate failed: 404 Not Found - model \"\" not found"));
  EXPECT_EQ(generated_models(), std::vector<std::string>{""});
  setting("llm_backend", "apple_foundation");
  // Apple fails, Ollama answers the probe: it is the one fallback.
  EXPECT_EQ(chat(), fail(std::string(kNoOllamaModels)));
  EXPECT_EQ(logged("LLM Router: Checking Apple Foundation Models availability..."), 1u);
  EXPECT_EQ(logged("LLM Router: Apple LLM status - available: false, reason: Apple Intelligence requires macOS"), 1u);
  EXPECT_EQ(emitted(), std::vector<std::string>{"llm-fallback \"ollama\""});
  EXPECT_FALSE(runner.started());
}

// Pieces already sent stay sent; a broken stream never completes.
TEST_F(ChatRouterTest, AnOllamaStreamThatBreaksOffFailsAfterItsFirstPieces) {
  setting("llm_backend", "ollama:llama3.2");
  ollama_up();
  const std::string first = O::chunk("Hel", false) + "\n";
  ollama.on_generate(
      O::stream({O::chunk("Hel", false), O::chunk("lo", false), O::chunk("", true)}, {.at = {first.size()}}, 1));
  const auto chatted = chat();
  ASSERT_FALSE(chatted);
  EXPECT_FALSE(chatted.error().message.empty());
  EXPECT_EQ(emitted(), std::vector<std::string>{"llm-token \"Hel\""});
}

// A chat on a stopped Ollama is answered by the model file, as a chat on a
// cloud provider without a key is.
TEST_F(ChatRouterTest, ChatOnAStoppedOllamaFallsBackToTheModelFile) {
  setting("llm_backend", "ollama");
  ollama_down();
  install_model_file();
  runner.script({FakeRunner::out("Local answer")});
  EXPECT_EQ(chat(), "Local answer");
  EXPECT_EQ(routing_events(), (std::vector<std::string>{"llm-fallback \"llama_run\"", "llm-complete null"}));
  EXPECT_EQ(logged("LLM Router: Ollama backend failed (Ollama is not running. Please start Ollama and try again.), "
                   "attempting fallback to local"),
            1u);
}

// A server that answers with a failure status is running: the text says
// what it answered, on every path, and the walk goes on past it.
TEST_F(ChatRouterTest, AnOllamaAnsweringAFailureStatusIsNotCalledStopped) {
  ollama_up();
  ollama.set_tags_reply(FakeReply::json(500, R"({"error":"boom"})"));
  const std::string refusing =
      "Ollama is running but answered 500 Internal Server Error when asked for its models. Restart Ollama and try "
      "again.";
  setting("llm_backend", "ollama");
  EXPECT_EQ(chat(), fail(refusing));
  setting("summarization_backend", "ollama");
  EXPECT_EQ(summarize(), fail("Summarization with Ollama (your configured engine) failed: " + refusing));
  EXPECT_EQ(run(complete_with_summarization_backend(llm(), std::string(kTemplatePrompt), 64)), fail(refusing));

  install_model_file();
  runner.script({FakeRunner::out("From the file.")});
  EXPECT_EQ(chat(), "From the file.");
  EXPECT_EQ(summarize(), "From the file.");
  EXPECT_EQ(run(complete_with_summarization_backend(llm(), std::string(kTemplatePrompt), 64)), "From the file.");
  EXPECT_TRUE(ollama.requests_to("POST", "/api/generate").empty());
}

TEST_F(ChatRouterTest, ASummaryOnAStoppedOllamaFallsBackToTheModelFile) {
  setting("summarization_backend", "ollama:llama3.2");
  ollama_down();
  install_model_file();
  runner.script({FakeRunner::out("The summary.")});
  EXPECT_EQ(summarize(), "The summary.");
  EXPECT_EQ(routing_events(), (std::vector<std::string>{"llm-fallback \"llama_run\"", "llm-complete null"}));
  // The leg chose it for later runs.
  EXPECT_EQ(get_llm_model_path(*llm().model_slot), (llm_dir() / "model.gguf").string());
  EXPECT_EQ(logged("LLM Router: Using Ollama backend for summarization"), 1u);
  EXPECT_EQ(logged("LLM Router: Ollama summarization failed (Ollama is not running. Please start Ollama and "
                   "try again.), attempting local fallback"),
            1u);
  EXPECT_EQ(logged("LLM Router: Summarization falling back to local llama-run"), 1u);
}

TEST_F(ChatRouterTest, ASummaryThatFailsEveryWayNamesTheConfiguredEngine) {
  ollama_down();
  EXPECT_EQ(summarize(), fail("Summarization with llama-run (your configured engine) failed: No LLM model installed"));
  EXPECT_TRUE(emitted().empty());
}

// The agent fails while signed out, Ollama fails to generate, the local
// runner answers: both fallbacks are announced, only the last answers.
TEST_F(ChatRouterTest, ASummaryWalksTheWholeChain) {
  setting("summarization_backend", "ql_agent");
  ollama_up();
  ollama.on_generate(FakeReply::json(500, R"({"error":"out of memory"})"));
  install_model_file();
  runner.script({FakeRunner::out("From the runner.")});
  EXPECT_EQ(summarize(), "From the runner.");
  EXPECT_EQ(routing_events(),
            (std::vector<std::string>{"llm-fallback \"ollama\"", "llm-fallback \"llama_run\"", "llm-complete null"}));
  EXPECT_EQ(logged("LLM Router: Quillory Agent summarization failed (Quillory login required. Login in "
                   "Settings \u2192 Account.), attempting local fallback"),
            1u);
}

// A model that fails part-way through its streamed answer is a failed
// leg, as a refused request is: the streamed summary and the one-shot
// completion (titles, summaries after a stop) fall back to the model file,
// and the half answer is never the result.
TEST_F(ChatRouterTest, AnErrorInTheMiddleOfOllamasStreamFallsBackAsARefusalDoes) {
  setting("summarization_backend", "ollama:llama3.2");
  ollama_up();
  ollama.on_generate(
      O::stream({O::chunk("The team", false), R"({"error":"model runner has unexpectedly stopped"})"}));
  install_model_file();
  runner.script({FakeRunner::out("From the runner.")});
  EXPECT_EQ(summarize(), "From the runner.");
  EXPECT_EQ(run(complete_with_summarization_backend(llm(), std::string(kTemplatePrompt), 64)), "From the runner.");
  EXPECT_EQ(logged("LLM Router: Ollama summarization failed (Ollama stopped before finishing its answer: model "
                   "runner has unexpectedly stopped), attempting local fallback"),
            1u);
  EXPECT_EQ(logged("Summarization with Ollama (your configured engine) failed: Ollama stopped before finishing its "
                   "answer: model runner has unexpectedly stopped), attempting local fallback"),
            1u);

  setting("llm_backend", "ollama:llama3.2");
  EXPECT_EQ(chat(), "From the runner.");
}

TEST_F(ChatRouterTest, AnUnknownBackendTextRunsTheLocalRunner) {
  setting("summarization_backend", "mistral");
  ollama_down();
  install_model_file();
  runner.script({FakeRunner::out("ok")});
  EXPECT_EQ(summarize(), "ok");
  EXPECT_EQ(routing_events(), std::vector<std::string>{"llm-complete null"});
  EXPECT_EQ(logged("LLM Router: Using llama-run backend for summarization"), 1u);
}

TEST_F(ChatRouterTest, AnUnreadableSettingEndsTheCallBeforeAnyLeg) {
  ollama_down();
  fs::create_directories(home.app_data() / "settings.json");
  const auto chatted = chat();
  ASSERT_FALSE(chatted);
  EXPECT_EQ(summarize(), chatted);
  EXPECT_TRUE(emitted().empty());
  EXPECT_EQ(logged("LLM Router: "), 0u);
}

class SignedIn final : public cloud::AccessTokens {
 public:
  Task<Result<std::string>> get_valid_access_token() override { co_return std::string("token"); }
  Task<Result<std::string>> refresh_rejected_access_token(std::string) override { co_return std::string("token"); }
};

TEST_F(ChatRouterTest, TheAgentLegAsksForASignInThenAWorkspace) {
  auto agent = [&] { return run(agent_chat_stream(llm(), std::string(kTemplatePrompt), "llm-token", 256)); };
  EXPECT_EQ(agent(), fail("Quillory login required. Login in Settings \u2192 Account."));
  ::ql::test::managed_cloud_services(app)->access_tokens->fill(std::make_shared<SignedIn>());
  EXPECT_EQ(agent(), fail("Quillory workspace required. Select a workspace in Settings \u2192 Account."));
  setting("selected_workspace", "ws-1");
  // Signed in with a workspace: the cloud agent answers from its stream.
  ::ql::test::FakeCloud fake;
  fake.accept_any_token();
  cloud::ScopedCloudHttpClients cloud_clients{std::make_shared<cloud::CloudHttpClients>(fake.trust())};
  fake.recorder().set_chat({::ql::test::FakeRecorder::chat_stream({"Decided: ", "ship it"}), {7, 30}, 200});
  EXPECT_EQ(agent(), "Decided: ship it");
  EXPECT_EQ(fake.requests_to("/v3/rest/recorder/credits").size(), 1u);
  ASSERT_EQ(fake.requests_to("/v3/rest/recorder/chat").size(), 1u);
}

}  // namespace
}  // namespace ql::llm::test
