#pragma once
// What the user is told when the library's file cannot be opened at start
// (damaged, replaced by something else, cut short, unreadable): the start
// goes on without a library, and the file is kept as it was, never
// replaced by an empty one.

#include <filesystem>
#include <string>

namespace ql::db {

// What happened, where the file is kept, and what the user can do, in the
// user's words: the text every command that needs the library answers, and
// the library pages show.
std::string unopened_library_text(const std::filesystem::path& file);

}  // namespace ql::db
