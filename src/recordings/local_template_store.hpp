#pragma once
// The local summary templates: the four built-ins compiled into the program
// and the user's own, kept in "templates.json" in the application's local
// data folder as one JSON array written whole, two-space indented.
//
// Every operation reads the file anew (nothing is cached) and works on the
// calling thread. Saves and deletes in this process are serialised, so two
// overlapping changes never lose one another; the file is replaced
// atomically, so an interrupted write leaves the previous file whole.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "recordings/local_template.hpp"

namespace ql::recordings {

inline constexpr const char* kLocalTemplatesFileName = "templates.json";

// A new list of the four built-ins, in their fixed order. Cannot fail.
std::vector<Template> builtin_summary_templates();

// <local data folder>/com.quillory.recorder/templates.json, the folder
// created with its parents. `local_data` is the system's local application
// data folder (none: "Failed to get data directory").
Result<std::filesystem::path> local_templates_path(const std::optional<std::filesystem::path>& local_data);
// The same, in the program's own local data folder.
Result<std::filesystem::path> local_templates_path();

// The user's templates in file order; a missing file gives an empty list.
// Errors: "Failed to read templates: ...", "Failed to parse templates: ..."
// (the reader's text, with line and column).
Result<std::vector<Template>> load_local_templates(const std::filesystem::path& file);
Result<std::vector<Template>> load_local_templates();

// Replaces the first stored template with the same id (in place) or appends
// the template, and writes the file. An unreadable or unparsable file is
// left untouched and its error returned; "Failed to write templates: ..."
// when the file cannot be written.
Result<void> save_template(const std::filesystem::path& file, const Template& added);
Result<void> save_template(const Template& added);

// Removes every stored template with the id and writes the file (also when
// nothing was removed, so a missing file becomes an empty array).
Result<void> delete_template(const std::filesystem::path& file, const std::string& template_id);
Result<void> delete_template(const std::string& template_id);

// The file text of a list: two-space indented, keys in field order.
std::string serialize_local_templates(const std::vector<Template>& templates);

}  // namespace ql::recordings
