// Turns one transcript into five files and the user's notes into a sixth, and reads the JSON file
// back. The small helpers at the end of the chain (read_utf8_file, replace_text_file,
// create_folder) translate system error numbers into text, and the transcript and notes functions
// pass such errors up through QL_TRY. save_transcript_files takes the lock of the set and then
// calls write_transcript_files, which expects that lock to be held already. The Markdown text is
// built here, while the other formats come from their own converters.
#define QL_LOG_TARGET "quillory_recorder_lib::transcription::storage"
#include "transcription/transcript_files.hpp"

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "db/text.hpp"
#include "recordings/path_safety.hpp"

namespace ql::transcription {

namespace fs = std::filesystem;

namespace {

// "mm:ss" of a time in seconds: whole minutes (not folded into hours) and
// the whole seconds left; a negative time (or not a number) is 00:00.
std::uint64_t markdown_whole(double value) {
  // Written as a negated comparison because every comparison with NaN is false, so NaN leaves here
  // as 0 along with zero and negative values.
  if (!(value > 0.0)) return 0;
  // As a double this bound is 2^64, and converting a value that large to uint64_t would be
  // undefined behaviour, so the result stays at the largest integer instead.
  if (value >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(value);
}

// For 4503.7 seconds the minutes are 4503.7 / 60 = 75.06, cut to 75, and the rest is 3.7, cut to
// 3, which gives "75:03". The width of 2 is a minimum, so 100 minutes or more simply take more
// digits.
std::string markdown_minutes_seconds(double seconds) {
  if (!(seconds > 0.0)) return "00:00";
  // The remainder of infinity is NaN, so an infinite time gets 0 seconds beside the capped
  // minutes.
  const double rest = std::isfinite(seconds) ? std::fmod(seconds, 60.0) : 0.0;
  return fmt::format("{:02}:{:02}", markdown_whole(seconds / 60.0), markdown_whole(rest));
}

std::string markdown_date(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  // floor rounds towards the past, also before 1970, so the time of day is never negative: one
  // second before the epoch becomes day -1 and 23:59:59, not day 0 and -1 second.
  const auto secs = floor<seconds>(at);
  const auto day = floor<days>(secs);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{secs - day};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

}  // namespace

// The lock of "transcript.json" stands for the whole set. The caller owns the returned guard, and
// the lock is released when that guard is destroyed.
FileLockGuard lock_transcript_files(const fs::path& folder) {
  return FileLockGuard(file_lock(folder / kTranscriptJsonFile));
}

Result<std::string> read_utf8_file(const fs::path& path) {
  auto read = read_file_raw(path);
  if (!read) return fail(os_error_text(read.error()));
  if (!ql::text::is_valid_utf8(*read)) return fail("stream did not contain valid UTF-8");
  return std::move(*read);
}

Result<void> replace_text_file(const fs::path& path, std::string_view text) {
  auto written = write_file_atomically_raw(path, text);
  if (!written) return fail(os_error_text(written.error().error_number));
  return {};
}

Result<void> create_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec.value()));
  return {};
}

Result<void> write_transcript_files(const fs::path& folder, const TranscriptData& transcript) {
  QL_TRY(create_folder(folder));
  // The JSON goes first because it is the file that is read back: if a later format fails, loading
  // already gives the new transcript.
  QL_TRY(replace_text_file(folder / kTranscriptJsonFile, transcript_to_pretty_json(transcript)));
  QL_TRY(replace_text_file(folder / kTranscriptSrtFile, transcript_to_srt(transcript)));
  QL_TRY(replace_text_file(folder / kTranscriptVttFile, transcript_to_vtt(transcript)));
  {
    // Taken inside the set's lock, so code that needs both locks must take them in this order or
    // two savers could wait for each other. The block ends the lock before the Markdown is
    // written.
    FileLockGuard text_lock(file_lock(folder / kTranscriptTextFile));
    QL_TRY(replace_text_file(folder / kTranscriptTextFile, transcript_to_plain_text(transcript)));
  }
  QL_TRY(replace_text_file(folder / kTranscriptMarkdownFile, format_transcript_markdown(transcript)));
  QL_INFO("", "Saved transcript for recording {} in multiple formats", transcript.recording_id);
  return {};
}

Result<void> save_transcript_files(const fs::path& folder, const TranscriptData& transcript) {
  // The guard needs a name: an unnamed temporary would release the lock before the files are
  // written.
  auto lock = lock_transcript_files(folder);
  return write_transcript_files(folder, transcript);
}

Result<TranscriptData> load_transcript_json(const fs::path& folder) {
  // No lock is taken here. A caller that means to change and save what it loads has to hold
  // lock_transcript_files around both steps.
  const auto text = QL_TRY(read_utf8_file(folder / kTranscriptJsonFile));
  return transcript_from_json(text);
}

bool has_transcript_json(const fs::path& folder) { return recordings::metadata_readable(folder / kTranscriptJsonFile); }

std::string format_transcript_markdown(const TranscriptData& transcript) {
  std::string out = "# Recording Transcript\n\n";
  out += fmt::format("**Recording ID:** {}\n", transcript.recording_id);
  out += fmt::format("**Date:** {}\n", markdown_date(transcript.created_at));
  if (transcript.duration) out += fmt::format("**Duration:** {}\n", markdown_minutes_seconds(*transcript.duration));
  out += fmt::format("**Language:** {}\n\n", transcript.language);
  out += "---\n\n";
  for (const auto& segment : transcript.segments) {
    out += fmt::format("**[{}]** ", markdown_minutes_seconds(segment.start_time));
    // The source as it is: the display line's upper-casing is not applied.
    if (segment.speaker_label) {
      out += fmt::format("*{}:* ", *segment.speaker_label);
    } else if (segment.source != kMixedSource) {
      out += fmt::format("*{}:* ", segment.source);
    }
    out += segment.text;
    out += "\n\n";
  }
  return out;
}

Result<fs::path> notes_file_path(const fs::path& app_data, std::string_view recording_id) {
  // Checked before the path is joined, because ".." would climb out of "recordings" and an
  // absolute right-hand path would replace everything to its left.
  QL_TRY(recordings::check_folder_name(recording_id, "recording id"));
  return app_data / "recordings" / fs::path(std::string(recording_id)) / kNotesFile;
}

Result<void> save_notes_file(const fs::path& app_data, std::string_view recording_id, std::string_view notes) {
  // The path comes first so that a refused id returns before create_folder has touched the disk.
  const auto path = QL_TRY(notes_file_path(app_data, recording_id));
  QL_TRY(create_folder(path.parent_path()));
  {
    FileLockGuard lock(file_lock(path));
    QL_TRY(replace_text_file(path, notes));
  }
  QL_INFO("", "Saved notes for recording {}", recording_id);
  return {};
}

}  // namespace ql::transcription
