#include "app/media_asset.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "net/http_server.hpp"

namespace ql::app {

namespace fs = std::filesystem;

Result<fs::path> resolve_media_path(const config::AssetScope* scope, std::string_view path) {
  // A NUL or another control character is in no file name anyone meant.
  if (std::ranges::any_of(path, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return fail("asset protocol not configured to allow this path: it holds control characters");
  fs::path requested = fs::path(std::string(path)).lexically_normal();
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(requested, ec);
  if (ec) resolved = requested;
  if (!scope) return fail("asset protocol not configured");
  QL_TRY(scope->check(requested));
  QL_TRY(scope->check(resolved));
  return resolved;
}

std::string media_type_of(const fs::path& path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kMediaAssetTypes = {{
      {".m4a", "audio/mp4"},
      {".mp4", "video/mp4"},
      {".wav", "audio/wav"},
      {".mp3", "audio/mpeg"},
      {".webm", "video/webm"},
      {".ogg", "audio/ogg"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
  }};
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [e, type] : kMediaAssetTypes)
    if (e == ext) return std::string(type);
  return "application/octet-stream";
}

platform::SchemeResponse answer_app_request(const config::EmbeddedAssets& assets,
                                            const platform::SchemeRequest& request, std::string_view media_origin) {
  auto answer = config::serve_asset(assets, request.path);
  platform::SchemeResponse out;
  out.status = answer.status;
  if (answer.status != 200) {
    out.body = answer.status == 404 ? "Not Found" : "Damaged asset";
    return out;
  }
  out.media_type = std::move(answer.media_type);
  out.body = std::move(answer.body);
  out.headers = {{"Content-Security-Policy", media_origin.empty() ? std::move(answer.content_security_policy)
                                                                  : config::content_security_policy(assets, media_origin)},
                 {"Cache-Control", "no-store"}};
  return out;
}

platform::SchemeResponse answer_media_request(const config::AssetScope* scope,
                                              const platform::SchemeRequest& request) {
  platform::SchemeResponse out;
  auto file = resolve_media_path(scope, request.path);
  if (!file) {
    out.status = 403;
    out.body = file.error().message;
    return out;
  }
  std::error_code ec;
  const auto size = fs::file_size(*file, ec);
  if (ec || !fs::is_regular_file(*file, ec)) {
    out.status = 404;
    out.body = "Not Found";
    return out;
  }
  out.media_type = media_type_of(*file);
  out.headers = {{"Accept-Ranges", "bytes"}};
  std::uint64_t first = 0;
  std::uint64_t count = size;
  out.status = 200;
  if (request.range) {
    if (auto range = net::parse_single_range(*request.range, size)) {
      if (range->first > range->last) {
        out.status = 416;
        out.headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
        return out;
      }
      first = range->first;
      count = std::min<std::uint64_t>(range->last - range->first + 1, kMediaSliceLimit);
      out.status = 206;
      out.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", first, first + count - 1, size));
    }
  }
  if (request.method != "HEAD") out.file = platform::FileSlice{*file, first, count};
  return out;
}

Task<void> serve_media_over_http(const config::AssetScope* scope, const net::ServerRequest& request,
                                 net::ServerExchange& exchange, net::Headers extra) {
  const std::string_view path = std::string_view(request.path).substr(kMediaRoutePrefix.size());
  auto file = resolve_media_path(scope, path);
  if (!file) {
    net::Headers h;
    h.add("Content-Type", "text/plain");
    (void)co_await exchange.respond(403, std::move(h), file.error().message);
    co_return;
  }
  (void)co_await net::serve_file(request, exchange, *file, media_type_of(*file), std::move(extra));
}

}  // namespace ql::app
