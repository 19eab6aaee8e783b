/*
 * Writes files by way of a temporary neighbour and a rename, reads regular files whole, and
 * compares paths by where they lead. The raw functions report error numbers, and their wrappers
 * turn those into text for the user. Reading goes through one opener that refuses folders, pipes
 * and devices, and its EISDIR and EINVAL are what the later steps use to tell the cases apart. The
 * folder tests resolve both sides first and then compare them component by component.
 */
#include "core/fs_util.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include <fmt/format.h>

namespace ql {

namespace fs = std::filesystem;

namespace {
// The 16 lower-case, zero-padded digits must stay in step with is_atomic_write_temporary_name.
// Each thread has its own generator, so no lock is needed.
std::string temp_suffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return fmt::format(".tmp-{:016x}", rng());
}
}  // namespace

bool is_atomic_write_temporary_name(std::string_view name) {
  constexpr std::string_view kMark = ".tmp-";
  constexpr std::size_t kDigits = 16;
  // The mark and digits take 5 + 16 = 21 characters, and at least one more must stand before them:
  // "a.tmp-0123456789abcdef" has 22 and passes, the same without the "a" is refused.
  if (name.size() <= kMark.size() + kDigits) return false;
  const std::string_view tail = name.substr(name.size() - kDigits);
  if (name.substr(name.size() - kDigits - kMark.size(), kMark.size()) != kMark) return false;
  return std::all_of(tail.begin(), tail.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<fs::file_time_type> made_time(const fs::path& path) {
  struct ::statx st {};
  // statx can succeed without knowing the birth time, so the returned mask has to be checked as
  // well.
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &st) != 0 || !(st.stx_mask & STATX_BTIME))
    return std::nullopt;
  using namespace std::chrono;
  const sys_time<nanoseconds> made{seconds(st.stx_btime.tv_sec) + nanoseconds(st.stx_btime.tv_nsec)};
  // The file clock may count from another epoch than the system clock, so the value is converted
  // and not just relabelled.
  return time_point_cast<fs::file_time_type::duration>(file_clock::from_sys(made));
}

std::string os_error_text(int error_number) {
  return fmt::format("{} (os error {})", std::strerror(error_number), error_number);
}

std::expected<void, AtomicWriteFailure> write_file_atomically_raw(const fs::path& path, std::string_view bytes) {
  using Step = AtomicWriteFailure::Step;
  auto failed = [](Step step, int err) { return std::unexpected(AtomicWriteFailure{step, err}); };
  fs::path tmp = path;
  tmp += temp_suffix();
  // Mode 0600 lets only the owner read the file, and the rename carries that mode over to `path`,
  // whatever mode the replaced file had.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return failed(Step::write, errno);
  std::size_t off = 0;
  // write may take fewer bytes than offered: of 10 bytes with 4 taken, the next round offers the
  // remaining 6 from offset 4.
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved first, since close and unlink may overwrite it.
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return failed(Step::write, err);
    }
    off += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return failed(Step::write, err);
  }
  // Reached only once the bytes are flushed: a rename that got to the disk ahead of them could
  // leave `path` naming an incomplete file after a crash. The temporary file lies in the same
  // folder because rename cannot cross file systems.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return failed(Step::replace, err);
  }
  // Make the rename itself durable.
  if (path.has_parent_path()) {
    // A folder that cannot be opened is no error here, as the new file is already in place under
    // its name.
    int dfd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return {};
}

Result<void> write_file_atomically(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  // The error code is not looked at: if the folder could not be made, opening the temporary file
  // fails and that reason is reported.
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  auto written = write_file_atomically_raw(path, bytes);
  if (written) return {};
  const bool replacing = written.error().step == AtomicWriteFailure::Step::replace;
  return fail(fmt::format("cannot {} {}: {}", replacing ? "replace" : "write", path.string(),
                          std::strerror(written.error().error_number)));
}

std::expected<int, int> open_regular_file_for_reading(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  struct ::stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  // F_SETFL replaces the status flags as a whole, so the present ones are read and only O_NONBLOCK
  // is taken out.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(err);
  }
  return fd;
}

std::string regular_file_open_error_text(const fs::path& path, int error_number) {
  if (error_number == EISDIR) return fmt::format("{} is a folder, not a file", path.string());
  if (error_number == EINVAL) return fmt::format("{} is not a regular file", path.string());
  return std::strerror(error_number);
}

namespace {

// What reading a whole file came to; `error_number` is set for io.
struct WholeFileRead {
  enum class Kind { ok, folder, not_regular, io } kind = Kind::ok;
  int error_number = 0;
};

WholeFileRead read_whole_file(const fs::path& path, std::string& out) {
  using Kind = WholeFileRead::Kind;
  const auto opened = open_regular_file_for_reading(path);
  if (!opened) {
    const int err = opened.error();
    return {err == EISDIR ? Kind::folder : err == EINVAL ? Kind::not_regular : Kind::io, err};
  }
  const int fd = *opened;
  struct ::stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return {Kind::io, err};
  }
  // The size only saves reallocations. The loop reads until end of file, so a file that grows, or
  // one under /proc that reports size 0, is still read whole.
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return {Kind::io, err};
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return {};
}

}  // namespace

std::expected<std::string, int> read_file_raw(const fs::path& path) {
  std::string out;
  const auto read = read_whole_file(path, out);
  if (read.kind != WholeFileRead::Kind::ok) return std::unexpected(read.error_number);
  return out;
}

Result<std::string> read_file(const fs::path& path) {
  using Kind = WholeFileRead::Kind;
  std::string out;
  const auto read = read_whole_file(path, out);
  switch (read.kind) {
    case Kind::ok: return out;
    case Kind::folder: return fail(fmt::format("cannot read {}: it is a folder", path.string()));
    case Kind::not_regular: return fail(fmt::format("cannot read {}: it is not a regular file", path.string()));
    case Kind::io: break;
  }
  return fail(fmt::format("cannot read {}: {}", path.string(), std::strerror(read.error_number)));
}

fs::path resolved_path(const fs::path& path) {
  std::error_code ec;
  auto resolved = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : resolved;
}

bool path_strictly_below(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  // Comparing components and not characters keeps "/a/bc" from counting as below "/a/b". Equal
  // paths use up both sides together and give false, since nothing of `path` is left over.
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  while (p != path.end() && p->empty()) ++p;
  return p != path.end();
}

bool resolves_below_any(const fs::path& path, std::span<const fs::path> folders) {
  // The path is resolved once for all folders; with no folders the answer is false.
  const fs::path real = resolved_path(path);
  for (const auto& folder : folders)
    if (path_strictly_below(real, resolved_path(folder))) return true;
  return false;
}

}  // namespace ql
