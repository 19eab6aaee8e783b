#pragma once
// Where a recording's assistant chat history lives, and how an override
// text is preferred to a base text; the chat and the transcript loader of
// the summaries rely on both.

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"

namespace ql::dictation {

inline constexpr const char* kChatHistoryFile = "chat_history.json";

// "chat_history.json" in the recording's folder: the folder its row names
// when there is a database (not null) and it has the row, otherwise
// <application data>/recordings/<id>. The id becomes a folder name: one
// that is not a plain name ("", ".", "..", separators, NUL) is refused, and
// so is a missing application data folder (no path relative to the
// current folder is made up).
Task<Result<std::filesystem::path>> chat_history_path(std::shared_ptr<db::Database> database, std::string recording_id);

// The text trimmed of Unicode white space; none when that leaves nothing.
std::optional<std::string> trimmed_nonempty(std::string text);

// Both trimmed with trimmed_nonempty; the override when something is left
// of it, else the base, else none.
std::optional<std::string> prefer_override_converted(std::optional<std::string> base,
                                                     std::optional<std::string> override_text);

}  // namespace ql::dictation
