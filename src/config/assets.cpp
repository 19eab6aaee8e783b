#include "config/assets.hpp"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace ql::config {

const AssetEntry* find_asset(const EmbeddedAssets& assets, std::string_view key) {
  auto it = std::lower_bound(assets.entries.begin(), assets.entries.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  if (it == assets.entries.end() || it->key != key) return nullptr;
  return &*it;
}

Result<std::string> decode_asset(const AssetEntry& entry) {
  std::string out(entry.size, '\0');
  std::size_t decoded = entry.size;
  // The destination is exactly the recorded size: a stream that would
  // decode to more fails here instead of being cut short.
  const auto status =
      BrotliDecoderDecompress(entry.compressed_size, entry.data, &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size)
    return fail(fmt::format("embedded asset {} cannot be decoded", entry.key));
  return out;
}

std::string content_security_policy(const EmbeddedAssets& assets, std::string_view media_origin) {
  std::string scripts = "'self'";
  for (auto hash : assets.script_hashes) {
    scripts += ' ';
    scripts += hash;
  }
  std::string media = "'self' asset: blob:";
  if (!media_origin.empty()) {
    media += ' ';
    media += media_origin;
    media += ' ';
    media += kCloudMediaSources;
  }
  return fmt::format(
      "default-src 'self'; script-src {}; style-src 'self' 'unsafe-inline'; img-src 'self' asset: data: blob:; "
      "media-src {}; font-src 'self'; connect-src 'self'; object-src 'none'; base-uri 'none'; "
      "frame-ancestors 'none'; form-action 'none'",
      scripts, media);
}

AssetResponse serve_asset(const EmbeddedAssets& assets, std::string_view request_path) {
  AssetResponse response;
  if (auto cut = request_path.find_first_of("?#"); cut != std::string_view::npos)
    request_path = request_path.substr(0, cut);
  if (request_path.empty() || request_path == "/") request_path = "/index.html";
  const AssetEntry* entry = find_asset(assets, request_path);
  if (!entry) return response;
  auto body = decode_asset(*entry);
  if (!body) {
    response.status = 500;
    return response;
  }
  response.status = 200;
  response.media_type = std::string(entry->media_type);
  response.body = std::move(*body);
  response.content_security_policy = content_security_policy(assets);
  return response;
}

}  // namespace ql::config
