#pragma once
// The program's local transcription server as the recording start and the
// session's services reach it (through the transcription services record):
// started on demand on the loopback port, kept by the handle the start
// stores in AppState, and found again without that state's lock (the live
// stream's connection, the model release at a stop) while the handle lives.
//
// Safe for concurrent use by multiple threads.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/error.hpp"
#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "transcription/speech_engine.hpp"
#include "transcription/transcription_server.hpp"

namespace ql::transcription {

// What the server transcribes with and where it listens. The program
// registers them; by default it listens on the port the start asks for and
// has no engine and no model.
struct LocalTranscriptionServerOptions {
  // Replaces the port the start asks for (0: any free port).
  std::optional<std::uint16_t> port;
  std::shared_ptr<SpeechEngine> engine;
  std::function<std::optional<std::filesystem::path>()> find_model;
  // Which model to download, told when a connection finds none.
  std::function<std::string()> missing_model_message;
  // The Groq and OpenAI backends' uploads.
  std::shared_ptr<RemoteTranscriber> remote;
};

class LocalTranscriptionService {
 public:
  explicit LocalTranscriptionService(LocalTranscriptionServerOptions options = {}) : options_(std::move(options)) {}

  // Starts a server on `requested_port` (or the options' port) and returns
  // its handle; the server runs as long as a copy of the handle lives. An
  // error when the address cannot be bound.
  Result<std::shared_ptr<RunningTranscriptionServer>> start(Runtime& runtime, EventBus& events,
                                                            SettingsStores& settings, std::uint16_t requested_port);
  // The port a start asked for `requested_port` listens on (0: any free
  // one).
  std::uint16_t listen_port(std::uint16_t requested_port) const { return options_.port.value_or(requested_port); }
  // The server started last, while its handle lives; else null.
  std::shared_ptr<RunningTranscriptionServer> running() const;
  // Drops the running server's cached models (a connection keeps its own
  // until it ends). Nothing when no server runs.
  void clear_model_cache() const;
  // Whether the server would find a local speech model now.
  bool local_model_available() const { return options_.find_model && options_.find_model().has_value(); }

 private:
  LocalTranscriptionServerOptions options_;
  mutable std::mutex mutex_;
  std::weak_ptr<RunningTranscriptionServer> running_;
};

}  // namespace ql::transcription
