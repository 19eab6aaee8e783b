#pragma once
// The transcription and model services records over a test's parts, built
// as the program's wiring builds them (src/program/transcription_services.cpp):
// the LocalTranscriptionService and the audio devices the registry holds
// (a default service, no devices, when it holds none), the real Deepgram
// address with the API key store's keys, the cloud record the registry
// holds (one managed now when it holds none), the
// provider uploads, a viewer registry and a Deepgram session slot of their
// own. A test puts its fakes on the record it builds (a loopback Deepgram
// service, a test CA's cloud speech service, a converter, model sources)
// before it hands the record out.

#include <memory>

#include "audio/audio_devices.hpp"
#include "models/model_services.hpp"
#include "models/model_sources.hpp"
#include "platform/app_handle.hpp"
#include "providers/api_keys.hpp"
#include "support/cloud_services.hpp"
#include "transcription/cloud_transcription_stream.hpp"
#include "transcription/deepgram_connection.hpp"
#include "transcription/deepgram_service.hpp"
#include "transcription/live_viewer_registry.hpp"
#include "transcription/local_transcription_service.hpp"
#include "transcription/remote_transcriber.hpp"
#include "transcription/transcription_services.hpp"

namespace ql::test {

inline transcription::TranscriptionServices transcription_services(platform::AppHandle& app) {
  auto local = app.state.try_get<transcription::LocalTranscriptionService>();
  if (!local) local = std::make_shared<transcription::LocalTranscriptionService>();
  return transcription::TranscriptionServices{
      .runtime = app.runtime,
      .events = app.events,
      .settings = app.settings,
      .local = std::move(local),
      .deepgram = transcription::stored_keys_deepgram_service(app.state.try_get<providers::ApiKeyStore>()),
      .cloud_speech = std::make_shared<const transcription::CloudSpeechService>(),
      .cloud = managed_cloud_services(app),
      .remote = transcription::make_provider_remote_transcriber(app),
      .converter = nullptr,
      .live_viewers =
          std::make_shared<transcription::LiveTranscriptViewerRegistry>(app.runtime.clock(), app.runtime.executor()),
      .deepgram_session = std::make_shared<transcription::DeepgramSessionSlot>(),
  };
}

// The same with the test's Deepgram service.
inline transcription::TranscriptionServices transcription_services(
    platform::AppHandle& app, std::shared_ptr<const transcription::DeepgramService> deepgram) {
  auto services = transcription_services(app);
  services.deepgram = std::move(deepgram);
  return services;
}

// The same with the test's cloud speech service (a test CA's trust).
inline transcription::TranscriptionServices transcription_services(
    platform::AppHandle& app, std::shared_ptr<const transcription::CloudSpeechService> cloud_speech) {
  auto services = transcription_services(app);
  services.cloud_speech = std::move(cloud_speech);
  return services;
}

// With `transcription`, or one built here when none is given.
inline models::ModelServices model_services(
    platform::AppHandle& app, std::shared_ptr<const transcription::TranscriptionServices> transcription = nullptr) {
  if (!transcription)
    transcription = std::make_shared<transcription::TranscriptionServices>(transcription_services(app));
  auto services = models::make_model_services(app.runtime, app.events, app.settings, std::move(transcription));
  services.audio_devices = app.state.try_get<audio::AudioDevices>();
  services.offline = app::offline_mode(app.state);
  return services;
}

// The same with the test's model sources in the record's slot.
inline models::ModelServices model_services(platform::AppHandle& app,
                                            std::shared_ptr<const models::ModelSources> sources) {
  auto services = model_services(app);
  services.sources->fill(std::move(sources));
  return services;
}

}  // namespace ql::test
