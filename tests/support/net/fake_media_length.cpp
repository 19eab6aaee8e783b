/*
 * Works out a playing time from container headers alone, without decoding audio. The first bytes
 * choose the path: RIFF/WAVE input is walked chunk by chunk, anything else of at least 8 bytes is
 * tried as MP4 boxes. Both walks check the bounds before they read a field, and give none when a
 * needed part is not found.
 */
#include "support/net/fake_media_length.hpp"

#include <cstdint>

namespace ql::test {
namespace {

std::uint64_t little(std::string_view b, std::size_t at, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

std::uint64_t big(std::string_view b, std::size_t at, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

std::optional<double> wav_seconds(std::string_view b) {
  std::uint64_t byte_rate = 0;
  // Chunks begin after the 12 bytes of "RIFF", size and "WAVE".
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string_view id = b.substr(at, 4);
    const std::uint64_t size = little(b, at + 4, 4);
    const std::size_t body = at + 8;
    if (id == "fmt " && body + 12 <= b.size()) byte_rate = little(b, body + 8, 4);
    if (id == "data") {
      if (byte_rate == 0) return std::nullopt;
      // With 32000 bytes per second, a chunk claiming 64000 bytes of which 16000 are there gives
      // 0.5 seconds.
      const std::uint64_t held = std::min<std::uint64_t>(size, b.size() - body);
      return static_cast<double>(held) / static_cast<double>(byte_rate);
    }
    // RIFF pads a chunk of odd size with one byte that its size does not count.
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

// The "mvhd" box inside the top-level "moov" box.
std::optional<double> mp4_seconds(std::string_view b) {
  auto find_box = [&](std::size_t from, std::size_t to, std::string_view type) -> std::optional<std::pair<std::size_t, std::size_t>> {
    for (std::size_t at = from; at + 8 <= to;) {
      std::uint64_t size = big(b, at, 4);
      std::size_t header = 8;
      // Size 1 means that the real size follows in 8 more bytes; size 0 means that the box runs to
      // the end of its parent.
      if (size == 1 && at + 16 <= to) {
        size = big(b, at + 8, 8);
        header = 16;
      } else if (size == 0) {
        size = to - at;
      }
      // A size below the header's would keep the walk from moving on properly through the boxes.
      if (size < header || at + size > to) return std::nullopt;
      if (b.substr(at + 4, 4) == type) return std::pair{at + header, at + size};
      at += size;
    }
    return std::nullopt;
  };
  auto moov = find_box(0, b.size(), "moov");
  if (!moov) return std::nullopt;
  auto mvhd = find_box(moov->first, moov->second, "mvhd");
  if (!mvhd || mvhd->first + 4 > mvhd->second) return std::nullopt;
  const std::size_t at = mvhd->first;
  const bool wide = static_cast<unsigned char>(b[at]) == 1;
  // Version 1 has 8-byte times and duration, version 0 has 4-byte ones, which shifts the offsets
  // below. A timescale of 1000 and a duration of 2500 give 2.5 seconds.
  const std::size_t need = wide ? 32 : 20;
  if (at + need > mvhd->second) return std::nullopt;
  const std::uint64_t timescale = wide ? big(b, at + 20, 4) : big(b, at + 12, 4);
  const std::uint64_t duration = wide ? big(b, at + 24, 8) : big(b, at + 16, 4);
  if (timescale == 0) return std::nullopt;
  return static_cast<double>(duration) / static_cast<double>(timescale);
}

}  // namespace

std::optional<double> media_length_seconds(std::string_view bytes) {
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WAVE") return wav_seconds(bytes);
  if (bytes.size() >= 8) return mp4_seconds(bytes);
  return std::nullopt;
}

}  // namespace ql::test
