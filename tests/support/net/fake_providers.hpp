#pragma once
// A loopback fake of the outside AI providers' APIs: one https server under
// a test CA that answers for api.openai.com, api.groq.com,
// api.anthropic.com and api.deepgram.com, each host pointed at it through
// the endpoint resolver while the fake lives. It tells the hosts apart by
// the Host header, as the real services are told apart by address.
//
// Built in:
//   - the key checks: Deepgram GET "/v1/projects" ("Authorization: Token
//     <key>"), OpenAI GET "/v1/models" and Groq GET "/openai/v1/models"
//     ("Authorization: Bearer <key>"), Anthropic GET "/v1/models"
//     ("x-api-key: <key>", and 400 without "anthropic-version", as
//     Anthropic answers). 200 for a key the test accepted, 401 otherwise.
//   - Groq's model list at the same address: {"object":"list","data":[...]}
//     of the entries the test set.
// Anything else (the chat and transcription endpoints) a test scripts on
// server() with on()/enqueue(); a script there wins over the built-in
// answers.
//
//   FakeProviderApis fake;
//   fake.accept_key("groq", "gsk-1");
//   fake.set_groq_models({R"({"id":"qwen/qwen3-32b"})"});
//   cloud::ScopedCloudHttpClients clients{...TlsTrust{{fake.ca().cert_pem()}}...};
//
// Safe for concurrent use: the fake runs on its own threads.

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "net/endpoint.hpp"
#include "support/net/fake_server.hpp"
#include "support/net/test_ca.hpp"

namespace ql::test {

class FakeProviderApis {
 public:
  FakeProviderApis();

  FakeServer& server() { return server_; }
  const TestCa& ca() const { return ca_; }

  // `provider` ("deepgram", "openai", "anthropic", "groq") accepts `key`.
  void accept_key(const std::string& provider, std::string key);
  // The entries (JSON objects, as Groq writes them) of Groq's model list.
  void set_groq_models(std::vector<std::string> entries);
  // Groq's model list answers with this instead (status and body as given).
  void set_groq_models_reply(FakeReply reply);

  // Requests so far, oldest first, with the host ("api.groq.com") each was for.
  struct Request {
    std::string host;
    net::ServerRequest request;
  };
  std::vector<Request> requests() const;

 private:
  FakeReply answer(const net::ServerRequest& request);

  TestCa ca_;
  mutable std::mutex mutex_;
  std::map<std::string, std::set<std::string>> accepted_;
  std::vector<std::string> groq_models_;
  std::optional<FakeReply> groq_models_reply_;
  // Declared after the state its handlers read, so it stops first.
  FakeServer server_;
  net::ScopedEndpointOverride openai_seam_;
  net::ScopedEndpointOverride groq_seam_;
  net::ScopedEndpointOverride anthropic_seam_;
  net::ScopedEndpointOverride deepgram_seam_;
};

}  // namespace ql::test
