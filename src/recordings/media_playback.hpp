#pragma once
// Handing a recording's media file to the web view: the file is checked
// and added to the set of local files the web view may load before its path
// reaches the front end, and the one command that reads a whole media file
// into its reply reads it here, bounded.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace ql::recordings {

// The web view's asset-access scope as the media commands see it: the set
// of local files the front end may load for playback. Files are only ever
// added, for the life of the process. The program wires the window shell's
// scope; tests use a fake that records what was granted. Implementations
// are safe for concurrent use by multiple threads.
class MediaPlaybackScope {
 public:
  virtual ~MediaPlaybackScope() = default;
  // Admits one file (a canonical path) for playback; the error text says why
  // the scope refuses it.
  virtual Result<void> allow_file(const std::filesystem::path& file) = 0;
};

// Where a recording's media file really lies, for every road that reads
// one (playback, re-transcription, split, merge, upload): the canonical
// form of `path` (links resolved) when it has a media file's extension and
// lies inside one of `roots` (the recordings roots, compared in canonical
// form). Otherwise the reason, in the words the player shows after its
// prefix: the path and the system's text for a path that cannot be
// resolved (a missing file), "{path} is not a recording media file", or
// "{path} is not inside the recordings storage". The caller opens the
// returned path, not `path`: it names the checked file itself, through no
// link, so a link in the recording's folder swapped to point elsewhere
// after the check is not followed. Touches the file system.
Result<std::filesystem::path> check_recording_media_file(std::span<const std::filesystem::path> roots,
                                                         const std::filesystem::path& path);

// Checks `path` (check_recording_media_file) and grants it for playback:
// only a path that check admits is granted; a missing file, any other
// path, or a refusal of the scope fails with
// "Failed to allow recording media playback: {}" and the reason. A null
// scope refuses everything. Returns the canonical path as text (bytes that
// are not UTF-8 become U+FFFD). Touches the file system; call it from a
// task, not the audio thread.
Result<std::string> allow_media_playback(MediaPlaybackScope* scope, std::span<const std::filesystem::path> roots,
                                         const std::filesystem::path& path);

// The largest audio file get_recording_audio_bytes sends back: its reply
// spells every byte as a decimal number, several times the file's size, so
// larger files are played through their media path instead.
inline constexpr std::uint64_t kAudioBytesReplyLimit = 100ull * 1024 * 1024;

// The whole content of the regular file at `path`, at most `limit` bytes.
// A file that is not a regular file (a directory, a FIFO, a device), is
// larger than `limit`, or cannot be read fails with a text saying so (the
// system's text for a read error). Blocking: run it on the blocking pool.
Result<std::vector<unsigned char>> read_media_file(const std::filesystem::path& path, std::uint64_t limit);

// `bytes` as JSON text: an array of numbers 0 to 255, "[]" when empty.
std::string byte_array_json(std::span<const unsigned char> bytes);

}  // namespace ql::recordings
