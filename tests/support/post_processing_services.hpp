#pragma once
// The summaries' and post-processing's services records over a test's
// parts, as the program's wiring builds them
// (src/program/recording_services.cpp): over one database slot, with what
// the test's registry holds when they are built (its database, the
// language-model record, the set of post-processed recordings, the audio
// encoder, the upload recovery store; each may be absent) and the calls
// over the test's handle. A
// test that scripts a step sets it on the record it built.

#include <memory>

#include "app/managed_states.hpp"
#include "audio_encoder/encoder.hpp"
#include "core/service_slot.hpp"
#include "db/database.hpp"
#include "platform/app_handle.hpp"
#include "post_processing/periodic_audio_cleanup.hpp"
#include "post_processing/post_processing.hpp"
#include "summaries/summaries_services.hpp"
#include "support/llm_services.hpp"

namespace ql::test {

// A slot holding the database the registry holds now (empty without one).
inline std::shared_ptr<WeakServiceSlot<db::Database>> database_slot(platform::AppHandle& app) {
  return std::make_shared<WeakServiceSlot<db::Database>>(app.state.try_get<db::Database>());
}

// The language-model record the registry holds (the one the commands
// use), or a new one over `app` when it holds none.
inline llm::LlmServices registry_llm_services(platform::AppHandle& app) {
  if (auto managed = app.state.try_get<llm::LlmServices>()) return *managed;
  return llm_services(app);
}

inline summaries::SummariesServices summaries_services(platform::AppHandle& app,
                                                       std::shared_ptr<WeakServiceSlot<db::Database>> database = nullptr) {
  auto llm = registry_llm_services(app);
  auto calls = summaries::neighbour_calls(llm.cloud);
  return summaries::SummariesServices{app.runtime,
                                      app.events,
                                      app.settings,
                                      database ? std::move(database) : database_slot(app),
                                      std::move(llm),
                                      std::move(calls)};
}

inline post_processing::PostProcessingServices post_processing_services(
    platform::AppHandle& app, std::shared_ptr<WeakServiceSlot<db::Database>> database = nullptr) {
  if (!database) database = database_slot(app);
  return post_processing::PostProcessingServices{
      .app = {app.runtime, app.events, app.settings},
      .database = database,
      .dedup = app.state.try_get<app::DedupSet>(),
      .converter = app.state.try_get<audio_encoder::AudioConverter>(),
      .text_steps = post_processing::summaries_recording_text_steps(summaries_services(app, database)),
      .upload_recovery = app.state.try_get<recording_core::UploadRecoveryStore>(),
  };
}

}  // namespace ql::test
