/*
 * Builds a server from the registered options and the caller's settings and event bus, starts it
 * and hands out the owning handle. The service itself remembers that handle weakly, so it can find
 * the server without keeping it alive.
 */
#include "transcription/local_transcription_service.hpp"

#include "transcription/server_protocol.hpp"

namespace ql::transcription {

Result<std::shared_ptr<RunningTranscriptionServer>> LocalTranscriptionService::start(Runtime& runtime, EventBus& events,
                                                                                     SettingsStores& settings,
                                                                                     std::uint16_t requested_port) {
  TranscriptionServerConfig config;
  config.port = listen_port(requested_port);
  config.read_setting = settings_json_reader(settings);
  config.engine = options_.engine;
  config.find_model = options_.find_model;
  config.missing_model_message = options_.missing_model_message;
  config.remote = options_.remote;
  config.events = &events;
  auto server = std::make_shared<TranscriptionServer>(runtime, std::move(config));
  // A failed start returns here, before the remembered handle is touched, so a server started
  // earlier can still be found.
  QL_TRY(server->start());
  auto handle = std::make_shared<RunningTranscriptionServer>(std::move(server));
  std::lock_guard lock(mutex_);
  running_ = handle;
  return handle;
}

std::shared_ptr<RunningTranscriptionServer> LocalTranscriptionService::running() const {
  std::lock_guard lock(mutex_);
  return running_.lock();
}

void LocalTranscriptionService::clear_model_cache() const {
  // The local copy of the handle keeps the server alive during the call, even if its owner drops
  // it meanwhile.
  if (auto handle = running(); handle && handle->server) handle->server->clear_model_cache();
}

}  // namespace ql::transcription
