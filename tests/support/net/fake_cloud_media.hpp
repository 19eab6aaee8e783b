#pragma once
// The fake cloud's media files, so that a page can play a recording's
// cloud media from the fake as it would from the cloud's media host:
//
//   GET /media/<name>          a short generated WAV tone (every name the
//                              same file), with "Range: bytes=a-b" answered
//                              206 and its Content-Range, as media players
//                              ask for it
//
// A seeded recording's "media" url given as a path ("/media/...") is answered
// with the fake's own origin in front (fake_cloud_recordings.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/net/fake_server.hpp"

namespace ql::test {

// The served file: 16-bit mono PCM at 8 kHz, `seconds` long.
std::string fake_media_wav(int seconds);

// The byte range a "Range" header asks of a body of `size` bytes, as
// [first, last]; none for a missing or unreadable header, or one past the end.
std::optional<std::pair<std::uint64_t, std::uint64_t>> fake_media_range(std::string_view header, std::uint64_t size);

// Registers the media route on `server`.
void serve_fake_media(FakeServer& server);

}  // namespace ql::test
