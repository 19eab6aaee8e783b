#pragma once
// The router's world: the language-model tests' application with the fake
// runner, a fake local Ollama server, the fake provider APIs with the key
// store over the simulated credential store, and every emitted event
// recorded in order.

#include <memory>
#include <string>
#include <vector>

#include "app/settings_values.hpp"
#include "cloud/http_clients.hpp"
#include "core/event_bus.hpp"
#include "llm/ollama.hpp"
#include "llm_fixture.hpp"
#include "support/cloud_services.hpp"
#include "support/log_capture.hpp"
#include "support/net/fake_ollama.hpp"
#include "support/net/fake_providers.hpp"
#include "support/sim_api_keys.hpp"

namespace ql::llm::test {

using ::ql::test::FakeOllama;
using ::ql::test::FakeProviderApis;
using ::ql::test::FakeReply;
using ::ql::test::PieceCuts;
using ::ql::test::ProviderRoute;

// A prompt as the summaries subsystem builds it, and its plain-text form.
inline constexpr std::string_view kTemplatePrompt =
    "<|begin_of_text|><|start_header_id|>system<|end_header_id|>\n\nBe brief.<|eot_id|>"
    "<|start_header_id|>user<|end_header_id|>\n\nSum it up<|eot_id|>"
    "<|start_header_id|>assistant<|end_header_id|>\n\n";
inline constexpr std::string_view kPlainPrompt = "System:\n\n\nBe brief.\nUser:\n\n\nSum it up\nAssistant:";

class RouterTest : public LlmTest {
 protected:
  RouterTest() {
    use_runner_folder(runner.dir());
    ::ql::test::managed_cloud_services(app);
  }

  template <class T>
  T run(Task<T> task) {
    return runtime->block_on(std::move(task));
  }

  // Where the application finds Ollama: the fake, or a port where nothing
  // listens. Call one of them once per test.
  void ollama_up(std::vector<std::string> models = {FakeOllama::model("llama3.2"), FakeOllama::model("qwen3")}) {
    ollama.set_models(std::move(models));
    ::ql::test::use_ollama(llm(), ollama.base_url());
  }
  void ollama_down() { ::ql::test::use_ollama(llm(), FakeOllama::closed_url()); }

  void setting(std::string_view key, std::string value) {
    auto written = app::write_settings_value(app.settings, key, nlohmann::json(std::move(value)));
    ASSERT_TRUE(written) << written.error().message;
  }
  // The "model" of every generate request, in order.
  std::vector<std::string> generated_models() const {
    std::vector<std::string> out;
    for (const auto& request : ollama.requests_to("POST", "/api/generate"))
      out.push_back(nlohmann::json::parse(request.body).at("model").get<std::string>());
    return out;
  }
  std::vector<std::string> emitted() const { return ::ql::test::emitted_events(seen); }
  // How many lines logged during this test contain `needle`.
  std::size_t logged(std::string_view needle) const { return logs.lines_with(needle).size(); }

  FakeRunner runner;
  FakeOllama ollama;
  ::ql::test::SimApiKeys keys{app};
  FakeProviderApis providers;
  cloud::ScopedCloudHttpClients clients{
      std::make_shared<cloud::CloudHttpClients>(net::TlsTrust{{providers.ca().cert_pem()}})};
  EventRecorder seen{events};
  ::ql::test::LogCapture logs;
};

}  // namespace ql::llm::test
