/*
 * Cuts a response body that arrives in pieces into lines and passes them to a callback. The
 * reading loop pulls chunks from the response and feeds them to a LineSplitter, which holds the
 * unfinished tail between feeds; finish() gives up that tail once the body has ended. The form
 * whose callback has no say in stopping wraps it in one that answers true and uses the same loop.
 */
#include "net/body_lines.hpp"

#include <fmt/format.h>

namespace ql::net {

bool LineSplitter::feed(std::string_view piece, const std::function<void(std::string_view)>& on_line) {
  while (!piece.empty()) {
    const auto end = piece.find('\n');
    if (end == std::string_view::npos) {
      if (pending_.size() + piece.size() > max_line_bytes_) return false;
      pending_.append(piece);
      return true;
    }
    std::string_view line = piece.substr(0, end);
    piece.remove_prefix(end + 1);
    // A held tail is joined with the new bytes first: "ab" and then "c\nd" gives the line "abc"
    // and keeps "d".
    if (!pending_.empty()) {
      if (pending_.size() + line.size() > max_line_bytes_) return false;
      pending_.append(line);
      line = pending_;
    } else if (line.size() > max_line_bytes_) {
      return false;
    }
    // Done after joining, so a "\r" that ended the previous piece goes too; it has still counted
    // towards the limit.
    if (line.ends_with('\r')) line.remove_suffix(1);
    on_line(line);
    // line may be a view of pending_, so this has to wait until on_line has returned.
    pending_.clear();
  }
  return true;
}

std::optional<std::string> LineSplitter::finish() {
  if (pending_.empty()) return std::nullopt;
  return std::exchange(pending_, {});
}

Task<NetResult<void>> read_body_lines_while(HttpResponse& response, std::function<bool(std::string_view)> on_line,
                                            std::size_t max_line_bytes) {
  LineSplitter lines(max_line_bytes);
  bool go_on = true;
  const auto take = [&](std::string_view line) {
    // feed() goes on through the rest of its piece, so lines after a false answer are dropped
    // here.
    if (go_on) go_on = on_line(line);
  };
  for (;;) {
    auto piece = co_await response.chunk();
    if (!piece) co_return std::unexpected(std::move(piece).error());
    if (!*piece) break;
    if (!lines.feed(**piece, take)) {
      response.abort();
      co_return net_fail(NetErrorKind::Protocol,
                         fmt::format("a line of the response body is longer than {} bytes", max_line_bytes));
    }
    if (!go_on) {
      response.abort();
      co_return NetResult<void>{};
    }
  }
  if (auto last = lines.finish()) take(*last);
  co_return NetResult<void>{};
}

Task<NetResult<void>> read_body_lines(HttpResponse& response, std::function<void(std::string_view)> on_line,
                                      std::size_t max_line_bytes) {
  co_return co_await read_body_lines_while(
      response,
      [&on_line](std::string_view line) {
        on_line(line);
        return true;
      },
      max_line_bytes);
}

}  // namespace ql::net
