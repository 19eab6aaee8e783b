#pragma once
// Reading and writing the text files of a recording folder with the error
// wording the summary, notes and transcript commands share. Blocking: call
// from the blocking pool.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ql::summaries {

// The whole file as UTF-8 text; none when its metadata cannot be read (it
// or its folder is missing). Errors: the system's text of a failed read,
// or "stream did not contain valid UTF-8".
Result<std::optional<std::string>> read_text_file_if_present(const std::filesystem::path& path);

// Replaces the file with `bytes` through a temporary file in the same
// folder, flushed to disk and renamed over it, so a crash leaves the old or
// the new text, never a torn file. The folder must exist. Errors: the
// system's text.
Result<void> replace_text_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace ql::summaries
