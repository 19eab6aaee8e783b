#pragma once
// What may be read as a recording's media, and reading it as it was
// checked: every road that reads a recording's file opens it here once and
// reads through that open file. Handing a recording's media file to the web
// view: the file is checked and added to the set of local files the web
// view may load before its path reaches the front end, and the one command
// that reads a whole media file into its reply reads it here, bounded.

#include <cstdint>
#include <filesystem>
#include <memory>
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

// A recording's media file, opened once and judged as opened: every road
// that reads a recording's media (playback's bytes, re-transcription, split,
// merge, upload) reads through it, so what is read is the file that was
// checked even when the name is replaced (by a link, by another file)
// after the check. Closed when the last owner lets go; safe to share
// between threads (it is never changed after it is made).
class RecordingMediaFile {
 public:
  RecordingMediaFile(const RecordingMediaFile&) = delete;
  RecordingMediaFile& operator=(const RecordingMediaFile&) = delete;
  ~RecordingMediaFile();

  // Where the open file lies, links resolved: what messages, logs and the
  // player's grant name.
  const std::filesystem::path& where() const { return where_; }
  // A path that reaches this open file and no other, for readers that take
  // a path (the WAV readers, the audio converter, the upload): a link named
  // as the file (so its extension still tells its kind) in a folder of the
  // program's own, to the open descriptor (/proc/<pid>/fd/<n>). Renaming or
  // replacing the recording's file cannot change what it reads. Valid while
  // this object lives.
  const std::filesystem::path& path() const { return read_path_; }
  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }

 private:
  friend Result<std::shared_ptr<const RecordingMediaFile>> open_recording_media_file(
      std::span<const std::filesystem::path>, const std::filesystem::path&);
  friend Result<std::filesystem::path> check_recording_media_file(std::span<const std::filesystem::path>,
                                                                  const std::filesystem::path&);
  friend Result<std::vector<unsigned char>> read_recording_media_file(std::span<const std::filesystem::path>,
                                                                      const std::filesystem::path&, std::uint64_t);
  RecordingMediaFile() = default;
  int fd_ = -1;
  std::filesystem::path where_;
  std::filesystem::path read_folder_;  // holds the link read_path_ names; removed with it
  std::filesystem::path read_path_;
  std::uint64_t size_ = 0;
};
using OpenRecordingMedia = std::shared_ptr<const RecordingMediaFile>;

// The one rule for what may be read as a recording's media, on every road:
// `path` is opened once (following links, so a storage folder that is a
// link, or a link from one recording's folder to another's, still works),
// and then the open file itself is judged: where it really lies (the
// kernel's name for the open descriptor) must have a media file's extension
// and lie inside one of `roots` (recording_media_roots, compared with the
// roots' resolved forms), and it must be a regular file. Otherwise the
// reason, in the words the player shows after its prefix: the path and the
// system's text for a path that cannot be opened (a missing file), "{path}
// is not a recording media file", "{path} is not inside the recordings
// storage", "{path} is not a regular file", or, when the name was replaced
// right after each of three opens, "{path} kept changing while it was
// opened; try again". A FIFO does not hold the open. "Could not prepare
// {path} for reading: ..." when the read path cannot be made. Touches the
// file system; call it from a task or the blocking pool, not the audio
// thread.
Result<OpenRecordingMedia> open_recording_media_file(std::span<const std::filesystem::path> roots,
                                                    const std::filesystem::path& path);

// The same judgement for a caller that hands the path on rather than
// reading it (the player's grant, whose file the web view loads itself; an
// upload's pick, opened again when it is read): where the checked file
// lies, or the same refusal, except that a media name that is not a
// regular file (a folder still being made, a FIFO) is not refused here but
// when it is read.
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
// A recording's media file judged as it is opened
// (open_recording_media_file, whose refusal is the error) and read as
// read_media_file reads, through that one open: nothing is looked up by
// name again. Blocking: run it on the blocking pool.
Result<std::vector<unsigned char>> read_recording_media_file(std::span<const std::filesystem::path> roots,
                                                             const std::filesystem::path& path, std::uint64_t limit);

// `bytes` as JSON text: an array of numbers 0 to 255, "[]" when empty.
std::string byte_array_json(std::span<const unsigned char> bytes);

}  // namespace ql::recordings
