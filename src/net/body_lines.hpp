#pragma once
// Line-by-line reading of a body that arrives in pieces: server-sent events
// and NDJSON streams. Lines end at "\n"; a line that one piece ends in the
// middle of (in the middle of a multi-byte character too) is completed from
// the pieces after it, so a line is always handed over whole.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime.hpp"
#include "net/http_client.hpp"

namespace ql::net {

// The longest line read_body_lines takes by default.
inline constexpr std::size_t kMaxBodyLineBytes = 16 * 1024 * 1024;

// Cuts a byte stream into lines at "\n"; a "\r" just before the "\n" is
// removed. Not synchronised: one owner feeds it.
class LineSplitter {
 public:
  explicit LineSplitter(std::size_t max_line_bytes = kMaxBodyLineBytes) : max_line_bytes_(max_line_bytes) {}

  // Appends `piece` and hands each line it completes to `on_line`, in
  // order. False (and nothing more is taken) once an unfinished line holds
  // more than the limit.
  bool feed(std::string_view piece, const std::function<void(std::string_view)>& on_line);
  // The bytes after the last "\n", as they are (a last line without its
  // end), when there are any; the splitter is empty afterwards.
  std::optional<std::string> finish();

 private:
  std::size_t max_line_bytes_;
  std::string pending_;
};

// Reads `response`'s body to its end and hands each line to `on_line`, the
// bytes after the last "\n" included. Fails with the body's read error, or
// (Protocol) when a line grows past `max_line_bytes`.
Task<NetResult<void>> read_body_lines(HttpResponse& response, std::function<void(std::string_view)> on_line,
                                      std::size_t max_line_bytes = kMaxBodyLineBytes);
// The same, with `on_line` telling whether to go on: after it answers false
// no further line is handed over, the transfer is ended and the call
// succeeds.
Task<NetResult<void>> read_body_lines_while(HttpResponse& response, std::function<bool(std::string_view)> on_line,
                                            std::size_t max_line_bytes = kMaxBodyLineBytes);

}  // namespace ql::net
