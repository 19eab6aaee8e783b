#pragma once
// list_quillory_people: one page of the workspace's people in name order,
// narrowed by a free search text, with a display name that is never empty
// and the total of matching people, from one GraphQL query.

#include <cstdint>

#include "cloud/cloud_services.hpp"
#include "cloud/people_records.hpp"
#include "cloud/recording_requests.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "workspace/recording_replies.hpp"

namespace ql::workspace {

// The paging a request asks for: the page size from `limit`, else
// `pageSize`, else 50, clamped to 1..100; the offset from `offset`, else
// from `page`, capped at a GraphQL Int; the page number that follows.
struct PeoplePaging {
  std::uint32_t page = 1;
  std::uint32_t page_size = 50;
  std::uint32_t offset = 0;
  bool operator==(const PeoplePaging&) const = default;
};
PeoplePaging people_paging(const cloud::ListCloudPeopleRequest& request);

// One row as the picker shows it: the trimmed names joined, else the
// trimmed e-mail, else "Unnamed Person"; ids as text.
CloudPickerPerson raw_picker_person_to_person(cloud::RawPickerPerson row);

// Signed out, an empty page with the request's paging; the GraphQL
// request's texts unchanged.
Task<Result<ListCloudPeopleResponse>> list_people(cloud::CloudServices cloud, cloud::ListCloudPeopleRequest request);

}  // namespace ql::workspace
