/*
 * Prefers the sources installed in the services' slot and otherwise hands out one shared built-in
 * set, built on first need.
 */
#include "models/model_sources.hpp"

namespace ql::models {

std::shared_ptr<const ModelSources> model_sources(const ModelServices& services) {
  if (auto installed = services.sources->get()) return installed;
  static const auto built_in = std::make_shared<const ModelSources>();
  return built_in;
}

}  // namespace ql::models
