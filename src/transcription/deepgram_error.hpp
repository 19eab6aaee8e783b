#pragma once
// The errors of the Deepgram client: the cloud error type's NoApiKey (no
// usable key) and WebSocketError (with the WebSocket client's description),
// whose message() is the text the user reads ("No API key configured",
// "WebSocket error: ...").

#include <string>

#include "cloud/cloud_error.hpp"

namespace ql::transcription {

using DeepgramError = cloud::CloudError;
template <class T>
using DeepgramResult = cloud::CloudResult<T>;

inline std::unexpected<cloud::CloudError> deepgram_no_api_key() {
  return cloud::cloud_fail(cloud::CloudError::no_api_key());
}
inline std::unexpected<cloud::CloudError> deepgram_websocket_error(std::string description) {
  return cloud::cloud_fail(cloud::CloudError::websocket(std::move(description)));
}

}  // namespace ql::transcription
