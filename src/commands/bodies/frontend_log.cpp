// Escapes what a page sends and writes it to the log under the label of its window. The command
// bodies read the arguments and call the two log functions, which pass each piece of text through
// escape_log_text. Only the stack is split at its line breaks first, so that its lines get the
// continuation prefix.
#define QL_LOG_TARGET "quillory_recorder_lib::commands"
#include "commands/bodies/frontend_log.hpp"

#include "core/logger.hpp"
#include "core/text.hpp"

namespace ql::commands::bodies {

std::string escape_log_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Looks ahead k bytes and yields 0 past the end, so a sequence cut short matches no case below
    // and its bytes are copied as they are.
    const auto next = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02X}", c);
    } else if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
      out += fmt::format("\\u{{{:04X}}}", next(1));
      i += 1;
    } else if (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {
      out += fmt::format("\\u{{{:04X}}}", 0x2000 + next(2) - 0x80);
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void log_frontend_event(std::string_view window_label, std::string_view message) {
  QL_INFO("", "[frontend:{}] {}", escape_log_text(window_label), escape_log_text(message));
}

void log_frontend_error(std::string_view window_label, std::string_view source, std::string_view message,
                        std::optional<std::string_view> stack) {
  if (!log::enabled(log::Level::Error)) return;
  std::string suffix;
  if (stack && !text::is_blank(*stack)) {
    std::string_view rest = *stack;
    // A closing line break ends the last line; it does not start another.
    if (rest.ends_with("\r\n")) {
      rest.remove_suffix(2);
    } else if (rest.ends_with('\n') || rest.ends_with('\r')) {
      rest.remove_suffix(1);
    }
    // Splits at \n, \r or \r\n: "a\r\n\r\nb" gives "a", an empty line and "b". The last piece has
    // no break after it and ends the loop.
    while (true) {
      const auto end = rest.find_first_of("\r\n");
      suffix += '\n';
      suffix += kStackLinePrefix;
      suffix += escape_log_text(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      // Taking \r\n as one break avoids an empty line between its two characters.
      const bool crlf = rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n';
      rest.remove_prefix(end + (crlf ? 2 : 1));
    }
  }
  QL_ERROR("", "[frontend:{}] {} error: {}{}", escape_log_text(window_label), escape_log_text(source),
           escape_log_text(message), suffix);
}

void log_frontend_event_command(Call& call) {
  log_frontend_event(call.get<std::string>("windowLabel"), call.get<std::string>("message"));
}

void log_frontend_error_command(Call& call) {
  // Must outlive the call below, which gets only a view of it.
  auto stack = call.get_optional<std::string>("stack");
  log_frontend_error(call.get<std::string>("windowLabel"), call.get<std::string>("source"),
                     call.get<std::string>("message"), stack ? std::optional<std::string_view>(*stack) : std::nullopt);
}

}  // namespace ql::commands::bodies
