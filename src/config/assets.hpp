#pragma once
// The embedded web front end: every file of the front end's build output,
// stored as one Brotli stream under the path the page requests
// ("/index.html", "/assets/<name>"), with its media type; and the content
// security policy every page is served with, built from the scripts'
// SHA-256 hashes. The table is produced at build time (tools/embed_assets)
// and never changes while the program runs.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "config/media_types.hpp"
#include "core/error.hpp"

namespace ql::config {

struct AssetEntry {
  std::string_view key;         // "/index.html", "/assets/index-1a2b.js"
  std::string_view media_type;  // chosen by the file's extension
  const unsigned char* data;    // the Brotli stream
  std::size_t compressed_size;
  std::size_t size;  // decoded size
};

struct EmbeddedAssets {
  // Sorted by key (byte order).
  std::span<const AssetEntry> entries;
  // "'sha256-<44 Base64 characters>'" for every script file and inline
  // script of the pages.
  std::span<const std::string_view> script_hashes;
};

// The table compiled into this program (generated).
const EmbeddedAssets& embedded_assets();

// The entry whose key is exactly `key` (no case folding, no directory
// listing, no index fallback), or nullptr. Safe for concurrent use.
const AssetEntry* find_asset(const EmbeddedAssets& assets, std::string_view key);

// The entry's decoded bytes. Fails when the stream is damaged or decodes to
// another size than recorded.
Result<std::string> decode_asset(const AssetEntry& entry);

// The policy sent with every page: scripts only from the program's own
// origin or matching one of the hashes (never inline or eval), style
// attributes allowed (the views set them), no plugins, no <base>, images and
// media from the own origin and the "asset" scheme, connections only to the
// own origin and the command channel. `media_origin`, when given, is where
// the pages' media elements load recordings (the desktop host's loopback
// media route, "http://127.0.0.1:<port>"): media may come from there too,
// and from the cloud's media (kCloudMediaSources).
std::string content_security_policy(const EmbeddedAssets& assets, std::string_view media_origin = {});

// Where a hosted page may play the cloud's captures from: the cloud hands
// out signed HTTPS addresses on hosts it chooses, and the local development
// cloud serves plain HTTP on the loopback. Media elements run no script.
inline constexpr std::string_view kCloudMediaSources = "https: http://127.0.0.1:* http://localhost:*";

// What the custom protocol answers for one request path: the decoded file
// with its media type and the policy, or 404 for a path outside the table.
struct AssetResponse {
  int status = 404;
  std::string media_type;
  std::string body;
  std::string content_security_policy;
};
AssetResponse serve_asset(const EmbeddedAssets& assets, std::string_view request_path);

}  // namespace ql::config
