/*
 * Builds the JSON body of a generate request and instantiates the codecs for its reply records.
 */
#include "llm/ollama_wire.hpp"

#include "core/nlohmann.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::llm::GenerateChunk);
QL_JSON_INSTANTIATE_RECORD(ql::llm::GenerateError);

namespace ql::llm {

void write_ollama_generate_request(const OllamaGenerateRequest& request, std::string& out) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["model"] = request.model;
  j["prompt"] = request.prompt;
  if (request.system) j["system"] = *request.system;
  j["stream"] = request.stream;
  // The replace handler writes U+FFFD for invalid UTF-8, where the default one would throw.
  out += j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace ql::llm
