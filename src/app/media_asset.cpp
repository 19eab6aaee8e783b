/*
 * Answers page requests from the embedded table and media requests from files on disk. Both media
 * answers begin in open_media_asset, which checks the path as text, opens it, then checks where
 * the descriptor really points. From there on they work with that descriptor and never go back to
 * the requested name. A refusal carries a flag that picks 404 or 403, and the text of the body.
 */
#include "app/media_asset.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "net/http_server.hpp"

namespace ql::app {

namespace fs = std::filesystem;

namespace {

MediaAssetRefusal refused(std::string reason) { return {false, std::move(reason)}; }
MediaAssetRefusal not_found() { return {true, "Not Found"}; }

}  // namespace

// The number names this file only while the descriptor is open; once closed, the kernel may give
// the same number to another file.
fs::path OpenMediaAsset::read_path() const { return fs::path("/proc/self/fd") / std::to_string(*fd); }

std::expected<OpenMediaAsset, MediaAssetRefusal> open_media_asset(const config::AssetScope* scope,
                                                                  std::string_view path) {
  // A NUL or another control character is in no file name anyone meant.
  if (std::ranges::any_of(path, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return std::unexpected(refused("asset protocol not configured to allow this path: it holds control characters"));
  if (!scope) return std::unexpected(refused("asset protocol not configured"));
  // Folds "." and ".." as text, so "/rec/a/../b.mp4" is checked and opened as "/rec/b.mp4".
  // Symbolic links are not resolved here, which is why a second check follows the open.
  const fs::path requested = fs::path(std::string(path)).lexically_normal();
  if (auto admitted = scope->check(requested); !admitted) return std::unexpected(refused(admitted.error().message));
  // Non-blocking, so that a FIFO given a media name cannot hold the thread
  // in open(); it is no regular file and answers 404 below.
  const int fd = ::open(requested.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // Every failure to open, missing permission included, is answered as not found.
  if (fd < 0) return std::unexpected(not_found());
  // From here the shared pointer owns the descriptor, so each early return below closes it.
  OpenMediaAsset file{std::shared_ptr<const int>(new int(fd), [](const int* held) {
                        ::close(*held);
                        delete held;
                      }),
                      {}};
  struct stat info {};
  // A link count of zero means the file was deleted after it was opened; it counts as missing, not
  // as refused.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink == 0)
    return std::unexpected(not_found());
  // Where the open file lies, as the kernel names its descriptor: no link
  // renamed over the name since the check above can move it. A name
  // replaced right after the open reads " (deleted)", which the scope does
  // not admit.
  std::error_code ec;
  file.where = fs::read_symlink(file.read_path(), ec);
  if (ec || !file.where.is_absolute()) return std::unexpected(refused("asset protocol cannot tell where the file lies"));
  // Catches a link that lies inside the admitted folders but leads out of them.
  if (auto admitted = scope->check(file.where); !admitted) return std::unexpected(refused(admitted.error().message));
  return file;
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
  // Only the last extension counts, and case does not: "Talk.MP4" gives ".mp4" and so "video/mp4".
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
  // A failed answer carries neither a media type nor a policy header.
  if (answer.status != 200) {
    out.body = answer.status == 404 ? "Not Found" : "Damaged asset";
    return out;
  }
  out.media_type = std::move(answer.media_type);
  out.body = std::move(answer.body);
  // The table's ready policy does not know the media origin, so the policy is built anew when one
  // is given.
  out.headers = {{"Content-Security-Policy", media_origin.empty() ? std::move(answer.content_security_policy)
                                                                  : config::content_security_policy(assets, media_origin)},
                 {"Cache-Control", "no-store"}};
  return out;
}

platform::SchemeResponse answer_media_request(const config::AssetScope* scope,
                                              const platform::SchemeRequest& request) {
  platform::SchemeResponse out;
  auto file = open_media_asset(scope, request.path);
  if (!file) {
    out.status = file.error().not_found ? 404 : 403;
    out.body = file.error().reason;
    return out;
  }
  struct stat info {};
  // The size is taken from the open descriptor, so it belongs to the very file that was checked.
  if (::fstat(*file->fd, &info) != 0) {
    out.status = 404;
    out.body = "Not Found";
    return out;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // Typed by the resolved location, so a link's own extension has no effect.
  out.media_type = media_type_of(file->where);
  out.headers = {{"Accept-Ranges", "bytes"}};
  std::uint64_t first = 0;
  std::uint64_t count = size;
  out.status = 200;
  if (request.range) {
    // When the parser yields no range, the whole file goes out with status 200.
    if (auto range = net::parse_single_range(*request.range, size)) {
      // A first byte beyond the last marks a range the file cannot satisfy. Returning here also
      // keeps the unsigned subtraction below from wrapping.
      if (range->first > range->last) {
        out.status = 416;
        out.headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
        return out;
      }
      first = range->first;
      // Both ends are inclusive, hence the + 1. For bytes 0 to 20971519 of a 20 MiB file, count is
      // cut to 8388608 and the header reads "bytes 0-8388607/20971520".
      count = std::min<std::uint64_t>(range->last - range->first + 1, kMediaSliceLimit);
      out.status = 206;
      out.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", first, first + count - 1, size));
    }
  }
  // HEAD keeps the status and headers but gets no slice. The slice shares ownership of the
  // descriptor, which keeps its /proc path valid after this function returns.
  if (request.method != "HEAD") out.file = platform::FileSlice{file->read_path(), first, count, file->fd};
  return out;
}

// The scope, request and exchange are borrowed across the awaits, so the caller must keep them
// alive until the task ends.
Task<void> serve_media_over_http(const config::AssetScope* scope, const net::ServerRequest& request,
                                 net::ServerExchange& exchange, net::Headers extra) {
  // Needs a path that starts with the prefix, as the server's route ensures. "/asset/rec/a.mp4"
  // leaves "/rec/a.mp4", still absolute.
  const std::string_view path = std::string_view(request.path).substr(kMediaRoutePrefix.size());
  auto file = open_media_asset(scope, path);
  if (!file) {
    net::Headers h;
    h.add("Content-Type", "text/plain");
    (void)co_await exchange.respond(file.error().not_found ? 404 : 403, std::move(h), file.error().reason);
    co_return;
  }
  (void)co_await net::serve_open_file(request, exchange, *file->fd, file->where, media_type_of(file->where),
                                      std::move(extra));
}

}  // namespace ql::app
