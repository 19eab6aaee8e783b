#include "recordings/media_playback.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "core/fs_util.hpp"
#include "recordings/media_purge.hpp"
#include "recordings/path_safety.hpp"

namespace ql::recordings {

namespace {

std::unexpected<Error> refuse_playback(std::string_view why) {
  return fail(fmt::format("Failed to allow recording media playback: {}", why));
}

// Closes a descriptor when the read is done, whichever way it ends.
struct MediaFd {
  int fd = -1;
  ~MediaFd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string system_text(int error) { return std::system_category().message(error); }

}  // namespace

Result<fs::path> check_recording_media_file(std::span<const fs::path> roots, const fs::path& path) {
  std::error_code ec;
  // The file checked is the file read: links are resolved first, so a
  // link inside a recording folder cannot hand out a file elsewhere.
  fs::path real = fs::canonical(path, ec);
  if (ec) return fail(fmt::format("{}: {}", path_text(path), ec.message()));
  if (!is_local_media_path(real)) return fail(fmt::format("{} is not a recording media file", path_text(real)));
  if (!resolves_below_any(real, roots))
    return fail(fmt::format("{} is not inside the recordings storage", path_text(real)));
  return real;
}

Result<std::string> allow_media_playback(MediaPlaybackScope* scope, std::span<const fs::path> roots,
                                         const fs::path& path) {
  auto real = check_recording_media_file(roots, path);
  if (!real) return refuse_playback(real.error().message);
  if (!scope) return refuse_playback("asset protocol not configured");
  if (auto allowed = scope->allow_file(*real); !allowed) return refuse_playback(allowed.error().message);
  return path_text(*real);
}

Result<std::vector<unsigned char>> read_media_file(const fs::path& path, std::uint64_t limit) {
  // Non-blocking, so that a FIFO given a media file's name cannot hold the
  // thread in open(); what is not a regular file is refused below.
  MediaFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return fail(system_text(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return fail(system_text(errno));
  if (!S_ISREG(info.st_mode)) return fail(fmt::format("{} is not a regular file", path_text(path)));
  const auto too_large = [&](std::uint64_t size) {
    return fail(fmt::format("The audio file is too large to send as bytes ({} bytes; the limit is {} bytes); play it "
                            "through its media path instead",
                            size, limit));
  };
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > limit) return too_large(size);
  std::vector<unsigned char> bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  unsigned char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_text(errno));
    }
    if (n == 0) break;
    // A file still growing while it is read stops at the limit too.
    if (bytes.size() + static_cast<std::size_t>(n) > limit) return too_large(bytes.size() + static_cast<std::size_t>(n));
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

std::string byte_array_json(std::span<const unsigned char> bytes) {
  std::string out;
  out.reserve(bytes.size() * 4 + 2);
  out += '[';
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += ',';
    unsigned value = bytes[i];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) out += digits[--n];
  }
  out += ']';
  return out;
}

}  // namespace ql::recordings
