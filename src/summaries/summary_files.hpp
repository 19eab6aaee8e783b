#pragma once
// The Markdown documents of a recording folder: the user's notes
// ("notes.md"), the enhanced notes ("enhanced_notes.md") and one summary per
// summary type ("summary_<component>.md"), with the naming rule that turns
// any summary type into a safe file-name component. Pure functions and
// blocking file work: call the latter from the blocking pool.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace ql::summaries {

inline constexpr const char* kNotesFile = "notes.md";
inline constexpr const char* kEnhancedNotesFile = "enhanced_notes.md";
inline constexpr std::string_view kSummaryFilePrefix = "summary_";
inline constexpr std::string_view kSummaryFileSuffix = ".md";
inline constexpr const char* kInvalidArtifactType = "Invalid summary artifact type";

// The file-name-safe form of a summary type: trimmed of Unicode white
// space; ASCII letters, digits, "-" and "_" kept (at most 96), every run of
// other characters one "_" (none at the start), trailing "_" removed,
// "summary" when nothing is left. Unless that equals the trimmed type
// unchanged, "_" and the first 12 hex digits of the SHA-256 of the trimmed
// type follow. Pure.
std::string summary_type_file_component(std::string_view summary_type);

// "summary_<component>.md".
std::string summary_file_name(std::string_view summary_type);

// The artifact types of the folder's summary files (the text between
// "summary_" and ".md", trimmed, non-empty), newest file first, ties in
// ascending byte order. A missing folder gives none; unreadable entries,
// folders and links are passed over. Errors: "Failed to list recording
// summary files: <reason>".
Result<std::vector<std::string>> list_summary_artifact_types(const std::filesystem::path& folder);

// The summary file of `artifact_type` taken as it is (1 to 128 bytes of
// ASCII letters, digits, "-" and "_", else "Invalid summary artifact
// type"); "" when it is missing. Errors: "Failed to read summary file:
// <reason>".
Result<std::string> read_summary_artifact_file(const std::filesystem::path& folder, std::string_view artifact_type);

}  // namespace ql::summaries
