#pragma once
// The requests of the workspace recordings and people commands (argument
// "request" of each). The series listing takes only the context.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/workspace_context.hpp"
#include "cloud/workspace_enums.hpp"
#include "json/codec.hpp"

namespace ql::cloud {

struct GetCloudRecordingRequest {
  CloudWorkspaceContext context;
  std::string recording_id;
  bool operator==(const GetCloudRecordingRequest&) const = default;
};
inline auto json_declaration(std::type_identity<GetCloudRecordingRequest>) {
  using namespace ql::json::decl;
  using R = GetCloudRecordingRequest;
  return record<R>("GetCloudRecordingRequest", field("context", &R::context),
                   field("recordingId", &R::recording_id));
}

struct GetCloudRecordingTranscriptRequest {
  CloudWorkspaceContext context;
  std::string recording_id;
  CloudTranscriptType transcript_type = CloudTranscriptType::Utterance;
  bool operator==(const GetCloudRecordingTranscriptRequest&) const = default;
};
inline auto json_declaration(std::type_identity<GetCloudRecordingTranscriptRequest>) {
  using namespace ql::json::decl;
  using R = GetCloudRecordingTranscriptRequest;
  return record<R>("GetCloudRecordingTranscriptRequest", field("context", &R::context),
                   field("recordingId", &R::recording_id), field("transcriptType", &R::transcript_type, defaulted));
}

// Both paging styles are carried as given, possibly together.
struct ListCloudPeopleRequest {
  CloudWorkspaceContext context;
  std::optional<std::string> search;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> page_size;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
  bool operator==(const ListCloudPeopleRequest&) const = default;
};
inline auto json_declaration(std::type_identity<ListCloudPeopleRequest>) {
  using namespace ql::json::decl;
  using R = ListCloudPeopleRequest;
  return record<R>("ListCloudPeopleRequest", field("context", &R::context), field("search", &R::search),
                   field("page", &R::page), field("pageSize", &R::page_size), field("limit", &R::limit),
                   field("offset", &R::offset));
}

struct GetCloudPeopleRecordingCountsRequest {
  CloudWorkspaceContext context;
  std::vector<std::string> person_ids;
  bool operator==(const GetCloudPeopleRecordingCountsRequest&) const = default;
};
inline auto json_declaration(std::type_identity<GetCloudPeopleRecordingCountsRequest>) {
  using namespace ql::json::decl;
  using R = GetCloudPeopleRecordingCountsRequest;
  return record<R>("GetCloudPeopleRecordingCountsRequest", field("context", &R::context),
                   field("personIds", &R::person_ids, defaulted));
}

// Paging defaults apply to absent keys only; "search" after them has no
// default, so the array form holds all six values.
struct ListCloudFolderRecordingsRequest {
  CloudWorkspaceContext context;
  std::string folder_id;
  std::uint32_t page = 1;
  std::uint32_t page_size = 50;
  std::optional<std::string> search;
  std::optional<std::string> recording_id;
  bool operator==(const ListCloudFolderRecordingsRequest&) const = default;
};
inline auto json_declaration(std::type_identity<ListCloudFolderRecordingsRequest>) {
  using namespace ql::json::decl;
  using R = ListCloudFolderRecordingsRequest;
  return record<R>("ListCloudFolderRecordingsRequest", field("context", &R::context),
                   field("folderId", &R::folder_id), field("page", &R::page, defaulted),
                   field("pageSize", &R::page_size, defaulted), field("search", &R::search),
                   field("recordingId", &R::recording_id));
}

struct ListCloudSeriesRequest {
  CloudWorkspaceContext context;
  bool operator==(const ListCloudSeriesRequest&) const = default;
};
inline auto json_declaration(std::type_identity<ListCloudSeriesRequest>) {
  using namespace ql::json::decl;
  return record<ListCloudSeriesRequest>("ListCloudSeriesRequest", field("context", &ListCloudSeriesRequest::context));
}

}  // namespace ql::cloud

QL_JSON_EXTERN_READERS(ql::cloud::GetCloudRecordingRequest);
QL_JSON_EXTERN_READERS(ql::cloud::GetCloudRecordingTranscriptRequest);
QL_JSON_EXTERN_READERS(ql::cloud::ListCloudPeopleRequest);
QL_JSON_EXTERN_READERS(ql::cloud::GetCloudPeopleRecordingCountsRequest);
QL_JSON_EXTERN_READERS(ql::cloud::ListCloudFolderRecordingsRequest);
QL_JSON_EXTERN_READERS(ql::cloud::ListCloudSeriesRequest);
