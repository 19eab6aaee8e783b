#pragma once
// The query of the workspace's REST recording search ("call/search") built
// from a recordings filter: paging, the three settings with their defaults,
// one pair per non-blank list element (keys repeat), the non-blank texts
// untrimmed, the durations in plain decimal, the two flags. The calendar
// fields never reach it (they choose the series page instead). Pure.

#include <cstdint>
#include <string>

#include "cloud/recording_filter.hpp"
#include "net/form_query.hpp"

namespace ql::workspace {

// The shortest decimal digits that read back to `value`, never with an
// exponent, without a decimal point for whole numbers: 300, 90.5, 0.25,
// 1e21 as 1000000000000000000000. Not for NaN or infinities (JSON has none).
std::string plain_decimal_text(double value);

net::FormPairs build_recording_search_query(std::uint32_t page, std::uint32_t page_size,
                                            const cloud::CloudRecordingFilter& filter);

}  // namespace ql::workspace
