#include "capture_coordination/transcript_event_stream.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace ql::capture_coordination {

std::vector<ServerSentEventReader::Dispatch> ServerSentEventReader::feed(std::string_view chunk) {
  std::vector<Dispatch> out;
  buffer_.append(chunk);
  std::size_t start = 0;
  for (auto end = buffer_.find('\n', start); end != std::string::npos; end = buffer_.find('\n', start)) {
    std::string_view line(buffer_.data() + start, end - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    handle_line(line, out);
    start = end + 1;
  }
  buffer_.erase(0, start);
  return out;
}

void ServerSentEventReader::handle_line(std::string_view line, std::vector<Dispatch>& out) {
  if (line.empty()) {
    Dispatch dispatch;
    if (!data_lines_.empty()) {
      std::string joined = data_lines_.front();
      for (std::size_t i = 1; i < data_lines_.size(); ++i) joined.append("\n").append(data_lines_[i]);
      dispatch.data = std::move(joined);
    }
    dispatch.id = std::exchange(pending_id_, std::nullopt);
    data_lines_.clear();
    out.push_back(std::move(dispatch));
    return;
  }
  if (line.front() == ':') return;
  if (line.starts_with("id:")) {
    pending_id_ = std::string(text::trim_white_space(line.substr(3)));
    return;
  }
  if (line.starts_with("data:")) data_lines_.emplace_back(text::trim_white_space_start(line.substr(5)));
}

bool TranscriptRevisionTable::accept(const std::string& key, std::uint64_t revision, bool is_final) {
  if (revision == 0 || text::is_blank(key)) return false;
  auto found = table_.find(key);
  if (found != table_.end()) {
    const auto stored = found->second;
    const bool take = stored.is_final ? (is_final && revision > stored.revision)
                                      : (revision > stored.revision || (revision == stored.revision && is_final));
    if (!take) return false;
  }
  table_[key] = Taken{revision, is_final};
  return true;
}

std::chrono::milliseconds next_stream_backoff(std::chrono::milliseconds current, bool accepted_event) {
  if (accepted_event) return kStreamBackoffStart;
  return std::min(current * 2, std::chrono::milliseconds(kStreamBackoffLimit));
}

}  // namespace ql::capture_coordination
