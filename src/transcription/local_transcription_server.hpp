#pragma once
// The handle of a running local transcription server (loopback WebSocket
// server for the on-device engine). The recording start keeps one in
// AppState while it runs; dropping the last handle stops the server.

#include <cstdint>
#include <string>

namespace ql::transcription {

// The port the recording start and the microphone test ask the local server
// to listen on: any free one. A fixed port would be held, sooner or later,
// by another program (or another user's copy of this one), and live
// transcription would be lost; the clients look the bound port up at every
// connection attempt.
inline constexpr std::uint16_t kLocalTranscriptionPort = 0;

struct LocalTranscriptionServerHandle {
  virtual ~LocalTranscriptionServerHandle() = default;
  // "127.0.0.1:{port}".
  virtual std::string address() const = 0;
};

}  // namespace ql::transcription
