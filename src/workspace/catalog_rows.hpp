#pragma once
// The offline search catalogue's rows from one complete harvest of the
// workspace: one row per recording, and per person, company and
// Collection met in it, ordered by (entity type, id) byte-wise. Pure.

#include <vector>

#include "cloud/recording_card.hpp"
#include "db/catalog_replace.hpp"
#include "workspace/collection_records.hpp"

namespace ql::workspace {

// A person counts once per recording; their row keeps the first name and
// company seen, the number of recordings and the latest display time.
std::vector<db::CloudSearchCatalogRow> build_catalog_rows(const std::vector<cloud::CloudRecordingCard>& cards,
                                                          const std::vector<CloudFolder>& collections);

}  // namespace ql::workspace
