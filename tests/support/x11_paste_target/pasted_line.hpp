#pragma once
// The paste target's "[pasted] <text>" line keeps a pasted text on one line
// of its output: a backslash is written as "\\", a line feed as "\n" and a
// carriage return as "\r". A dictation long enough to be split into
// paragraphs is pasted with blank lines in it, and a reader that took the
// line as it stands would see its first paragraph only.

#include <string>
#include <string_view>

namespace ql::test {

inline constexpr std::string_view kPastedLinePrefix = "[pasted] ";

inline std::string pasted_line_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

// The text of the last "[pasted] " line among `lines`, as it was pasted;
// empty when there is none.
template <typename Lines>
std::string last_pasted_text(const Lines& lines) {
  std::string_view written;
  bool found = false;
  for (const auto& line : lines) {
    const std::string_view view(line);
    if (view.starts_with(kPastedLinePrefix)) {
      written = view.substr(kPastedLinePrefix.size());
      found = true;
    }
  }
  std::string out;
  if (!found) return out;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] != '\\' || i + 1 == written.size()) {
      out += written[i];
      continue;
    }
    const char next = written[++i];
    out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

}  // namespace ql::test
