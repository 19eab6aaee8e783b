#pragma once
// A recording's transcript as one plain text for a prompt. It can live in a
// subtitle file and a plain-text file in the recording's folder and in the
// row's `transcript` column: the text of one file (the subtitle file when
// it exists) and the column are compared, and the longer one wins, trimmed.
// Nothing is written or locked; any number of callers may load at once.

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "platform/app_handle.hpp"

namespace ql::llm {

inline constexpr const char* kSubtitleTranscriptFile = "transcript.srt";
inline constexpr const char* kPlainTranscriptFile = "transcript.txt";

// The trimmed transcript of the recording, never empty. Errors: "Failed to
// read transcript: <cause>" when an existing file cannot be read as UTF-8
// text (even when the column holds a transcript), "No transcript found for
// recording <id>" when no source has a non-blank text. A failing database
// read is logged and leaves the file text to decide.
Task<Result<std::string>> load_transcript_for_llm(platform::AppHandle app, std::string recording_id);

// The caption text of SubRip subtitles: cue numbers, timing lines and blank
// lines dropped, the other lines trimmed and joined by single spaces.
std::string srt_to_text(std::string_view content);

}  // namespace ql::llm
