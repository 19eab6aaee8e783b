#include "models/model_sources.hpp"

namespace ql::models {

std::shared_ptr<const ModelSources> model_sources(const platform::AppHandle& app) {
  if (auto managed = app.state.try_get<ModelSources>()) return managed;
  static const auto built_in = std::make_shared<const ModelSources>();
  return built_in;
}

}  // namespace ql::models
