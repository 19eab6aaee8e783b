#pragma once
// What goes over the wire to the local Ollama server's generate endpoint:
// the request body, and one object of its streamed reply.

#include <optional>
#include <string>

#include "json/codec.hpp"

namespace ql::llm {

// The body of a generate request to the local Ollama server.
struct OllamaGenerateRequest {
  std::string model;
  std::string prompt;
  std::optional<std::string> system;  // left out when absent
  bool stream = false;
};

// Appends the body as compact JSON: "model", "prompt", "system" (when
// present), "stream".
void write_ollama_generate_request(const OllamaGenerateRequest& request, std::string& out);

// One reply object of the Ollama server's generate endpoint, read from the
// body text (a repeated member is refused; other members are skipped).
struct GenerateChunk {
  std::string response;
  bool done = false;
  bool operator==(const GenerateChunk&) const = default;
};
inline auto json_declaration(std::type_identity<GenerateChunk>) {
  using namespace ql::json::decl;
  return record<GenerateChunk>("GenerateChunk", field("response", &GenerateChunk::response),
                               field("done", &GenerateChunk::done));
}

// The line the server writes instead of a chunk when the generation fails
// after its reply has begun (the model crashed, ran out of memory, was
// unloaded): {"error": text}. Other members are skipped.
struct GenerateError {
  std::string error;
  bool operator==(const GenerateError&) const = default;
};
inline auto json_declaration(std::type_identity<GenerateError>) {
  using namespace ql::json::decl;
  return record<GenerateError>("GenerateError", field("error", &GenerateError::error));
}

}  // namespace ql::llm

QL_JSON_EXTERN_RECORD(ql::llm::GenerateChunk);
QL_JSON_EXTERN_RECORD(ql::llm::GenerateError);
