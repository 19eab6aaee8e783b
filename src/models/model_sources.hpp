#pragma once
// Where model downloads come from: the Whisper and Parakeet catalogues the
// download commands and the engine upgrade use, and the HTTP limits of their
// transfers. The program uses the built-in catalogues; a ModelSources put in
// the model services' slot replaces them (the test bridge's "model_host"
// control, or a test, points them at a loopback host with small files).

#include <memory>
#include <vector>

#include "models/model_fetch.hpp"
#include "models/model_services.hpp"
#include "models/parakeet_catalogue.hpp"
#include "models/whisper_catalogue.hpp"

namespace ql::models {

struct ModelSources {
  std::vector<WhisperModelInfo> whisper = whisper_model_catalogue();
  std::vector<ParakeetModelInfo> parakeet = parakeet_model_catalogue();
  ModelHttpSettings http{};
};

// The ModelSources in the services' slot, else the built-in one.
std::shared_ptr<const ModelSources> model_sources(const ModelServices& services);

}  // namespace ql::models
