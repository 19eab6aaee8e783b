// Stores the planned folder moves of an operation as a JSON file, reads such files back, and
// settles a single move that stopped midway. The journal only states what was intended;
// settle_recording_dir_move decides from the directories actually on disk which side holds the
// files. Writer and reader share the JSON key names and the file name pattern, so they have to
// change together. The only state kept in the process is its start time and a counter for file
// names.
#define QL_LOG_TARGET "quillory_recorder_lib::recordings::storage_paths"
#include "recordings/recording_moves.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "core/nlohmann.hpp"
#include "core/paths.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_folders.hpp"

namespace ql::recordings {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Only builds the path. The writer creates the folder and passes an error on, while the reader
// takes an error to mean that there are no journals.
Result<fs::path> journal_dir() {
  auto data = app_data_dir();
  if (!data) return fail(fmt::format("Failed to get app data dir: {}", kNoDataFolderReason));
  return *data / kRecordingMovesJournalDir;
}

// An absent text is stored as null, and text_or_none turns null, or any other value that is not a
// string, back into absent.
json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }
std::optional<std::string> text_or_none(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

// Links are not followed, so a symbolic link to a folder does not count as a recording's folder on
// either side of a move.
bool is_directory_entry(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec)) && !ec;
}

// Every file of `source` is in `target` at the same place with the same
// size (a source whose removal stopped midway holds a part of them).
bool holds_all_of(const fs::path& target, const fs::path& source) {
  std::error_code ec;
  fs::recursive_directory_iterator it(source, ec);
  if (ec) return false;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return false;
    std::error_code entry_ec;
    const auto status = it->symlink_status(entry_ec);
    if (entry_ec) return false;
    // For source /a/r, the entry /a/r/x/y.wav is looked up as x/y.wav below the target.
    const fs::path copy = target / it->path().lexically_relative(source);
    if (fs::is_directory(status)) {
      // Only the folder's presence is checked here; the recursive walk visits its contents as
      // entries of their own.
      if (!is_directory_entry(copy)) return false;
      continue;
    }
    const auto want = fs::file_size(it->path(), entry_ec);
    if (entry_ec) continue;  // nothing readable to compare (a dangling link)
    const auto got = fs::file_size(copy, entry_ec);
    if (entry_ec || got != want) return false;
  }
  return !ec;
}

// When this process started (static initialisation): a journal's temporary
// file older than that was left by a killed process.
const fs::file_time_type moves_process_started = fs::file_time_type::clock::now();

// Zero padding makes the order of names the order of time: 42 ns with counter 3 gives
// "00000000000000000042-0003.json". The counter separates journals that get the same clock
// reading, and the remainder keeps it at four digits.
std::string journal_name() {
  static std::atomic<std::uint32_t> sequence{0};
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return fmt::format("{:020}-{:04}.json", ns, sequence.fetch_add(1) % 10000);
}

}  // namespace

Result<fs::path> write_recording_moves_journal(const RecordingMovesJournal& journal) {
  const fs::path dir = QL_TRY(journal_dir());
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(fmt::format("Failed to create {}: {}", path_text(dir), ec.message()));
  json moves = json::array();
  for (const auto& m : journal.moves) {
    moves.push_back(json{{"id", m.id},
                         {"source", path_text(m.source)},
                         {"target", path_text(m.target)},
                         {"sourceFolderId", optional_text(m.source_folder_id)},
                         {"targetFolderId", optional_text(m.target_folder_id)}});
  }
  json out{{"moves", std::move(moves)}, {"preferences", nullptr}};
  // The serialised preferences are parsed again so that they nest as JSON and not as one quoted
  // string, which is the form the reader passes to parse_storage_preferences_arg.
  if (journal.preferences) out["preferences"] = json::parse(serialize_storage_preferences(*journal.preferences));
  const fs::path file = dir / journal_name();
  QL_TRY(write_file_atomically(file, out.dump()));
  return file;
}

