#pragma once
// The handle of a running local transcription server (loopback WebSocket
// server for the on-device engine). The recording start keeps one in
// AppState while it runs; dropping the last handle stops the server.

#include <cstdint>
#include <string>

namespace ql::transcription {

// The port the recording start asks the local server to listen on.
inline constexpr std::uint16_t kLocalTranscriptionPort = 8765;

struct LocalTranscriptionServerHandle {
  virtual ~LocalTranscriptionServerHandle() = default;
  // "127.0.0.1:{port}".
  virtual std::string address() const = 0;
};

}  // namespace ql::transcription
