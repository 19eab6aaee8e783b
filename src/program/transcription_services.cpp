/*
 * Builds two service records from what the app handle and its state registry hold. The
 * transcription record comes first, since the model record takes it as a shared pointer. Parts
 * missing from the registry are either replaced by a default or passed on as the registry gave
 * them.
 */
#include "program/transcription_services.hpp"

#include "audio/audio_devices.hpp"
#include "providers/api_keys.hpp"
#include "transcription/cloud_transcription_stream.hpp"
#include "transcription/deepgram_connection.hpp"
#include "transcription/deepgram_service.hpp"
#include "transcription/live_viewer_registry.hpp"
#include "transcription/local_transcription_service.hpp"
#include "transcription/remote_transcriber.hpp"

namespace ql::program {

transcription::TranscriptionServices transcription_services(platform::AppHandle& app,
                                                            std::shared_ptr<const cloud::CloudServices> cloud) {
  auto local = app.state.try_get<transcription::LocalTranscriptionService>();
  // The default service belongs to this record alone: it is not put in the registry, so a later
  // look-up there does not find it.
  if (!local) local = std::make_shared<transcription::LocalTranscriptionService>();
  return transcription::TranscriptionServices{
      .runtime = app.runtime,
      .events = app.events,
      .settings = app.settings,
      .local = std::move(local),
      .deepgram = transcription::stored_keys_deepgram_service(app.state.try_get<providers::ApiKeyStore>()),
      .cloud_speech = std::make_shared<const transcription::CloudSpeechService>(),
      .cloud = std::move(cloud),
      .remote = transcription::make_provider_remote_transcriber(app),
      .converter = nullptr,
      .live_viewers =
          std::make_shared<transcription::LiveTranscriptViewerRegistry>(app.runtime.clock(), app.runtime.executor()),
      .deepgram_session = std::make_shared<transcription::DeepgramSessionSlot>(),
  };
}

models::ModelServices model_services(platform::AppHandle& app,
                                     std::shared_ptr<const transcription::TranscriptionServices> transcription) {
  // The factory fills the record from the runtime, events, settings and transcription; the two
  // fields below come from the registry and must be set before the record is returned.
  auto services = models::make_model_services(app.runtime, app.events, app.settings, std::move(transcription));
  services.audio_devices = app.state.try_get<audio::AudioDevices>();
  services.offline = app::offline_mode(app.state);
  return services;
}

}  // namespace ql::program
