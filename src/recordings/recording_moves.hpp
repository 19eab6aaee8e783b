#pragma once
// Moves of recordings' folders that survive the program being killed.
//
// Moving a recording is two steps that no file system makes one: its
// folder moves, then its row names the new place. Before the first folder
// of an operation moves, the operation writes a journal of everything it
// will move (and the storage preferences it will save once all moved); it
// removes the journal when it has ended, done or undone. A journal found at
// the next start belongs to an operation that was killed: its moves are
// settled (each recording's files end whole on one side, never both) and
// finished, the rows follow the files, and the preferences are saved when
// every move is done.
//
// A folder copied across file systems is copied beside its target under a
// staging name and renamed into place only once the copy is verified, so a
// target folder is always whole; the source goes after that.
//
// Blocking file work; no lock and no state between calls.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "recordings/storage_preferences.hpp"

namespace ql::recordings {

// The folder of the journals in the application data folder, one file per
// operation.
inline constexpr std::string_view kRecordingMovesJournalDir = "recording_moves";

// One recording folder move of an operation.
struct JournaledMove {
  std::string id;
  std::filesystem::path source;
  std::filesystem::path target;
  std::optional<std::string> source_folder_id;  // the row's folder before the move
  std::optional<std::string> target_folder_id;  // and after it
  bool operator==(const JournaledMove&) const = default;
};

struct RecordingMovesJournal {
  std::vector<JournaledMove> moves;
  // Saved once every move is done, when the operation changes them (a
  // folder's new location).
  std::optional<StoragePreferences> preferences;
  bool operator==(const RecordingMovesJournal&) const = default;
};

// Writes the journal of a new operation atomically and gives its file.
Result<std::filesystem::path> write_recording_moves_journal(const RecordingMovesJournal& journal);
// The journals left in the journal folder, oldest first; a file that
// cannot be read as one is skipped with a log line (and left in place). The
// temporary file of a journal that a killed process was still writing is
// removed: its operation never began.
std::vector<std::pair<std::filesystem::path, RecordingMovesJournal>> read_recording_moves_journals();
// Removes a journal file; a failure is logged.
void remove_recording_moves_journal(const std::filesystem::path& file);

// Where a cross-file-system copy of `target` is made before it is renamed
// into place: "<target>.moving" beside it.
std::filesystem::path staging_dir_for(const std::filesystem::path& target);

// Which side of a move holds the recording's files.
enum class MoveSide : std::uint8_t { source, target };

// Settles a move of the recording `id` from `source` to `target` that
// stopped midway (killed, or failed): a staging copy left beside the
// target is removed; when both folders exist and the target is the
// recording's own folder holding every file of the source (same sizes),
// the source's remains go and the target stands; a target alone stands,
// a source alone stands. Fails, touching nothing more, when both exist
// otherwise (another folder at the target) or neither does. Removals are
// confined to `roots`.
Result<MoveSide> settle_recording_dir_move(const std::filesystem::path& source, const std::filesystem::path& target,
                                           std::string_view id, std::span<const std::filesystem::path> roots);

}  // namespace ql::recordings
