#pragma once
// list_quillory_series: the workspace's recurring meeting series, read page
// by page (500 recurring recordings at a time, one request after another)
// and grouped by series in the program.

#include <cstddef>
#include <cstdint>

#include "cloud/cloud_services.hpp"
#include "cloud/recording_requests.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "workspace/recording_replies.hpp"

namespace ql::workspace {

inline constexpr std::uint32_t kSeriesDirectoryPage = 500;
// A workspace with more recurring recordings than this is not listed: the
// command fails instead of holding an unbounded list.
inline constexpr std::size_t kSeriesDirectoryRowCap = 100'000;

// Signed out, no series. A page shorter than 500 rows ends the reading. It
// fails, rather than asking again for the same rows, when the next offset
// would pass what a GraphQL Int can carry, or when the rows would pass
// `row_cap`: "Quillory returned too many recurring recordings to list". A
// failed page fails the whole command with its text.
Task<Result<SeriesDirectoryReply>> list_series(cloud::CloudServices cloud, cloud::ListCloudSeriesRequest request,
                                               std::size_t row_cap = kSeriesDirectoryRowCap);

}  // namespace ql::workspace
