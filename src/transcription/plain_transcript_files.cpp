/*
 * Reads, replaces and appends the plain-text transcripts in a recording's folder, and writes live
 * segments there as a fallback. Each writer takes the target path's lock before it looks at or
 * changes the file, so a decision based on the old content still holds when the new content is
 * written. Replacements and appends share that lock per path.
 */
#include "transcription/plain_transcript_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/file_lock.hpp"
#include "core/fs_util.hpp"
#include "core/text.hpp"
#include "recordings/path_safety.hpp"
#include "transcription/transcript_files.hpp"

namespace ql::transcription {

namespace fs = std::filesystem;

namespace {

// Loops because write may take fewer bytes than asked: with 10 bytes and a first write of 4, the
// view shrinks to the last 6 and the loop goes on. An interrupted call is retried with nothing
// consumed.
Result<void> plain_append_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    // Zero bytes written for a non-empty buffer is no progress; without this exit the loop could
    // spin forever.
    if (n == 0) return fail("failed to write whole buffer");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Opening and writing fail apart, so callers can word each.
struct PlainAppendFailure {
  bool opening = false;
  Error error;
};

std::expected<void, PlainAppendFailure> plain_append(const fs::path& path, std::string_view bytes) {
  // Taken before the open, so the descriptor cannot refer to a file that a locked replacement is
  // about to swap out, which would lose the appended bytes.
  FileLockGuard lock(file_lock(path));
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(PlainAppendFailure{true, Error(os_error_text(errno))});
  // The result already holds its error text, so closing the descriptor, which may change errno,
  // cannot spoil it.
  auto written = plain_append_all(fd, bytes);
  ::close(fd);
  if (!written) return std::unexpected(PlainAppendFailure{false, written.error()});
  return {};
}

}  // namespace

Result<std::string> read_recording_transcript_file(const fs::path& folder) {
  auto read = [](const fs::path& path) -> Result<std::string> {
    auto text = read_utf8_file(path);
    if (!text) return fail(fmt::format("Failed to read transcript file: {}", text.error().message));
    return text;
  };
  if (const auto canonical = folder / kCanonicalTranscriptFile; recordings::metadata_readable(canonical)) {
    auto text = QL_TRY(read(canonical));
    // A blank canonical file falls through to the next candidate, while an unreadable one has
    // already ended the search above.
    if (!text::is_blank(text)) return text;
  }
  // Returned even when blank, so the SubRip file is reached only when this one is absent.
  if (const auto plain = folder / kTranscriptTextFile; recordings::metadata_readable(plain)) return read(plain);
  if (const auto srt = folder / kTranscriptSrtFile; recordings::metadata_readable(srt)) return read(srt);
  return std::string();
}

Result<void> save_recording_transcript_text(const fs::path& folder, std::string_view text) {
  if (auto created = create_folder(folder); !created)
    return fail(fmt::format("Failed to create recording directory: {}", created.error().message));
  const auto path = folder / kTranscriptTextFile;
  FileLockGuard lock(file_lock(path));
  if (auto written = replace_text_file(path, text); !written)
    return fail(fmt::format("Failed to write transcript file: {}", written.error().message));
  return {};
}

Result<void> append_recording_transcript_text(const fs::path& folder, std::string_view chunk) {
  if (auto created = create_folder(folder); !created)
    return fail(fmt::format("Failed to create recording directory: {}", created.error().message));
  auto appended = plain_append(folder / kTranscriptTextFile, chunk);
  if (!appended) {
    const auto& f = appended.error();
    if (f.opening) return fail(fmt::format("Failed to open transcript file for append: {}", f.error.message));
    return fail(fmt::format("Failed to append transcript file: {}", f.error.message));
  }
  return {};
}

// Creates the file but not its folder; with the folder missing, the open fails. The caller gets
// the system's text without learning which step failed.
Result<void> append_to_text_file(const fs::path& path, std::string_view bytes) {
  auto appended = plain_append(path, bytes);
  if (!appended) return std::unexpected(appended.error().error);
  return {};
}

std::string live_sidecar_content(const std::vector<db::LiveTranscriptSegment>& segments) {
  std::string out;
  for (const auto& line : db::live_transcript_lines(segments)) {
    out += line;
    out += '\n';
  }
  return out;
}

std::size_t count_nonblank_lines(std::string_view text) {
  std::size_t count = 0;
  // For "a\r\n\n b" the lines are "a", "" and " b", which gives 2. For "a\n" the text is empty
  // after the first line feed, so the loop ends with 1.
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!text::is_blank(line)) ++count;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return count;
}

namespace {

// Takes no lock itself: its callers hold the path's lock, so their check and this write form one
// step. On success the content is moved into the result, letting the caller see exactly what was
// written.
Result<SidecarFlush> write_sidecar(const fs::path& folder, const fs::path& path, std::string content,
                                   std::string_view write_error) {
  if (auto created = create_folder(folder); !created)
    return fail(fmt::format("Failed to create recording dir: {}", created.error().message));
  if (auto written = replace_text_file(path, content); !written)
    return fail(fmt::format("{}: {}", write_error, written.error().message));
  return SidecarFlush{SidecarFlush::Outcome::written, std::move(content)};
}

}  // namespace

Result<SidecarFlush> flush_live_sidecar(const fs::path& folder,
                                        const std::vector<db::LiveTranscriptSegment>& segments) {
  const auto path = folder / kTranscriptTextFile;
  FileLockGuard lock(file_lock(path));
  if (recordings::metadata_readable(path)) {
    auto existing = read_utf8_file(path);
    if (!existing) return fail(fmt::format("Failed to read transcript.txt: {}", existing.error().message));
    // Text already present wins, whatever its length, so live lines never overwrite a saved
    // transcript here. A file of white space only is replaced.
    if (!text::is_blank(*existing)) return SidecarFlush{SidecarFlush::Outcome::covered, {}};
  }
  std::string content = live_sidecar_content(segments);
  // The default outcome is empty; returning here avoids creating a folder or file for segments
  // without text.
  if (content.empty()) return SidecarFlush{};
  return write_sidecar(folder, path, std::move(content), "Failed to write transcript.txt");
}

Result<SidecarFlush> flush_canonical_sidecar(const fs::path& folder,
                                             const std::vector<db::LiveTranscriptSegment>& segments) {
  const auto path = folder / kCanonicalTranscriptFile;
  std::string content = live_sidecar_content(segments);
  // Both sides are counted by the same function, so blank lines tip neither.
  const std::size_t lines = count_nonblank_lines(content);
  FileLockGuard lock(file_lock(path));
  std::size_t existing_lines = 0;
  if (recordings::metadata_readable(path)) {
    auto existing = read_utf8_file(path);
    if (!existing)
      return fail(fmt::format("Failed to read canonical transcript sidecar: {}", existing.error().message));
    existing_lines = count_nonblank_lines(*existing);
  }
  // Equal counts keep the file: 3 new lines against 3 existing ones write nothing, while 4 against
  // 3 replace the whole file. With no lines, 0 against 0 is covered too.
  if (existing_lines >= lines) return SidecarFlush{SidecarFlush::Outcome::covered, {}};
  return write_sidecar(folder, path, std::move(content), "Failed to write canonical transcript sidecar");
}

Result<void> replace_canonical_sidecar(const fs::path& folder, std::string_view content) {
  const auto path = folder / kCanonicalTranscriptFile;
  FileLockGuard lock(file_lock(path));
  QL_TRY(write_sidecar(folder, path, std::string(content), "Failed to write canonical transcript sidecar"));
  return {};
}

}  // namespace ql::transcription
