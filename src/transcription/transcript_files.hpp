#pragma once
// A recording's transcript on disk, five files side by side in a folder the
// caller names, and the user's notes for a recording:
//
//   transcript.json  the record as indented JSON (transcript_data.hpp);
//                    the file read back
//   transcript.srt   transcript_to_srt
//   transcript.vtt   transcript_to_vtt
//   transcript.txt   transcript_to_plain_text
//   transcript.md    format_transcript_markdown
//   <application data folder>/recordings/<recording id>/notes.md
//
// Every file is replaced atomically (a temporary file in the same folder,
// flushed, renamed over the old one): a crash or a failed write leaves the
// old file or the new one, never a torn one. Each file has its own lock
// (core/file_lock.hpp): a save holds the lock of the transcript set
// (lock_transcript_files) and, while it writes "transcript.txt", that
// file's lock too, which every other writer of "transcript.txt" takes.
//
// Blocking file work: run it on the blocking pool. Safe for concurrent use
// by multiple threads.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/file_lock.hpp"
#include "transcription/transcript_data.hpp"

namespace ql::transcription {

inline constexpr const char* kTranscriptJsonFile = "transcript.json";
inline constexpr const char* kTranscriptSrtFile = "transcript.srt";
inline constexpr const char* kTranscriptVttFile = "transcript.vtt";
inline constexpr const char* kTranscriptTextFile = "transcript.txt";
inline constexpr const char* kTranscriptMarkdownFile = "transcript.md";
inline constexpr const char* kNotesFile = "notes.md";

// Holds the lock of `folder`'s transcript set until it goes (waits for it).
// Hold it across a read, change and save of the transcript, and call
// write_transcript_files inside.
[[nodiscard]] FileLockGuard lock_transcript_files(const std::filesystem::path& folder);

// Creates the folder (with its parents) and writes the five files in the
// order above, then logs "Saved transcript for recording <id> in multiple
// formats". Stops at the first failure with the system's text ("<message>
// (os error <n>)"); files written before it hold the new transcript, the
// rest keep what they held.
Result<void> save_transcript_files(const std::filesystem::path& folder, const TranscriptData& transcript);
// The same. REQUIRES: the caller holds lock_transcript_files(folder).
Result<void> write_transcript_files(const std::filesystem::path& folder, const TranscriptData& transcript);

// The folder's "transcript.json", read strictly. Errors: the system's text
// (a missing file included), "stream did not contain valid UTF-8", or the
// JSON reader's text naming the field or the position.
Result<TranscriptData> load_transcript_json(const std::filesystem::path& folder);
// Whether the folder has a "transcript.json" (anything under that name).
bool has_transcript_json(const std::filesystem::path& folder);

// The Markdown text: a heading, the recording id, the date (UTC), the
// duration when set, the language, a rule, then per segment its start as
// minutes and seconds ("75:03": minutes are not folded into hours; a
// negative time is 00:00), the speaker part "*<label>:* " and the text.
// The label is the speaker label when set, else the source as it is, none
// for the source "mixed".
std::string format_transcript_markdown(const TranscriptData& transcript);

// <app_data>/recordings/<recording id>/notes.md. The id must be a single
// folder name (no separator, not "." or "..", not empty), or this fails
// with the check's text.
Result<std::filesystem::path> notes_file_path(const std::filesystem::path& app_data, std::string_view recording_id);
// Creates the notes folder and replaces "notes.md" with the notes exactly
// as given, then logs "Saved notes for recording <id>". Errors: the id
// check's, or the system's text; nothing is created for a refused id.
Result<void> save_notes_file(const std::filesystem::path& app_data, std::string_view recording_id,
                             std::string_view notes);

// Reads a text file whole; errors: the system's text ("<message> (os error
// <n>)"; a folder fails as "Is a directory"), or "stream did not contain
// valid UTF-8".
Result<std::string> read_utf8_file(const std::filesystem::path& path);
// Replaces `path` atomically with `text`; error: the system's text. The
// folder must exist. REQUIRES: the caller holds the file's lock.
Result<void> replace_text_file(const std::filesystem::path& path, std::string_view text);
// Creates `folder` with its parents; error: the system's text.
Result<void> create_folder(const std::filesystem::path& folder);

}  // namespace ql::transcription
