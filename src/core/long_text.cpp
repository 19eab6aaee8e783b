/*
 * Shortens an overlong text in place, leaving a note of how much went.
 */
#include "core/long_text.hpp"

#include <fmt/format.h>

#include "core/text.hpp"

namespace ql::log {

void cut_long_line(std::string& line) {
  if (line.size() <= kMaxLineBytes) return;
  const std::size_t kept = text::cut_at_char_boundary(line, kMaxLineBytes).size();
  const std::size_t cut = line.size() - kept;
  line.resize(kept);
  line.shrink_to_fit();
  // 20000 ASCII bytes keep 16384 and report 3616; the note itself comes on top of the limit.
  line += fmt::format("\u2026 [{} bytes cut]", cut);
}

}  // namespace ql::log
