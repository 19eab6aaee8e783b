#include "recordings/media_playback.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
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

namespace {

// Where the open descriptor's file lies, as the kernel names it: not the
// name it was opened by, so no link or rename since the open changes it
// (a name replaced since shows as kReplacedSuffix after the old one). None
// when the system cannot tell (no /proc).
std::optional<fs::path> open_file_location(int fd) {
  std::error_code ec;
  fs::path where = fs::read_symlink(fs::path("/proc/self/fd") / std::to_string(fd), ec);
  if (ec || !where.is_absolute()) return std::nullopt;
  return where;
}

// What the kernel adds to the name of an open file whose name was removed
// or replaced, and how often an open is tried again for it.
constexpr std::string_view kReplacedSuffix = " (deleted)";
constexpr int kOpenAttempts = 3;

// Opens and judges `path` (open_recording_media_file), without the read
// path: sets the file's descriptor (owned by the caller, also on failure),
// where it lies and its size. What is not a regular file is refused only
// when it is to be read (`to_read`).
Result<void> open_and_judge(int& fd, fs::path& where, std::uint64_t& size, std::span<const fs::path> roots,
                            const fs::path& path, bool to_read) {
  struct stat info {};
  for (int attempt = 1;; ++attempt) {
    // Non-blocking, so that a FIFO given a media file's name cannot hold
    // the thread in open(); what is not a regular file is refused below.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(fmt::format("{}: {}", path_text(path), system_text(errno)));
    if (::fstat(fd, &info) != 0) return fail(fmt::format("{}: {}", path_text(path), system_text(errno)));
    // A file removed since the open is as good as missing.
    if (S_ISREG(info.st_mode) && info.st_nlink == 0)
      return fail(fmt::format("{}: {}", path_text(path), system_text(ENOENT)));
    auto located = open_file_location(fd);
    if (!located) return fail(fmt::format("{}: cannot tell where the file lies", path_text(path)));
    // The name the file was opened by was replaced right after the open
    // (the kernel then has no name for where it lay): open it again.
    if (!path_text(*located).ends_with(kReplacedSuffix)) {
      where = std::move(*located);
      break;
    }
    ::close(fd);
    fd = -1;
    if (attempt == kOpenAttempts)
      return fail(fmt::format("{} kept changing while it was opened; try again", path_text(path)));
  }
  if (!is_local_media_path(where)) return fail(fmt::format("{} is not a recording media file", path_text(where)));
  // The kernel's name has no links left to resolve: compared as text, so a
  // link planted in its folders after the open cannot move it.
  const bool inside = std::any_of(roots.begin(), roots.end(),
                                  [&](const fs::path& root) { return path_strictly_below(where, resolved_path(root)); });
  if (!inside) return fail(fmt::format("{} is not inside the recordings storage", path_text(where)));
  if (!S_ISREG(info.st_mode)) {
    if (!to_read) return {};
    return fail(fmt::format("{} is not a regular file", path_text(where)));
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return fail(fmt::format("{}: {}", path_text(where), system_text(errno)));
  size = static_cast<std::uint64_t>(info.st_size);
  return {};
}

}  // namespace

RecordingMediaFile::~RecordingMediaFile() {
  std::error_code ec;
  if (!read_path_.empty()) fs::remove(read_path_, ec);
  if (!read_folder_.empty()) fs::remove(read_folder_, ec);
  if (fd_ >= 0) ::close(fd_);
}

Result<OpenRecordingMedia> open_recording_media_file(std::span<const fs::path> roots, const fs::path& path) {
  std::shared_ptr<RecordingMediaFile> file(new RecordingMediaFile());
  QL_TRY(open_and_judge(file->fd_, file->where_, file->size_, roots, path, true));
  // The readers that take a path get one that leads to this descriptor,
  // named as the file: a folder only this user may enter, made new.
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return fail(fmt::format("Could not prepare {} for reading: {}", path_text(file->where_), ec.message()));
  std::string folder = (temp / "ql-media-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr)
    return fail(fmt::format("Could not prepare {} for reading: {}", path_text(file->where_), system_text(errno)));
  file->read_folder_ = folder;
  const fs::path link = file->read_folder_ / file->where_.filename();
  const std::string target = fmt::format("/proc/{}/fd/{}", ::getpid(), file->fd_);
  if (::symlink(target.c_str(), link.c_str()) != 0)
    return fail(fmt::format("Could not prepare {} for reading: {}", path_text(file->where_), system_text(errno)));
  file->read_path_ = link;
  return OpenRecordingMedia(std::move(file));
}

Result<fs::path> check_recording_media_file(std::span<const fs::path> roots, const fs::path& path) {
  RecordingMediaFile file;
  QL_TRY(open_and_judge(file.fd_, file.where_, file.size_, roots, path, false));
  return file.where_;
}

Result<std::string> allow_media_playback(MediaPlaybackScope* scope, std::span<const fs::path> roots,
                                         const fs::path& path) {
  auto real = check_recording_media_file(roots, path);
  if (!real) return refuse_playback(real.error().message);
  if (!scope) return refuse_playback("asset protocol not configured");
  if (auto allowed = scope->allow_file(*real); !allowed) return refuse_playback(allowed.error().message);
  return path_text(*real);
}

namespace {

// The whole regular file open as `fd`, at most `limit` bytes, read from its
// first byte with pread (the descriptor's own position is left alone).
Result<std::vector<unsigned char>> read_open_file(int fd, const fs::path& name, std::uint64_t limit) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(system_text(errno));
  if (!S_ISREG(info.st_mode)) return fail(fmt::format("{} is not a regular file", path_text(name)));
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
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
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

}  // namespace

Result<std::vector<unsigned char>> read_media_file(const fs::path& path, std::uint64_t limit) {
  // Non-blocking, so that a FIFO given a media file's name cannot hold the
  // thread in open(); what is not a regular file is refused when read.
  MediaFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return fail(system_text(errno));
  return read_open_file(file.fd, path, limit);
}

Result<std::vector<unsigned char>> read_recording_media_file(std::span<const fs::path> roots, const fs::path& path,
                                                             std::uint64_t limit) {
  RecordingMediaFile file;
  QL_TRY(open_and_judge(file.fd_, file.where_, file.size_, roots, path, true));
  return read_open_file(file.fd_, file.where_, limit);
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
