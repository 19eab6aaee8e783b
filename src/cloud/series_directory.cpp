#include "cloud/series_directory.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "cloud/cloud_id.hpp"
#include "core/text.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::cloud::CloudRecordingSeries);

namespace ql::cloud {

namespace {

constexpr std::string_view kSeriesDefaultName = "Recurring meeting";

struct SeriesSortKey {
  CloudRecordingSeries entry;
  std::string lower_name;  // computed once, used only among entries without latestAt
};

bool series_before(const SeriesSortKey& a, const SeriesSortKey& b) {
  const auto& x = a.entry;
  const auto& y = b.entry;
  if (x.latestAt.has_value() != y.latestAt.has_value()) return x.latestAt.has_value();
  if (x.latestAt) {
    // std::string compares bytes as unsigned char; a prefix sorts first.
    if (*x.latestAt != *y.latestAt) return *x.latestAt > *y.latestAt;
    return x.id < y.id;
  }
  if (a.lower_name != b.lower_name) return a.lower_name < b.lower_name;
  return x.id < y.id;
}

}  // namespace

std::vector<CloudRecordingSeries> group_series_directory(std::vector<RawSeriesRecording> rows) {
  std::vector<SeriesSortKey> entries;
  std::unordered_map<std::string, std::size_t> index_of_key;
  for (auto& row : rows) {
    if (!row.calendar_event || !row.calendar_event->is_recurring) continue;
    const std::string_view key = text::trim_white_space(row.calendar_event->ical_uid);
    if (key.empty()) continue;
    auto [it, inserted] = index_of_key.try_emplace(std::string(key), entries.size());
    if (!inserted) {
      ++entries[it->second].entry.recordingCount;
      continue;
    }
    CloudRecordingSeries entry;
    entry.id = it->first;
    const auto& title = row.calendar_event->title;
    const std::string_view trimmed_title = title ? text::trim_white_space(*title) : std::string_view{};
    entry.name = trimmed_title.empty() ? std::string(kSeriesDefaultName) : std::string(trimmed_title);
    entry.recordingCount = 1;
    entry.latestRecordingId = cloud_id_text(row.id);
    entry.latestAt = std::move(row.display_ts);
    std::string lower = entry.latestAt ? std::string() : text::unicode_lower(entry.name);
    entries.push_back(SeriesSortKey{std::move(entry), std::move(lower)});
  }
  std::stable_sort(entries.begin(), entries.end(), series_before);
  std::vector<CloudRecordingSeries> out;
  out.reserve(entries.size());
  for (auto& e : entries) out.push_back(std::move(e.entry));
  return out;
}

}  // namespace ql::cloud
