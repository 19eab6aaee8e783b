#pragma once
// Small replies of the cloud's REST interface, read from the reply text:
// sending the meeting bot, adding and removing a Collection item, a page of
// the recording search, and the person a feedback report is attributed to.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/nlohmann.hpp"

#include "json/codec.hpp"

namespace ql::cloud {

struct RawBotJoinResponse {
  std::string recording_id;
  bool operator==(const RawBotJoinResponse&) const = default;
};
inline auto json_declaration(std::type_identity<RawBotJoinResponse>) {
  using namespace ql::json::decl;
  return record<RawBotJoinResponse>("RawBotJoinResponse", field("recordingId", &RawBotJoinResponse::recording_id));
}

// The reply to adding an item to a Collection. Like the other replies here
// it is read from the body as sent (json::read), so a key given twice is a
// "duplicate field" error and every error names its line and column. The
// legacy ids are kept as any JSON value; the two required ones may be null
// but must be there.
struct RawRestFolderItemCreated {
  nlohmann::json legacy_id;
  nlohmann::json legacy_parent_id;
  std::optional<std::string> folder_id;
  std::optional<nlohmann::json> legacy_folder_id;
  std::optional<std::string> recording_id;
  std::string resource_type;
  bool operator==(const RawRestFolderItemCreated&) const = default;
};
inline auto json_declaration(std::type_identity<RawRestFolderItemCreated>) {
  using namespace ql::json::decl;
  using R = RawRestFolderItemCreated;
  return record<R>("RawRestFolderItemCreated", field("legacy_id", &R::legacy_id),
                   field("legacy_parent_id", &R::legacy_parent_id), field("folder_id", &R::folder_id),
                   field("legacy_folder_id", &R::legacy_folder_id), field("recording_id", &R::recording_id),
                   field("resource_type", &R::resource_type));
}

// The reply to deleting a Collection item: its public id, a string.
struct RawRestFolderItemDeleted {
  std::string id;
  bool operator==(const RawRestFolderItemDeleted&) const = default;
};
inline auto json_declaration(std::type_identity<RawRestFolderItemDeleted>) {
  using namespace ql::json::decl;
  return record<RawRestFolderItemDeleted>("RawRestFolderItemDeleted", field("id", &RawRestFolderItemDeleted::id));
}

// One page of recording search hits.
struct CallSearchResponse {
  std::vector<std::string> ids;
  std::uint32_t page = 0;
  std::uint32_t limit = 0;
  bool has_more = false;
  std::optional<std::uint64_t> total_count;
  bool operator==(const CallSearchResponse&) const = default;
};
inline auto json_declaration(std::type_identity<CallSearchResponse>) {
  using namespace ql::json::decl;
  using R = CallSearchResponse;
  return record<R>("CallSearchResponse", field("ids", &R::ids), field("page", &R::page), field("limit", &R::limit),
                   field("hasMore", &R::has_more), field("totalCount", &R::total_count));
}

struct QuilloryPersonResponse {
  std::int64_t id = 0;
  bool operator==(const QuilloryPersonResponse&) const = default;
};
inline auto json_declaration(std::type_identity<QuilloryPersonResponse>) {
  using namespace ql::json::decl;
  return record<QuilloryPersonResponse>("QuilloryPersonResponse", field("id", &QuilloryPersonResponse::id));
}

}  // namespace ql::cloud

QL_JSON_EXTERN_RECORD(ql::cloud::RawBotJoinResponse);
QL_JSON_EXTERN_RECORD(ql::cloud::RawRestFolderItemCreated);
QL_JSON_EXTERN_RECORD(ql::cloud::RawRestFolderItemDeleted);
QL_JSON_EXTERN_RECORD(ql::cloud::CallSearchResponse);
QL_JSON_EXTERN_RECORD(ql::cloud::QuilloryPersonResponse);
