#include "llm/text_shaping.hpp"

namespace ql::llm {

namespace {

constexpr std::size_t kLineFeedWindow = 200;
constexpr std::size_t kSpaceWindow = 100;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the first piece of a line longer than `max_bytes`: up to
// its last space within the bound, else up to the last character boundary
// within it (at least one character, whatever the bound).
std::size_t first_piece_bytes(std::string_view line, std::size_t max_bytes) {
  const std::string_view window = line.substr(0, max_bytes + 1);
  if (const auto space = window.rfind(' '); space != std::string_view::npos && space > 0) return space;
  std::size_t end = std::min(max_bytes, line.size());
  while (end > 0 && is_continuation_byte(line[end])) --end;
  if (end > 0) return end;
  end = 1;
  while (end < line.size() && is_continuation_byte(line[end])) ++end;
  return end;
}

}  // namespace

std::string_view take_text_tail(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t start = text.size() - max_bytes;
  while (start < text.size() && is_continuation_byte(text[start])) ++start;
  const std::string_view tail = text.substr(start);
  if (const auto lf = tail.find('\n'); lf != std::string_view::npos && lf < kLineFeedWindow) return tail.substr(lf + 1);
  if (const auto space = tail.find(' '); space != std::string_view::npos && space < kSpaceWindow)
    return tail.substr(space + 1);
  return tail;
}

std::vector<std::string> split_transcript_into_chunks(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return {std::string(text)};
  std::vector<std::string> chunks;
  std::string current;
  auto take_line = [&](std::string_view line) {
    if (!current.empty() && current.size() + 1 + line.size() > max_bytes) chunks.push_back(std::move(current)), current.clear();
    if (!current.empty()) current += '\n';
    current += line;
  };
  // A transcript written as one long line (or a speaker who talks for long
  // without a line break) is cut at spaces, so that no chunk is longer than
  // a prompt may be and no part of the meeting falls out of it.
  auto take_text_line = [&](std::string_view line) {
    while (line.size() > max_bytes) {
      const std::size_t piece = first_piece_bytes(line, max_bytes);
      take_line(line.substr(0, piece));
      line.remove_prefix(piece);
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    }
    if (!line.empty()) take_line(line);
  };
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lf = text.find('\n', at);
    if (lf == std::string_view::npos) {
      take_text_line(text.substr(at));  // the last line keeps a carriage return at its end
      break;
    }
    std::string_view line = text.substr(at, lf - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) take_line(line);
    else take_text_line(line);
    at = lf + 1;
  }
  if (!current.empty()) chunks.push_back(std::move(current));
  return chunks;
}

}  // namespace ql::llm
