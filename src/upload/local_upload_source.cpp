/*
 * Polls a local recording until its upload file is complete, then returns the path after a last
 * check against the allowed roots. Each pass loads the row, picks the source and judges it: a WAV
 * by its own header, other files by a length that stays the same over several passes. The pass
 * count and last observation live in the waiting coroutine, so separate waits do not affect each
 * other.
 */
#include "upload/local_upload_source.hpp"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "core/fs_util.hpp"
#include "core/text.hpp"
#include "db/recording_queries.hpp"
#include "recordings/media_playback.hpp"
#include "upload/upload_records.hpp"

namespace ql::upload {

namespace fs = std::filesystem;

namespace {

// A file of a finished recording whose length is the same on three passes
// in a row is taken as final.
constexpr int kStableObservations = 3;

// Equality covers path and length, so a switch to another file of the same length starts the count
// afresh.
struct Observation {
  fs::path path;
  std::uintmax_t length = 0;
  bool operator==(const Observation&) const = default;
};

// The regular, non-empty file's length; none for anything else.
std::optional<std::uintmax_t> regular_length(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a symbolic link is not a regular file here, whatever
  // it points to.
  const auto status = fs::symlink_status(path, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  const auto length = fs::file_size(path, ec);
  if (ec || length == 0) return std::nullopt;
  return length;
}

}  // namespace

bool wav_is_final(const fs::path& path) {
  std::error_code ec;
  const auto length = fs::file_size(path, ec);
  if (ec || length < 12) return false;
  const auto fd = open_regular_file_for_reading(path);
  if (!fd) return false;
  std::array<unsigned char, 12> head{};
  const auto got = ::pread(*fd, head.data(), head.size(), 0);
  ::close(*fd);
  if (got != static_cast<ssize_t>(head.size())) return false;
  const auto tag = [&](std::size_t at, std::string_view want) {
    return std::equal(want.begin(), want.end(), head.begin() + static_cast<std::ptrdiff_t>(at));
  };
  if (!tag(0, "RIFF") || !tag(8, "WAVE")) return false;
  // The size field is little-endian and leaves out the first 8 bytes of the file. Bytes 24 04 00
  // 00 (hex) read as 1060, so the file must be 1068 bytes long. The sum is done in 64 bits, so
  // adding 8 to a field near the 32-bit maximum cannot wrap.
  const std::uint64_t size = std::uint64_t{head[4]} | (std::uint64_t{head[5]} << 8) | (std::uint64_t{head[6]} << 16) |
                             (std::uint64_t{head[7]} << 24);
  return size + 8 == length;
}

Task<Result<fs::path>> wait_for_local_upload_source(const db::Database& db, std::string local_recording_id,
                                                    fs::path file_path, std::vector<fs::path> roots) {
  Clock& clock = db.clock();
  const Instant started = clock.now();
  std::optional<Observation> last;
  int equal_in_a_row = 0;
  for (;;) {
    auto recording = co_await db::get_recording(db, local_recording_id);
    if (!recording) co_return fail(fmt::format("Failed to load local recording: {}", recording.error().message));
    if (!*recording) co_return fail(kLocalRecordingNotFound);

    auto picked = resolve_upload_source_file(**recording, file_path, roots);
    if (!picked) co_return std::unexpected(picked.error());
    const fs::path source = std::move(*picked);
    bool final = false;
    if (const auto extension = lowercase_extension(source); extension == std::optional<std::string>("wav")) {
      final = wav_is_final(source);
    } else if ((*recording)->record_end) {
      if (const auto length = regular_length(source)) {
        Observation seen{source, *length};
        if (last == seen) {
          ++equal_in_a_row;
        } else {
          last = std::move(seen);
          // The first sighting counts as one. With passes at about 0, 0.5 and 1 s, an unchanged
          // file is accepted on the third.
          equal_in_a_row = 1;
        }
        final = equal_in_a_row >= kStableObservations;
      }
    }
    // Judged again now that the file is there: a path where nothing was
    // at the pick is read only once it resolves inside the roots.
    if (final) co_return recordings::check_recording_media_file(roots, source);

    // Tested after the pass has judged the file, so at least one pass runs, and a file found
    // complete on a late pass is still returned.
    if (clock.now() - started >= kSourceWaitLimit) co_return fail(kSourceStillFinalizing);
    co_await sleep_for(clock, kSourceWaitStep);
  }
}

}  // namespace ql::upload
