#pragma once
// The address by which the desktop host's pages play recording media.
//
// WebKitGTK's media engine plays only http(s) and blob addresses: an
// <audio> or <video> given an address of the program's own "asset" scheme
// fails before it asks for a single byte. So the program serves the same
// files, under the same asset scope, on a loopback HTTP server of its own,
// started before the windows:
//
//   GET, HEAD /asset/<absolute path>?token=<token>   the file, with Range
//   OPTIONS   /asset/<absolute path>?token=<token>   access-control preflight
//
// It listens on 127.0.0.1 with a random port. Refused on the request head,
// before anything is read: a Host other than the server's own address (a
// rebinding DNS name), an Origin other than the pages' own, a missing or
// wrong token, any other path or method. The token is random for each run
// and reaches only the program's pages, through their host record. Answers
// to the pages' origin carry its access-control header, so a page may draw
// a video's frame into a canvas (the screen recordings' thumbnails).

#include <cstdint>
#include <memory>
#include <string>

#include "config/capabilities.hpp"
#include "core/runtime.hpp"
#include "net/net_error.hpp"

namespace ql::app {

// Connections open at once: a few players and their range requests.
inline constexpr std::size_t kMediaServerMaxConnections = 32;

struct MediaServerOptions {
  // The scope every path is checked against; null admits nothing.
  std::shared_ptr<const config::AssetScope> scope;
  // The origin of the pages that play the media ("app://localhost").
  std::string page_origin;
  // Empty: a fresh random token.
  std::string token;
};

// Safe for concurrent use once started.
class MediaServer {
 public:
  MediaServer(Runtime& runtime, MediaServerOptions options);
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  // Listens on 127.0.0.1 with a random port; returns the port.
  net::NetResult<std::uint16_t> start();
  // Stops accepting and closes the open connections.
  void stop();

  // "http://127.0.0.1:<port>"
  std::string origin() const;
  const std::string& token() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace ql::app
