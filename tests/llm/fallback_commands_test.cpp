// The commands a page calls reach the router's fallback: a configured
// engine that cannot answer does not stop a summary or a title while a
// local one can, and when none can, the text says what failed.

#include "providers/api_keys.hpp"
#include "questions_fixture.hpp"

namespace ql::llm::test {
namespace {

class FallbackCommandsTest : public QuestionsTest {
 protected:
  FallbackCommandsTest() {
    insert(recording("r1", "2025-03-01T10:00:00Z", "Standup", "",
                     "We planned the launch for May and agreed who writes the announcement."));
  }
};

TEST_F(FallbackCommandsTest, AFailingOllamaHandsTheSummaryToTheModelFile) {
  setting("summarization_backend", "ollama:llama3.2");
  write_bytes(llm_dir() / "model.gguf", "GGUF");
  runner.script({FakeRunner::out("- Launch in May")});
  ollama_up();
  ollama.set_tags_reply(FakeReply::json(500, "{}"));
  EXPECT_EQ(answer("summarize_transcript", {{"recordingId", "r1"}, {"style", "bullets"}}), "- Launch in May");
  EXPECT_EQ(seen.payloads_of("llm-fallback"), (std::vector<nlohmann::json>{"llama_run"}));

  // With no model file either, the reason names what the server answered.
  fs::remove(llm_dir() / "model.gguf");
  clear_llm_model_path(*llm().model_slot);
  EXPECT_EQ(refusal("summarize_transcript", {{"recordingId", "r1"}}),
            "Ollama is running but answered 500 Internal Server Error when asked for its models. Restart Ollama and "
            "try again.");
}

TEST_F(FallbackCommandsTest, ATitleOnARefusedCloudKeyComesFromTheModelFile) {
  keys.set(providers::CloudProvider::OpenAi, "sk-open", "gpt-4o");
  providers.on(ProviderRoute::OpenAiChat, FakeReply::json(401, R"({"error":{"message":"bad key"}})"));
  setting("summarization_backend", "openai");
  ollama_down();
  write_bytes(llm_dir() / "model.gguf", "GGUF");
  runner.script({FakeRunner::out("\"Launch Planning\"")});
  EXPECT_EQ(answer("generate_recording_title", {{"recordingId", "r1"}}), "Launch Planning");
  EXPECT_EQ(providers.requests_to(ProviderRoute::OpenAiChat).size(), 1u);
}

}  // namespace
}  // namespace ql::llm::test
