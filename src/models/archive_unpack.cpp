/*
 * Unpacks a bzip2 tar entry by entry, checking each entry's type and path before anything is
 * written for it. safe_relative judges the name as text, make_folders then checks the folders
 * really on disk, and the open flags guard the last path part. The byte total runs across the
 * whole archive, and the first error ends the work. The destination folder must already exist, as
 * only folders below it are created.
 */
#include "models/archive_unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "core/fs_util.hpp"

namespace ql::models {

namespace fs = std::filesystem;

namespace {

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

// libarchive may have no text for an error, hence the fallback. The text is copied, so it outlives
// the reader.
std::string archive_text(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "the archive could not be read";
}

// The entry's path as a relative path without "." or ".." parts; none when
// it is absolute, climbs out or is empty.
std::optional<fs::path> safe_relative(std::string_view name) {
  fs::path path(name);
  if (path.is_absolute() || name.starts_with('/')) return std::nullopt;
  fs::path out;
  for (const auto& part : path) {
    // A trailing slash yields an empty last part: "a/./b/" becomes "a/b".
    if (part.empty() || part == ".") continue;
    // Any ".." is refused, even one that would stay inside, such as "a/../b".
    if (part == "..") return std::nullopt;
    out /= part;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Creates each folder of `relative` below `root`, refusing to pass through
// anything that is not a real folder.
Result<void> make_folders(const fs::path& root, const fs::path& relative) {
  fs::path at = root;
  for (const auto& part : relative) {
    at /= part;
    std::error_code ec;
    auto type = fs::symlink_status(at, ec).type();
    if (type == fs::file_type::not_found) {
      // EEXIST is let through because something else may have made the entry since the look above;
      // the type is then read again, so a link or file there is still refused.
      if (::mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) return fail(os_error_text(errno));
      type = fs::symlink_status(at, ec).type();
    }
    if (type != fs::file_type::directory) return fail(fmt::format("Archive entry {} is not a folder", relative.string()));
  }
  return {};
}

}  // namespace

Result<void> unpack_tar_bz2(const fs::path& archive_path, const fs::path& dest, std::uint64_t max_total_bytes) {
  std::unique_ptr<archive, ArchiveDeleter> a(archive_read_new());
  archive_read_support_filter_bzip2(a.get());
  archive_read_support_format_tar(a.get());
  archive_read_support_format_gnutar(a.get());
  if (archive_read_open_filename(a.get(), archive_path.c_str(), 8192) != ARCHIVE_OK) return fail(archive_text(a.get()));

  std::uint64_t total = 0;
  std::array<char, 8192> buffer{};
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // After a warning the entry is still usable, so unpacking goes on.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return fail(archive_text(a.get()));
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    const auto type = archive_entry_filetype(entry);
    // Links are asked for separately from the type, so an entry that carries a link target is
    // refused whatever type it reports.
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || (type != AE_IFREG && type != AE_IFDIR))
      return fail(fmt::format("Refusing archive entry {}: links and special files are not unpacked", name));
    auto relative = safe_relative(name);
    if (!relative) {
      // The added part tells the root folder from a bad path: "./" becomes ".//x", which reduces
      // to "x" and is skipped, while "../" still fails on its "..".
      if (type == AE_IFDIR && safe_relative(name + "/x")) continue;  // "./" itself
      return fail(fmt::format("Refusing archive entry {}: its path leaves the folder", name));
    }
    if (type == AE_IFDIR) {
      QL_TRY(make_folders(dest, *relative));
      continue;
    }
    QL_TRY(make_folders(dest, relative->parent_path()));
    const fs::path out_path = dest / *relative;
    std::error_code ec;
    // A later entry of the same name replaces the file, never follows a link.
    if (fs::symlink_status(out_path, ec).type() == fs::file_type::regular) fs::remove(out_path, ec);
    // O_EXCL makes the open fail if anything is still at the path, such as a link, a folder or a
    // file that could not be removed.
    const int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail(fmt::format("{}: {}", out_path.string(), os_error_text(errno)));
    // Closes the descriptor on every way out of this pass, the error returns included.
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    for (;;) {
      const la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0) return fail(archive_text(a.get()));
      total += static_cast<std::uint64_t>(n);
      // Checked before the block is written, so no more than the limit reaches the disk; exactly
      // the limit is allowed.
      if (total > max_total_bytes)
        return fail(fmt::format("The archive unpacks to more than {} bytes", max_total_bytes));
      std::string_view rest(buffer.data(), static_cast<std::size_t>(n));
      // write may take only part of the block; the loop goes on with the rest and repeats a call
      // that a signal interrupted.
      while (!rest.empty()) {
        const ssize_t w = ::write(fd, rest.data(), rest.size());
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return fail(os_error_text(w < 0 ? errno : EIO));
        rest.remove_prefix(static_cast<std::size_t>(w));
      }
    }
    // Write errors the system held back can surface here, so success is not reported before each
    // file's data is flushed.
    if (::fsync(fd) != 0) return fail(os_error_text(errno));
  }
  return {};
}

}  // namespace ql::models
