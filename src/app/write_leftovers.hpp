#pragma once
// What a process killed in the middle of an atomic write leaves behind: the
// temporary file beside the file it was replacing (settings, chat histories,
// summaries, transcripts, the token file). Nothing else would ever remove
// them, so a normal start sweeps them away in the background.

#include <filesystem>
#include <span>
#include <string_view>

#include "core/runtime.hpp"
#include "core/settings_store.hpp"

namespace ql::app {

// How deep below a swept folder the sweep looks: a recording's folder in a
// project's folder is two down, its files three.
inline constexpr int kWriteLeftoverSweepDepth = 3;

// Whether `name` is a temporary file of an interrupted write: an atomic
// write's (is_atomic_write_temporary_name) or the token file's
// (".auth_tokens." and six letters or digits).
bool is_write_leftover_name(std::string_view name);

// Removes the interrupted writes' temporary files last changed before
// `before` in each of `folders` and up to kWriteLeftoverSweepDepth folders
// below (links are not followed). Gives how many went; never fails.
std::size_t remove_write_leftovers(std::span<const std::filesystem::path> folders,
                                   std::filesystem::file_time_type before);

// The same, on `runtime`'s blocking pool, over the application data folder
// and every recordings root the program knows (from `settings`), for files
// older than `started` (with a margin: a write of this run that began just
// after it may carry a slightly earlier time). Logs how many went.
Task<void> remove_write_leftovers_at_start(Runtime& runtime, SettingsStores& settings,
                                           std::filesystem::file_time_type started);

}  // namespace ql::app
