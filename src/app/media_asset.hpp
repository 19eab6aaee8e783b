#pragma once
// The program's own URL schemes, answered the same way by the desktop
// host's web views and by the loopback test bridge: the embedded front end
// with its page policy, and recording media that the asset scope admits,
// with byte ranges.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "config/assets.hpp"
#include "config/capabilities.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "net/headers.hpp"
#include "platform/web_scheme.hpp"

namespace ql::net {
struct ServerRequest;
class ServerExchange;
}  // namespace ql::net

namespace ql::app {

// The file a media request names, opened once and judged as opened.
struct OpenMediaAsset {
  std::shared_ptr<const int> fd;  // closed when the last owner lets go
  std::filesystem::path where;    // where the open file lies, links resolved
  // A path that reaches the open file and no other ("/proc/self/fd/N"),
  // for a reader that takes a path; valid while `fd` is held.
  std::filesystem::path read_path() const;
};

// Opens the file a media request names once the scope admits the path as
// asked, then admits the open file by where it really lies (the kernel's
// name for the descriptor), so the file checked is the file served even
// when a link is renamed over the name in between. `path` is
// percent-decoded and absolute. A null scope admits nothing. Not found: a
// name that cannot be opened, or one that is no regular file (a FIFO
// cannot hold the open).
struct MediaAssetRefusal {
  bool not_found = false;  // else refused by the scope, `reason` saying why
  std::string reason;
};
std::expected<OpenMediaAsset, MediaAssetRefusal> open_media_asset(const config::AssetScope* scope,
                                                                  std::string_view path);

// The media type of a recording file by its extension.
std::string media_type_of(const std::filesystem::path& path);

// The "app" scheme: the embedded file, its media type and the policy (whose
// media sources include `media_origin` when given); 404 for a path outside
// the table.
platform::SchemeResponse answer_app_request(const config::EmbeddedAssets& assets, const platform::SchemeRequest& request,
                                            std::string_view media_origin = {});

// Longest slice one ranged media answer carries; a player asks again for
// the rest (a server may send less than an open range asks for).
inline constexpr std::uint64_t kMediaSliceLimit = 8 * 1024 * 1024;

// The "asset" scheme: 403 with the scope's reason when it refuses, 404 for
// a missing file, the whole file without a Range, 206 with at most
// kMediaSliceLimit bytes for a Range, 416 for an unsatisfiable one.
platform::SchemeResponse answer_media_request(const config::AssetScope* scope, const platform::SchemeRequest& request);

// The prefix under which a loopback server serves recording media: the
// file's absolute path follows it.
inline constexpr std::string_view kMediaRoutePrefix = "/asset";

// A loopback server's media answer for a request of "/asset/<absolute
// path>": 403 with the scope's reason when it refuses, else the file with
// byte ranges and HEAD (net::serve_file), `extra` going with the file.
Task<void> serve_media_over_http(const config::AssetScope* scope, const net::ServerRequest& request,
                                 net::ServerExchange& exchange, net::Headers extra = {});

}  // namespace ql::app
