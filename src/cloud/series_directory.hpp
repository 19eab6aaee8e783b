#pragma once
// The recurring meeting series of the workspace, grouped from the rows of
// the series directory query.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/series_records.hpp"
#include "json/codec.hpp"
#include "json/instantiate.hpp"

namespace ql::cloud {

// One recurring meeting as the front end lists it.
struct CloudRecordingSeries {
  std::string id;    // the trimmed ical_uid
  std::string name;  // the latest event title trimmed, or "Recurring meeting"
  std::uint64_t recordingCount = 0;
  std::string latestRecordingId;
  std::optional<std::string> latestAt;  // display_ts as received
  bool operator==(const CloudRecordingSeries&) const = default;
};
inline auto json_declaration(std::type_identity<CloudRecordingSeries>) {
  using namespace json::decl;
  using R = CloudRecordingSeries;
  return record<R>("CloudRecordingSeries", field("id", &R::id), field("name", &R::name),
                   field("recordingCount", &R::recordingCount), field("latestRecordingId", &R::latestRecordingId),
                   field("latestAt", &R::latestAt));
}
// The same record under the name the grouping step uses.
using CloudSeriesEntry = CloudRecordingSeries;

// Groups directory rows, given newest first as the query orders them, into
// one entry per trimmed ical_uid. Only rows with a recurring event and a
// non-blank ical_uid count; the first row of a key names the entry and is
// its latest recording. Entries with latestAt come first, newest first
// (byte order), equal latestAt by id; entries without latestAt follow,
// by lower-cased name, then id.
std::vector<CloudRecordingSeries> group_series_directory(std::vector<RawSeriesRecording> rows);

}  // namespace ql::cloud

QL_JSON_EXTERN_RECORD(ql::cloud::CloudRecordingSeries);
