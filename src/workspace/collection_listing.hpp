#pragma once
// One page of the selected workspace's Collections (list_quillory_folders),
// newest change first, each with its recording count and up to three
// memberships, narrowed by the request's filter.

#include <cstdint>
#include <string_view>

#include "cloud/collection_requests.hpp"
#include "cloud/recent_reads.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "workspace/collection_records.hpp"

namespace ql::cloud {
struct CloudServices;  // cloud/cloud_services.hpp
}  // namespace ql::cloud

namespace ql::workspace {

inline constexpr std::string_view kFoldersOperation = "QuilloryRecorder_Folders";
extern const std::string_view kFoldersQuery;

struct FolderPage {
  std::uint32_t page = 1;
  std::uint32_t page_size = 50;
  bool operator==(const FolderPage&) const = default;
};
// Page at least 1; page size 1 for 0, at most 100. The offset sent is
// page_offset's (recording_search.hpp): capped at GraphQL's Int.
FolderPage normalize_folder_page(std::uint32_t page, std::uint32_t page_size);

// Signed out: `authenticated` false, the request's workspace id as sent,
// an empty page (the filter is not looked at). Signed in: one query; the
// filter's error, the workspace's and the request's are the failure. The
// query goes through the record's recent reads (cloud/recent_reads.hpp):
// fresh, it is always sent (or an identical one on its way joined) and its
// answer left for others; recent, a page read moments ago answers it.
Task<Result<ListCloudFoldersResponse>> list_folders(const cloud::CloudServices& cloud,
                                                    cloud::ListCloudFoldersRequest request,
                                                    cloud::RecentReads::Want want = cloud::RecentReads::Want::fresh);

}  // namespace ql::workspace
