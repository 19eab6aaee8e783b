#pragma once
// Where model downloads come from: the Whisper and Parakeet catalogues the
// download commands and the engine upgrade use, and the HTTP limits of their
// transfers. The program uses the built-in catalogues; a ModelSources put
// under the application's management replaces them (a test points them at
// a loopback host with small files).

#include <memory>
#include <vector>

#include "models/model_fetch.hpp"
#include "models/parakeet_catalogue.hpp"
#include "models/whisper_catalogue.hpp"
#include "platform/app_handle.hpp"

namespace ql::models {

struct ModelSources {
  std::vector<WhisperModelInfo> whisper = whisper_model_catalogue();
  std::vector<ParakeetModelInfo> parakeet = parakeet_model_catalogue();
  ModelHttpSettings http{};
};

// The managed ModelSources of `app`, else the built-in one.
std::shared_ptr<const ModelSources> model_sources(const platform::AppHandle& app);

}  // namespace ql::models
