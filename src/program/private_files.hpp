#pragma once
// What the program keeps is the user's alone (core/private_files.hpp): the
// start-up pass over what an earlier run left readable by others.

#include "core/settings_store.hpp"

namespace ql::program {

// Takes group and others' access off everything in the program's data
// folder (the library, its logs, models, the pages' data and the recordings
// kept in the default place) and its cache folder, and, below a recordings
// folder the user chose elsewhere, off the projects' folders and the
// recordings' own folders and everything in them; the user's other files
// there are left as they are. Logs what it changed; never fails.
void make_program_files_private(SettingsStores& stores);

}  // namespace ql::program
