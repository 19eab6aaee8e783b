#pragma once
// What killed audio conversions leave behind: the converter's hidden
// temporary files in the recordings' folders, which no later run would
// remove. A normal start sweeps them away in the background.

#include <filesystem>

#include "core/runtime.hpp"
#include "core/settings_store.hpp"

namespace ql::app {

// Removes, on `runtime`'s blocking pool, the converter's temporary files
// written before `started` below the recordings root in effect (kept in
// `settings`) and the default one (a conversion of this run writes its own
// later). Logs how many went; never fails.
Task<void> remove_conversion_leftovers(Runtime& runtime, SettingsStores& settings,
                                       std::filesystem::file_time_type started);

}  // namespace ql::app
