#include "screen_recording/screen_media_inspection.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include "core/fs_util.hpp"

namespace ql::screen_recording {
namespace {

// Messages of the inspection:
//   (system error text)                               open, length or seek failed
//   "Incomplete media file"                           a top-level header cut short
//   "Invalid media file"                              a top-level size inconsistent with the file
//   "Media metadata exceeds inspection limit"         movie box payload above 16 MiB
//   "Incomplete media metadata"                       movie box or a child header cut short
//   "Invalid media metadata"                          a child size inconsistent with its container
//   "Media is not finalized (missing movie metadata)" no movie box
//   "Missing movie header" / "Unsupported movie header" / "Missing movie timescale"
//   "Missing track header" / "Missing track media" / "Missing track type"
//   "Missing track duration" / "Unsupported track duration"
//   "Media has no finalized duration"                 time scale 0, duration 0 or all bits set

std::uint32_t box_be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
std::uint64_t box_be64(const std::uint8_t* p) {
  return (static_cast<std::uint64_t>(box_be32(p)) << 32) | box_be32(p + 4);
}

const ChildBox* first_box(const std::vector<ChildBox>& boxes, std::string_view type) {
  for (const auto& b : boxes)
    if (b.type == type) return &b;
  return nullptr;
}

class MediaFile {
 public:
  ~MediaFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  Result<std::uint64_t> open(const std::filesystem::path& path) {
    auto opened = open_regular_file_for_reading(path);
    if (!opened) return fail(regular_file_open_error_text(path, opened.error()));
    fd_ = *opened;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fail(std::system_category().message(errno));
    return static_cast<std::uint64_t>(st.st_size);
  }
  // Reads exactly `n` bytes at `offset`: false when the file ends first or
  // the read fails (both make the file untrustworthy).
  bool read_exact(std::uint8_t* into, std::size_t n, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < n) {
      ssize_t got = ::pread(fd_, into + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  int fd_ = -1;
};

}  // namespace

Result<std::vector<ChildBox>> split_child_boxes(std::span<const std::uint8_t> payload) {
  std::vector<ChildBox> boxes;
  std::uint64_t position = 0;
  const std::uint64_t length = payload.size();
  while (position < length) {
    if (length - position < 8) return fail("Incomplete media metadata");
    const std::uint8_t* p = payload.data() + position;
    std::uint64_t size = box_be32(p);
    std::uint64_t header = 8;
    if (size == 1) {
      if (length - position < 16) return fail("Incomplete media metadata");
      size = box_be64(p + 8);
      header = 16;
    } else if (size == 0) {
      size = length - position;
    }
    if (size > std::numeric_limits<std::uint64_t>::max() - position || size < header || position + size > length)
      return fail("Invalid media metadata");
    boxes.push_back(ChildBox{std::string(reinterpret_cast<const char*>(p + 4), 4),
                             payload.subspan(position + header, size - header)});
    position += size;
  }
  return boxes;
}

Result<ScreenMediaDurations> read_movie_durations(std::span<const std::uint8_t> moov_payload) {
  auto children = QL_TRY(split_child_boxes(moov_payload));
  const ChildBox* mvhd = first_box(children, "mvhd");
  if (!mvhd) return fail("Missing movie header");
  const auto& mv = mvhd->payload;
  if (mv.empty() || (mv[0] != 0 && mv[0] != 1)) return fail("Unsupported movie header");
  const std::size_t scale_at = mv[0] == 0 ? 12 : 20;
  if (mv.size() < scale_at + 4) return fail("Missing movie timescale");
  const std::uint32_t time_scale = box_be32(mv.data() + scale_at);

  ScreenMediaDurations durations;
  for (const auto& child : children) {
    if (child.type != "trak") continue;
    auto track = QL_TRY(split_child_boxes(child.payload));
    const ChildBox* tkhd = first_box(track, "tkhd");
    if (!tkhd) return fail("Missing track header");
    const ChildBox* mdia = first_box(track, "mdia");
    if (!mdia) return fail("Missing track media");
    auto media = QL_TRY(split_child_boxes(mdia->payload));
    const ChildBox* hdlr = first_box(media, "hdlr");
    if (!hdlr || hdlr->payload.size() < 12) return fail("Missing track type");
    const std::string handler(reinterpret_cast<const char*>(hdlr->payload.data() + 8), 4);
    if (handler != "vide" && handler != "soun") continue;

    const auto& th = tkhd->payload;
    if (th.empty()) return fail("Missing track duration");
    if (th[0] != 0 && th[0] != 1) return fail("Unsupported track duration");
    std::uint64_t duration = 0;
    bool all_bits = false;
    if (th[0] == 0) {
      if (th.size() < 24) return fail("Missing track duration");
      duration = box_be32(th.data() + 20);
      all_bits = duration == 0xFFFFFFFFull;
    } else {
      if (th.size() < 36) return fail("Missing track duration");
      duration = box_be64(th.data() + 28);
      all_bits = duration == std::numeric_limits<std::uint64_t>::max();
    }
    if (time_scale == 0 || duration == 0 || all_bits) return fail("Media has no finalized duration");
    const double seconds = static_cast<double>(duration) / static_cast<double>(time_scale);
    auto& slot = handler == "vide" ? durations.video_seconds : durations.audio_seconds;
    if (!slot || seconds > *slot) slot = seconds;
  }
  return durations;
}

Result<ScreenMediaDurations> inspect_screen_media(const std::filesystem::path& path) {
  MediaFile file;
  const std::uint64_t length = QL_TRY(file.open(path));
  std::uint64_t offset = 0;
  while (offset < length) {
    std::uint8_t head[16];
    if (!file.read_exact(head, 8, offset)) return fail("Incomplete media file");
    std::uint64_t size = box_be32(head);
    std::uint64_t header = 8;
    if (size == 1) {
      if (!file.read_exact(head + 8, 8, offset + 8)) return fail("Incomplete media file");
      size = box_be64(head + 8);
      header = 16;
    } else if (size == 0) {
      size = length - offset;
    }
    if (size > std::numeric_limits<std::uint64_t>::max() - offset || size < header || offset + size > length)
      return fail("Invalid media file");
    if (std::memcmp(head + 4, "moov", 4) == 0) {
      const std::uint64_t payload_length = size - header;
      if (payload_length > kMovieBoxInspectionLimit) return fail("Media metadata exceeds inspection limit");
      std::vector<std::uint8_t> payload(payload_length);
      if (!file.read_exact(payload.data(), payload.size(), offset + header)) return fail("Incomplete media metadata");
      return read_movie_durations(payload);
    }
    // Positioned reads: the next box header is read where this box ends.
    offset += size;
  }
  return fail("Media is not finalized (missing movie metadata)");
}

}  // namespace ql::screen_recording
