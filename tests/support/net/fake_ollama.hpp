#pragma once
// A loopback fake of a local Ollama server: GET "/api/tags" lists the
// models the test set, GET "/api/version" answers the version it set, and
// POST "/api/generate" answers what the test scripts: an NDJSON stream cut
// into pieces where the test says (in the middle of a line or of a
// character too), cut off after some pieces, or refused with a status.
// The program reaches it through an llm::OllamaServer with base_url()
// under management.
//
//   FakeOllama ollama;
//   ollama.set_models({FakeOllama::model("llama3.2")});
//   ollama.on_generate(FakeOllama::stream({FakeOllama::chunk("Hel", false), FakeOllama::chunk("lo", true)},
//                                         {.every = 5}));
//   state.manage(std::make_shared<llm::OllamaServer>(llm::OllamaServer{ollama.base_url()}));
//
// Safe for concurrent use: the fake runs on its own threads.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/net/fake_providers.hpp"
#include "support/net/fake_server.hpp"

namespace ql::test {

class FakeOllama {
 public:
  FakeOllama();

  // "http://127.0.0.1:<port>".
  std::string base_url() const { return server_.url(""); }
  // The same for a loopback port where nothing listens (a refused
  // connection, as when no server runs).
  static std::string closed_url();

  // The entries (JSON objects, as the server writes them) of "/api/tags".
  void set_models(std::vector<std::string> entries);
  // "/api/tags" answers with this instead.
  void set_tags_reply(FakeReply reply);
  // "/api/version" answers {"version": ...}, or 404 when none.
  void set_version(std::optional<std::string> version);
  // "/api/generate" answers every request with `reply`.
  void on_generate(FakeReply reply);

  // A model entry of "/api/tags" with every member the server sends.
  static std::string model(std::string_view name);
  // One generate line: {"model":"m","response":<text>,"done":<done>}.
  static std::string chunk(std::string_view response, bool done);
  // The lines, each ended by "\n" (or by `line_end`), as a 200
  // application/x-ndjson reply cut as `cuts` says, the pieces a few
  // milliseconds apart. With `abort_after`, only that many pieces go out
  // and the connection is then dropped in the middle of the body.
  static FakeReply stream(const std::vector<std::string>& lines, PieceCuts cuts = {},
                          std::optional<std::size_t> abort_after = {}, std::string_view line_end = "\n");

  std::vector<net::ServerRequest> requests_to(std::string_view method, std::string_view path) const;
  FakeServer& server() { return server_; }

 private:
  FakeReply tags() const;
  FakeReply version() const;

  mutable std::mutex mutex_;
  std::vector<std::string> models_;
  std::optional<FakeReply> tags_reply_;
  std::optional<std::string> version_ = "0.6.2";
  // Declared after the state its handlers read, so it stops first.
  FakeServer server_;
};

}  // namespace ql::test
