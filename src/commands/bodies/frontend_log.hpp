#pragma once
// The front end's own lines in the core's log: its noteworthy events and
// its errors, each naming the window that sent it. What a page sends can
// never make a line of its own: line breaks and other control characters
// are written as escapes, and an error's stack follows its record on
// continuation lines that cannot be read as a record.

#include <optional>
#include <string>
#include <string_view>

#include "commands/command.hpp"

namespace ql::commands::bodies {

// Starts every continuation line of a stack. A record line starts with the
// right-aligned elapsed time ("      1234ms"), so no continuation line can be
// taken for one.
inline constexpr std::string_view kStackLinePrefix = "  | ";

// `text` with "\n", "\r" and "\t" written as those two-character escapes,
// other C0 controls and DEL as "\xHH", and the C1 controls, U+2028 and
// U+2029 as "\u{HHHH}". Everything else, malformed bytes included, is kept.
std::string escape_log_text(std::string_view text);

// Writes "[frontend:{label}] {message}" at info level.
void log_frontend_event(std::string_view window_label, std::string_view message);

// Writes one error-level record "[frontend:{label}] {source} error:
// {message}"; when `stack` is given and not blank, each of its lines
// follows on a continuation line (kStackLinePrefix, then the line escaped).
void log_frontend_error(std::string_view window_label, std::string_view source, std::string_view message,
                        std::optional<std::string_view> stack);

// Command bodies.
void log_frontend_event_command(Call& call);
void log_frontend_error_command(Call& call);

}  // namespace ql::commands::bodies
