#pragma once
// The commands that ask the user for a file through the desktop's file
// chooser (the managed platform::Dialogs: GTK's chooser, which goes through
// the desktop portal where one runs).

#include <optional>
#include <string>

#include "commands/command.hpp"

namespace ql::commands::bodies {

// The Whisper model file the user chose (a ".bin" file), or null when they
// cancelled. Fails, saying the path can be typed instead, where the program
// has no file chooser (the simulated shell).
Task<Result<std::optional<std::string>>> pick_whisper_model_file(Call& call);
// The desktop's folder chooser for where recordings are saved, opening in
// "start" (when that is a folder) and transient for the calling window:
// the chosen folder, or null when the user cancelled. Without a chooser
// the reply says to type the path.
Task<Result<std::optional<std::string>>> pick_recordings_folder(Call& call);

}  // namespace ql::commands::bodies
