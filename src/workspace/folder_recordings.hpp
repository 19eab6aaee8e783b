#pragma once
// list_quillory_folder_recordings: one page of a Collection's recordings
// (its `folder_item` rows that hold one), each as a membership beside its
// recording card, with the count of every matching item, from one GraphQL
// query; optionally narrowed to one recording or by a text search.

#include "cloud/cloud_services.hpp"
#include "cloud/recording_requests.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "workspace/recording_replies.hpp"

namespace ql::workspace {

// In this order: the Collection id must be numeric ("folder ID must be a
// numeric Quillory ID", even signed out); paging clamped (page at least 1,
// page size 1 to 100; the offset capped at a GraphQL Int); signed out, an
// empty page; a present recording id must be numeric ("recording ID must
// be a numeric Quillory ID"); then the query, whose texts pass unchanged.
// An item without its recording is counted but listed in neither list.
Task<Result<FolderRecordingsReply>> list_folder_recordings(cloud::CloudServices cloud,
                                                           cloud::ListCloudFolderRecordingsRequest request);

}  // namespace ql::workspace
