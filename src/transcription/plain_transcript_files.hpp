#pragma once
// The plain-text transcript files of a recording's folder, beside the
// structured transcript (transcript_files.hpp):
//
//   transcript.canonical.txt  the hosted meeting transcript's snapshot
//   transcript.txt            the plain transcript (also the structured
//                             transcript's plain-text rendering, and the
//                             live lines' safety net)
//   transcript.srt            the structured transcript's SubRip rendering
//
// Writers take each file's lock (core/file_lock.hpp) and replace a file
// atomically; appends are whole under the same lock, so an append never
// lands in a file that a save is replacing. Reads need no lock.
//
// Blocking file work; safe for concurrent use by multiple threads. Error
// texts carry the system's text as "<message> (os error <n>)".

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "db/conversions.hpp"

namespace ql::transcription {

inline constexpr const char* kCanonicalTranscriptFile = "transcript.canonical.txt";

// The best plain transcript in `folder`: "transcript.canonical.txt" when it
// holds more than white space (as read, untrimmed); else "transcript.txt"
// whatever it holds (even empty); else "transcript.srt" as it is; else the
// empty text. A file counts as present when its metadata can be read (a
// folder of that name too), and a present file that cannot be read ends
// the search: "Failed to read transcript file: <reason>".
Result<std::string> read_recording_transcript_file(const std::filesystem::path& folder);

// Creates the folder and replaces "transcript.txt" with `text`. Errors:
// "Failed to create recording directory: <reason>", "Failed to write
// transcript file: <reason>".
Result<void> save_recording_transcript_text(const std::filesystem::path& folder, std::string_view text);
// Creates the folder and appends `chunk` to "transcript.txt" (created when
// missing, never truncated). Errors: "Failed to create recording
// directory: <reason>", "Failed to open transcript file for append:
// <reason>", "Failed to append transcript file: <reason>" (the bytes
// written before the failure stay).
Result<void> append_recording_transcript_text(const std::filesystem::path& folder, std::string_view chunk);
// Appends `bytes` to the file at `path` under its lock (created when
// missing); errors carry the system's text. The live transcript's lines go
// through here.
Result<void> append_to_text_file(const std::filesystem::path& path, std::string_view bytes);

// The lines of live segments (db::live_transcript_lines), each followed by
// a line feed; empty when no segment has text.
std::string live_sidecar_content(const std::vector<db::LiveTranscriptSegment>& segments);

// Lines (split at line feeds; a carriage return before one belongs to the
// break; a final line feed starts no line) that hold a character after
// trimming white space.
std::size_t count_nonblank_lines(std::string_view text);

// What a flush of live lines did.
struct SidecarFlush {
  enum class Outcome {
    written,  // `content` was written
    covered,  // the file already covers the lines: nothing written
    empty,    // no segment has text: nothing written
  };
  Outcome outcome = Outcome::empty;
  std::string content;
};

// The live lines' safety net: writes the segments' lines as
// "transcript.txt" unless that file already holds more than white space
// (covered). A present file that cannot be read fails with "Failed to read
// transcript.txt: <reason>" and is left as it is. Other errors: "Failed to
// create recording dir: <reason>", "Failed to write transcript.txt:
// <reason>".
Result<SidecarFlush> flush_live_sidecar(const std::filesystem::path& folder,
                                        const std::vector<db::LiveTranscriptSegment>& segments);
// The hosted transcript's snapshot: writes the segments' lines as
// "transcript.canonical.txt" only when they are more lines than the file
// has non-blank lines (otherwise covered, also when there is no line). A
// present file that cannot be read fails with "Failed to read canonical
// transcript sidecar: <reason>". Other errors: "Failed to create recording
// dir: <reason>", "Failed to write canonical transcript sidecar: <reason>".
Result<SidecarFlush> flush_canonical_sidecar(const std::filesystem::path& folder,
                                             const std::vector<db::LiveTranscriptSegment>& segments);

// The canonical live transcript follower's write: replaces
// "transcript.canonical.txt" with `content` whatever it held, under the
// lock flush_canonical_sidecar takes, so the two never interleave. Errors:
// "Failed to create recording dir: <reason>", "Failed to write canonical
// transcript sidecar: <reason>".
Result<void> replace_canonical_sidecar(const std::filesystem::path& folder, std::string_view content);

}  // namespace ql::transcription
