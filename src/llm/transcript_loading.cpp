// Picks one transcript text out of a recording's files and its database row. The load first
// settles the folder, then reads at most one file there through run_blocking, and last asks the
// database for the column. A file error ends the load before the column is read, whereas a failing
// row read only leaves the column empty. Both texts are trimmed before their lengths are compared.
#define QL_LOG_TARGET "quillory_recorder_lib::llm"
#include "llm/transcript_loading.hpp"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "core/logger.hpp"
#include "core/paths.hpp"
#include "db/database.hpp"
#include "db/recording_media_rows.hpp"
#include "db/recording_queries.hpp"
#include "json/text.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_dir_lookup.hpp"

namespace ql::llm {

namespace fs = std::filesystem;

namespace {

// A cue number: decimal digits (after at most one "+") of at most 2^32 - 1.
bool is_cue_number(std::string_view line) {
  if (line.starts_with('+')) line.remove_prefix(1);
  if (line.empty()) return false;
  for (char c : line)
    if (c < '0' || c > '9') return false;
  // The parse is there for the range: 4294967295 still counts as a cue number, while 4294967296
  // makes from_chars report an error and stays caption text.
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
  return ec == std::errc() && end == line.data() + line.size();
}

// The folder the transcript files are looked for in; none for an id that
// cannot be one folder name when the row's own folder is unknown.
Task<std::optional<fs::path>> transcript_folder(platform::AppHandle& app, const std::string& recording_id) {
  if (auto database = app.state.try_get<db::Database>()) {
    auto dir = co_await recordings::recording_dir_for_id(db::recording_folder_loader(database), recording_id);
    if (dir) co_return *dir;
  }
  // From here the id itself becomes a path component, so it must pass as a folder name first; a
  // folder found through the row skips this check.
  if (!recordings::check_folder_name(recording_id, "recording id")) co_return std::nullopt;
  // The data folder itself, or the current folder when it has none.
  const fs::path base = app_data_dir().value_or(fs::path("."));
  co_return base / "recordings" / recording_id;
}

// The file text: none when neither file exists.
Result<std::optional<std::string>> read_transcript_file(const std::optional<fs::path>& folder) {
  if (!folder) return std::optional<std::string>();
  // Order decides: the first file that exists is the only one read, even when its text turns out
  // blank.
  for (const char* name : {kSubtitleTranscriptFile, kPlainTranscriptFile}) {
    const fs::path file = *folder / name;
    std::error_code ec;
    // With `ec` given, a failing lookup does not throw; it counts as a missing file and the next
    // name is tried.
    if (!fs::exists(file, ec)) continue;
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail(fmt::format("Failed to read transcript: cannot open {}", recordings::path_text(file)));
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return fail(fmt::format("Failed to read transcript: cannot read {}", recordings::path_text(file)));
    if (!json::is_valid_utf8(bytes)) return fail("Failed to read transcript: stream did not contain valid UTF-8");
    if (name == std::string_view(kSubtitleTranscriptFile)) return std::optional<std::string>(srt_to_text(bytes));
    return std::optional<std::string>(std::move(bytes));
  }
  return std::optional<std::string>();
}

std::optional<std::string> non_blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = json::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

std::string srt_to_text(std::string_view content) {
  std::string out;
  std::size_t at = 0;
  // `<=` allows a last pass at the very end, so empty content or a final line feed yields one
  // empty line, which is dropped before the break.
  while (at <= content.size()) {
    auto end = content.find('\n', at);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = json::trim_white_space(line);
    // "1", "00:00:01,000 --> 00:00:02,000", "Hello", "there" on four lines come out as "Hello
    // there".
    if (!line.empty() && !is_cue_number(line) && line.find("-->") == std::string_view::npos) {
      if (!out.empty()) out += ' ';
      out += line;
    }
    if (end == content.size()) break;
    at = end + 1;
  }
  return out;
}

Task<Result<std::string>> load_transcript_for_llm(platform::AppHandle app, std::string recording_id) {
  const auto folder = co_await transcript_folder(app, recording_id);
  auto file_text = co_await run_blocking(app.runtime, [folder] { return read_transcript_file(folder); });
  if (!file_text) co_return std::unexpected(file_text.error());

  std::optional<std::string> column;
  if (auto database = app.state.try_get<db::Database>()) {
    // Two layers: an error means the read failed, an empty value means there is no such row.
    auto row = co_await db::get_recording(*database, recording_id);
    if (!row)
      QL_WARN("[LLM]", "Failed to read DB transcript for recording {}: {}", recording_id, row.error().message);
    else if (*row)
      column = (*row)->transcript;
  }

  auto from_file = non_blank(*file_text);
  auto from_column = non_blank(column);
  // Sizes are in bytes, and a tie goes to the file: the column needs 121 bytes to beat a file text
  // of 120.
  if (from_file && from_column) co_return from_column->size() > from_file->size() ? *from_column : *from_file;
  if (from_file) co_return *from_file;
  if (from_column) co_return *from_column;
  co_return fail(fmt::format("No transcript found for recording {}", recording_id));
}

}  // namespace ql::llm