std::vector<std::pair<fs::path, RecordingMovesJournal>> read_recording_moves_journals() {
  std::vector<std::pair<fs::path, RecordingMovesJournal>> out;
  auto dir = journal_dir();
  if (!dir) return out;
  std::vector<fs::path> files;
  std::error_code ec;
  // A journal folder that does not exist sets the error code, so the loop never starts and the
  // result is empty.
  for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".json") {
      files.push_back(it->path());
      continue;
    }
    // A journal whose atomic write a killed process never finished: its
    // operation had not begun (nothing moves before its journal is in
    // place), so the half-written file only goes.
    if (it->path().filename().string().find(".json.tmp-") == std::string::npos) continue;
    std::error_code entry_ec;
    const auto written = fs::last_write_time(it->path(), entry_ec);
    // A temporary file no older than this process may belong to a write still under way, and
    // removing it would break that write.
    if (entry_ec || written >= moves_process_started) continue;
    if (fs::remove(it->path(), entry_ec); !entry_ec)
      QL_INFO("[storage]", "Removed the unfinished recording move journal {}", quoted_path(it->path()));
  }
  // Directory listings come in no particular order; sorting by name puts the oldest journal first
  // because of the padded time in journal_name.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    auto text = read_file(file);
    // With exceptions switched off, bad JSON gives a discarded value, and an unreadable file gives
    // null. Neither is an object, so both end in the warning below.
    const json value = text ? json::parse(*text, nullptr, false) : json();
    RecordingMovesJournal journal;
    bool readable = value.is_object() && value.contains("moves") && value["moves"].is_array();
    if (readable) {
      for (const auto& m : value["moves"]) {
        // A missing key yields null from value() and fails the string test, so the get calls below
        // cannot throw on a wrong type. One bad move rejects the whole journal.
        if (!m.is_object() || !m.value("id", json()).is_string() || !m.value("source", json()).is_string() ||
            !m.value("target", json()).is_string()) {
          readable = false;
          break;
        }
        journal.moves.push_back({m["id"].get<std::string>(), fs::path(m["source"].get<std::string>()),
                                 fs::path(m["target"].get<std::string>()), text_or_none(m.value("sourceFolderId", json())),
                                 text_or_none(m.value("targetFolderId", json()))});
      }
    }
    if (readable && value.contains("preferences") && !value["preferences"].is_null()) {
      auto preferences = parse_storage_preferences_arg(value["preferences"]);
      if (preferences) {
        journal.preferences = std::move(*preferences);
      } else {
        // Preferences that are present but unusable discard the moves already read too, so the
        // moves are never returned without the preferences written with them.
        readable = false;
      }
    }
    if (!readable) {
      QL_WARN("[storage]", "Cannot read the recording move journal {}", quoted_path(file));
      continue;
    }
    out.emplace_back(file, std::move(journal));
  }
  return out;
}

void remove_recording_moves_journal(const fs::path& file) {
  std::error_code ec;
  // Removing a file that is already gone is not an error, so a repeated call is harmless and logs
  // nothing.
  fs::remove(file, ec);
  if (ec) QL_WARN("[storage]", "Cannot remove the recording move journal {}: {}", quoted_path(file), ec.message());
}

fs::path staging_dir_for(const fs::path& target) {
  fs::path plain = target;
  // Without this step a target "/rec/a/" would give "/rec/a/.moving", inside the target; with it
  // the result is "/rec/a.moving" beside it.
  if (plain.filename().empty()) plain = plain.parent_path();
  return plain.parent_path() / (plain.filename().string() + ".moving");
}

Result<MoveSide> settle_recording_dir_move(const fs::path& source, const fs::path& target, std::string_view id,
                                           std::span<const fs::path> roots) {
  // The staging copy goes first, whatever the two sides hold, and nothing else is touched if that
  // fails.
  if (const fs::path staging = staging_dir_for(target); metadata_readable(staging)) {
    if (auto removed = remove_tree_under_roots(staging, roots); !removed)
      return fail(fmt::format("Failed to remove the unfinished copy {}: {}", quoted_path(staging),
                              removed.error().message));
  }
  const bool at_source = is_directory_entry(source);
  const bool at_target = is_directory_entry(target);
  if (at_source && at_target) {
    // Both tests must pass before the source is deleted: the target has to be this recording's own
    // folder and has to hold every file still in the source. If either fails, both folders stay as
    // they are.
    if (!is_own_recording_folder(target, id, roots) || !holds_all_of(target, source))
      return fail(fmt::format("A recording already exists at {}", path_text(target)));
    // If this removal stops partway, the move can be settled again later, since holds_all_of
    // accepts a source that has only part of its files left.
    if (auto removed = remove_tree_under_roots(source, roots); !removed)
      return fail(fmt::format("Failed to remove old recording directory: {}", removed.error().message));
    return MoveSide::target;
  }
  if (at_target) return MoveSide::target;
  if (at_source) return MoveSide::source;
  return fail(fmt::format("The files of recording {} are neither in {} nor in {}", id, path_text(source),
                          path_text(target)));
}

}  // namespace ql::recordings
