/*
 * Turns a recordings filter into the ordered key and value pairs of the REST search.
 * build_recording_search_query writes paging and sort settings on every call, then lets small push
 * helpers add a pair only where the filter holds a value. Numbers go through plain_decimal_text,
 * so no exponent reaches the query. No state is kept between calls.
 */
#include "workspace/recording_search_query.hpp"

#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "core/text.hpp"
#include "json/value_rules.hpp"

namespace ql::workspace {
namespace search_query_detail {

// An unset tab is treated as All. That case breaks out to the final return, which also covers a
// value outside the enumerators.
std::string_view tab_text(std::optional<cloud::CloudPermissionTab> tab) {
  switch (tab.value_or(cloud::CloudPermissionTab::All)) {
    case cloud::CloudPermissionTab::My: return "my";
    case cloud::CloudPermissionTab::Shared: return "shared";
    case cloud::CloudPermissionTab::All: break;
  }
  return "all";
}

// Falls back to display_ts in the same way, the column that series pages are sorted by as well.
std::string_view order_text(std::optional<cloud::CloudRecordingOrderBy> order) {
  switch (order.value_or(cloud::CloudRecordingOrderBy::DisplayTs)) {
    case cloud::CloudRecordingOrderBy::CreatedAt: return "created_at";
    case cloud::CloudRecordingOrderBy::DisplayName: return "display_name";
    case cloud::CloudRecordingOrderBy::AssetDurationSeconds: return "asset_duration_seconds";
    case cloud::CloudRecordingOrderBy::DisplayTs: break;
  }
  return "display_ts";
}

// The values "a", " ", "b" give two pairs with the same key, for a and b. A list that is empty or
// all blank adds nothing, so it sets no restriction.
void push_list(net::FormPairs& pairs, std::string_view key, const std::vector<std::string>& values) {
  for (const auto& value : values)
    if (!text::is_blank(value)) pairs.emplace_back(std::string(key), value);
}

// Presence decides, not the value: a bound of 0 is sent as "0", and only an unset one is left out.
void push_number(net::FormPairs& pairs, std::string_view key, const std::optional<double>& value) {
  if (value) pairs.emplace_back(std::string(key), plain_decimal_text(*value));
}

// An explicit false is sent as "false", which differs from leaving the flag out.
void push_flag(net::FormPairs& pairs, std::string_view key, const std::optional<bool>& value) {
  if (value) pairs.emplace_back(std::string(key), *value ? "true" : "false");
}

}  // namespace search_query_detail

std::string plain_decimal_text(double value) {
  // Fixed notation without a precision is the shortest that round-trips.
  char buffer[400];
  // The 400 bytes are ample: the largest double needs 309 digits, and the tiniest ones take under
  // 330 characters. to_chars writes no terminator, so the string is built from the returned end.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (error != std::errc{}) return "0";
  std::string out(buffer, end);
  // Negative zero is formatted with its sign; this makes both zeros read the same.
  if (out == "-0") out = "0";
  return out;
}

// Writes the paging numbers as given; search_recordings has clamped them by then.
net::FormPairs build_recording_search_query(std::uint32_t page, std::uint32_t page_size,
                                            const cloud::CloudRecordingFilter& filter) {
  using namespace search_query_detail;
  net::FormPairs pairs;
  pairs.emplace_back("page", std::to_string(page));
  pairs.emplace_back("limit", std::to_string(page_size));
  pairs.emplace_back("include_total_count", "true");
  pairs.emplace_back("permission_tab", std::string(tab_text(filter.permissionTab)));
  pairs.emplace_back("order_by", std::string(order_text(filter.orderBy)));
  // Everything other than Asc gives "desc", so newest first is the default together with
  // display_ts.
  pairs.emplace_back("order_direction", filter.orderDirection == cloud::CloudSortDirection::Asc ? "asc" : "desc");
  push_list(pairs, "tag_ids", filter.tagIds);
  push_list(pairs, "participant_ids", filter.participantIds);
  push_list(pairs, "company_ids", filter.companyIds);
  push_list(pairs, "platforms", filter.platforms);
  push_list(pairs, "platforms_exclude", filter.platformsExclude);
  push_list(pairs, "transcript_statuses", filter.transcriptStatuses);
  push_list(pairs, "transcript_statuses_exclude", filter.transcriptStatusesExclude);
  push_list(pairs, "bot_statuses", filter.botStatuses);
  push_list(pairs, "bot_statuses_exclude", filter.botStatusesExclude);
  json::push_query_param_if_present(pairs, "display_ts_gt", filter.displayTsGt);
  json::push_query_param_if_present(pairs, "display_ts_gte", filter.displayTsGte);
  json::push_query_param_if_present(pairs, "display_ts_lt", filter.displayTsLt);
  json::push_query_param_if_present(pairs, "display_ts_lte", filter.displayTsLte);
  json::push_query_param_if_present(pairs, "display_name_ilike", filter.displayNameContains);
  json::push_query_param_if_present(pairs, "search", filter.search);
  push_number(pairs, "duration_lt", filter.durationLt);
  push_number(pairs, "duration_gt", filter.durationGt);
  push_number(pairs, "duration_lte", filter.durationLte);
  push_number(pairs, "duration_gte", filter.durationGte);
  push_flag(pairs, "has_recording", filter.hasRecording);
  push_flag(pairs, "asset_is_audio", filter.assetIsAudio);
  return pairs;
}

}  // namespace ql::workspace
