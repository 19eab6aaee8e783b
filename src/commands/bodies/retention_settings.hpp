#pragma once
// Bodies of the audio retention settings: whether a stopped recording keeps
// its audio (keep_audio_files), whether old recordings are cleaned up
// automatically (auto_delete_enabled), after how many days
// (auto_delete_days) and whether only their audio goes
// (auto_delete_audio_only). Each setting is a cell of AppState, which the
// getters report and the stop flow reads, and a key of "settings.json",
// which the automatic deletion reads at each run and start-up loads. A
// setter changes the cell, then the key, under the AppState mutex; it does
// not compare with the current value.

#include <cstdint>

#include "commands/command.hpp"
#include "core/runtime.hpp"

namespace ql::commands::bodies {

// "enabled" for the boolean setters, "days" for set_auto_delete_days (any
// unsigned 64-bit count, 0 included). Errors: the setting
// store's opening ("Failed to get settings store: {}") or saving text; the
// cell keeps the new value then.
Task<Result<void>> set_keep_audio_files(Call& call);
Task<Result<void>> set_auto_delete_enabled(Call& call);
Task<Result<void>> set_auto_delete_days(Call& call);
Task<Result<void>> set_auto_delete_audio_only(Call& call);

// The cells' values; no log line, no file read.
Task<Result<bool>> get_keep_audio_files(Call& call);
Task<Result<bool>> get_auto_delete_enabled(Call& call);
Task<Result<std::uint64_t>> get_auto_delete_days(Call& call);
Task<Result<bool>> get_auto_delete_audio_only(Call& call);

}  // namespace ql::commands::bodies
