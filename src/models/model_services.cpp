/*
 * Assembles the record of services; separate calls get separate model-source slots, while copies
 * of one result share theirs.
 */
#include "models/model_services.hpp"

#include "models/engine_upgrade.hpp"
#include "models/model_sources.hpp"
#include "models/test_session.hpp"

namespace ql::models {

ModelServices make_model_services(Runtime& runtime, EventBus& events, SettingsStores& settings,
                                  std::shared_ptr<const transcription::TranscriptionServices> transcription) {
  // Members are filled by position, so this list must follow their declaration order. `offline` is
  // left out and takes its default, a new OfflineMode.
  return ModelServices{runtime,
                       events,
                       settings,
                       std::make_shared<ServiceSlot<const ModelSources>>(),
                       new_engine_upgrade_state(),
                       new_test_session_slot(),
                       nullptr,
                       std::move(transcription)};
}

}  // namespace ql::models
