/*
 * Serves one generated WAV tone for every GET under /media/, whole or by a single byte range, so
 * that a player can seek in it. The route builds the file once, has the Range header turned into
 * inclusive first and last offsets, and answers 200, 206 or 416 from that result.
 */
#include "support/net/fake_cloud_media.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <numbers>

namespace ql::test {
namespace {

constexpr int kRate = 8000;
constexpr int kMediaSeconds = 20;

// Writes the lowest `bytes` bytes of the value, least significant first, as RIFF needs whatever
// the host's byte order: 8000 in 4 bytes gives 40 1f 00 00.
void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The whole text must be digits: a sign, a space, trailing characters or a value beyond 64 bits
// gives nullopt.
std::optional<std::uint64_t> media_range_number(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::string fake_media_wav(int seconds) {
  const std::uint32_t samples = static_cast<std::uint32_t>(seconds) * kRate;
  // Two bytes per sample: 20 seconds make 160000 samples, 320000 data bytes and, with the 44-byte
  // header, a file of 320044.
  const std::uint32_t data_bytes = samples * 2;
  std::string out;
  out.reserve(44 + data_bytes);
  out += "RIFF";
  // The RIFF size leaves out its own 8-byte chunk header, hence 36 and not 44.
  put_le(out, 36 + data_bytes, 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);
  put_le(out, 1, 2);  // PCM
  put_le(out, 1, 2);  // mono
  put_le(out, kRate, 4);
  put_le(out, kRate * 2, 4);
  put_le(out, 2, 2);
  put_le(out, 16, 2);
  out += "data";
  put_le(out, data_bytes, 4);
  // A quiet 440 Hz tone: something to hear, nothing to startle.
  for (std::uint32_t i = 0; i < samples; ++i) {
    const double s = 0.1 * std::sin(2.0 * std::numbers::pi * 440.0 * i / kRate);
    put_le(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(s * 32767)), 2);
  }
  return out;
}

// Both offsets returned are inclusive and below `size`. An empty resource is refused first, since
// size - 1 would wrap around.
std::optional<std::pair<std::uint64_t, std::uint64_t>> fake_media_range(std::string_view header, std::uint64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit) || size == 0) return std::nullopt;
  header.remove_prefix(kUnit.size());
  const auto dash = header.find('-');
  if (dash == std::string_view::npos || header.find(',') != std::string_view::npos) return std::nullopt;
  const auto first_text = header.substr(0, dash);
  const auto last_text = header.substr(dash + 1);
  if (first_text.empty()) {
    // "bytes=-n": the last n bytes.
    auto tail = media_range_number(last_text);
    if (!tail || *tail == 0) return std::nullopt;
    // A tail longer than the file means all of it. With size 320044, "bytes=-100" gives 319944 to
    // 320043.
    return std::pair{size - std::min(*tail, size), size - 1};
  }
  auto first = media_range_number(first_text);
  if (!first || *first >= size) return std::nullopt;
  std::uint64_t last = size - 1;
  if (!last_text.empty()) {
    auto asked = media_range_number(last_text);
    if (!asked || *asked < *first) return std::nullopt;
    // An end past the file is cut to the last byte, while a start past it was refused above.
    last = std::min(*asked, size - 1);
  }
  return std::pair{*first, last};
}

void serve_fake_media(FakeServer& server) {
  server.on("GET", "/media/*", [](const net::ServerRequest& request) {
    // Built on the first request and then shared; initialization of a local static is thread-safe.
    static const std::string file = fake_media_wav(kMediaSeconds);
    FakeReply reply;
    reply.headers.set("Content-Type", "audio/wav");
    reply.headers.set("Accept-Ranges", "bytes");
    const auto header = request.headers.get("range");
    if (!header) {
      reply.body = file;
      return reply;
    }
    const auto range = fake_media_range(*header, file.size());
    if (!range) {
      reply.status = 416;
      reply.headers.set("Content-Range", fmt::format("bytes */{}", file.size()));
      return reply;
    }
    reply.status = 206;
    reply.headers.set("Content-Range", fmt::format("bytes {}-{}/{}", range->first, range->second, file.size()));
    // The end is inclusive, hence the + 1: "bytes=0-1" sends two bytes.
    reply.body = file.substr(range->first, range->second - range->first + 1);
    return reply;
  });
}

}  // namespace ql::test
