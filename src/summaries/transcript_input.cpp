// Picks the transcript text for a language-model prompt from two places, a file in the recording's
// folder and the database row. The file is read on the blocking pool, SubRip captions are reduced
// to running text, and both candidates are trimmed, with blank ones discarded, before their
// lengths are compared.
#define QL_LOG_TARGET "quillory_recorder_lib::summaries::llm"
#include "summaries/transcript_input.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <optional>

#include "core/logger.hpp"
#include "core/text.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "summaries/recording_folder.hpp"
#include "summaries/text_files.hpp"

namespace ql::summaries {

namespace fs = std::filesystem;

namespace {

// Digits only, after at most one "+", with a value that fits 32 bits.
bool is_cue_number(std::string_view line) {
  // std::from_chars accepts no leading plus, so it is removed here; a line of "+" alone is then
  // empty and counts as text.
  if (!line.empty() && line.front() == '+') line.remove_prefix(1);
  if (line.empty()) return false;
  for (char c : line)
    if (c < '0' || c > '9') return false;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
  // A value that overflows fails here: "4294967295" is a cue number, but "4294967296" stays in the
  // transcript.
  return ec == std::errc() && end == line.data() + line.size();
}

std::optional<std::string> nonblank_trimmed(std::string_view text) {
  const auto trimmed = text::trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The file text of the folder, none when neither file exists.
Result<std::optional<std::string>> read_transcript_file(const fs::path& folder) {
  auto srt = read_text_file_if_present(folder / kTranscriptSrtFile);
  if (!srt) return fail(fmt::format("Failed to read transcript: {}", srt.error().message));
  // An existing SRT file settles the matter even when it converts to an empty string; the plain
  // text file is then not read.
  if (*srt) return std::optional<std::string>(srt_to_text(**srt));
  auto txt = read_text_file_if_present(folder / kTranscriptTextFile);
  if (!txt) return fail(fmt::format("Failed to read transcript: {}", txt.error().message));
  return std::move(*txt);
}

}  // namespace

std::string srt_to_text(std::string_view content) {
  std::string out;
  std::size_t at = 0;
  while (at <= content.size()) {
    const auto lf = content.find('\n', at);
    std::string_view line = content.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
    // One past the size ends the loop. Content that ends in a line feed gives one more, empty
    // line, which is skipped below.
    at = lf == std::string_view::npos ? content.size() + 1 : lf + 1;
    // Trimming takes the carriage return of a CRLF line end with it.
    line = text::trim_white_space(line);
    // The lines "1", "00:00:01,000 --> 00:00:02,000", "Hello", "world" become "Hello world". A
    // spoken caption line that is just "42" is dropped as well.
    if (line.empty() || is_cue_number(line) || line.find("-->") != std::string_view::npos) continue;
    if (!out.empty()) out += ' ';
    out += line;
  }
  return out;
}

Task<Result<std::string>> load_transcript_for_llm(const SummariesServices& services, std::string recording_id) {
  std::optional<std::string> file_text;
  // No folder (an id that is no plain name, no data folder): no file text.
  if (auto folder = co_await recording_dir_or_fallback(services, recording_id)) {
    auto read = co_await run_blocking(services.runtime, [folder = *folder] { return read_transcript_file(folder); });
    // An unreadable file ends the call here, before the database is asked.
    if (!read) co_return std::unexpected(read.error());
    if (*read) file_text = nonblank_trimmed(**read);
  }

  std::optional<std::string> db_text;
  if (auto database = services.database->get()) {
    auto row = co_await db::get_recording(*database, recording_id);
    if (!row)
      QL_WARN("[LLM]", "Failed to read DB transcript for recording {}: {}", recording_id, row.error().message);
    else if (*row && (*row)->transcript)
      db_text = nonblank_trimmed(*(*row)->transcript);
  }

  if (file_text && db_text) co_return db_text->size() > file_text->size() ? std::move(*db_text) : std::move(*file_text);
  if (file_text) co_return std::move(*file_text);
  if (db_text) co_return std::move(*db_text);
  co_return fail(fmt::format("No transcript found for recording {}", recording_id));
}

}  // namespace ql::summaries
