#pragma once
// Reading a finished screen recording's MPEG-4 file before it is trusted:
// the durations of its longest video and sound tracks, from the movie box
// ("moov"), or one short message saying why the file cannot be trusted.
//
// Only top-level box headers and the movie box are read (top-level boxes
// are skipped by seeking), and the file is never changed. Blocking: run on
// a blocking worker thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace ql::screen_recording {

struct ScreenMediaDurations {
  std::optional<double> video_seconds;  // longest "vide" track
  std::optional<double> audio_seconds;  // longest "soun" track
  bool operator==(const ScreenMediaDurations&) const = default;
};
// The completeness check knows the same record by this name.
using ScreenCaptureMediaSummary = ScreenMediaDurations;

// A movie box larger than this is not read.
inline constexpr std::uint64_t kMovieBoxInspectionLimit = 16 * 1024 * 1024;

struct ChildBox {
  std::string type;  // 4 characters
  std::span<const std::uint8_t> payload;
};

// The boxes inside `payload`, in order. Errors: "Incomplete media metadata"
// (a header cut short), "Invalid media metadata" (a size inconsistent with
// the container).
Result<std::vector<ChildBox>> split_child_boxes(std::span<const std::uint8_t> payload);

// The track durations of a movie box's payload (see the messages in the
// .cpp's table).
Result<ScreenMediaDurations> read_movie_durations(std::span<const std::uint8_t> moov_payload);

// The durations of the MPEG-4 file at `path`; the system's error text when it
// cannot be opened, measured or a seek fails.
Result<ScreenMediaDurations> inspect_screen_media(const std::filesystem::path& path);

}  // namespace ql::screen_recording
