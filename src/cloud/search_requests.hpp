#pragma once
// The requests of the workspace search, the search of the local copy of the
// cloud search catalogue, the upcoming calendar events and the meeting bot
// (argument "request" of each).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/workspace_context.hpp"
#include "cloud/workspace_enums.hpp"
#include "json/codec.hpp"

namespace ql::cloud {

// What a search asks for when "types" is absent: every kind, in this order.
inline const std::vector<CloudWorkspaceSearchEntityType> kAllSearchEntityTypes = {
    CloudWorkspaceSearchEntityType::Recording, CloudWorkspaceSearchEntityType::Person,
    CloudWorkspaceSearchEntityType::Company, CloudWorkspaceSearchEntityType::Folder};

// An empty "types" stays empty and repeats are kept; only an absent key
// takes all four kinds.
struct SearchQuilloryWorkspaceRequest {
  CloudWorkspaceContext context;
  std::string query;
  std::vector<CloudWorkspaceSearchEntityType> types = kAllSearchEntityTypes;
  std::optional<std::uint32_t> limit;
  std::optional<std::string> cursor;
  bool operator==(const SearchQuilloryWorkspaceRequest&) const = default;
};
inline auto json_declaration(std::type_identity<SearchQuilloryWorkspaceRequest>) {
  using namespace ql::json::decl;
  using R = SearchQuilloryWorkspaceRequest;
  return record<R>("SearchQuilloryWorkspaceRequest", field("context", &R::context), field("query", &R::query),
                   field("types", &R::types, defaulted), field("limit", &R::limit), field("cursor", &R::cursor));
}

struct SyncQuillorySearchCatalogRequest {
  CloudWorkspaceContext context;
  std::string user_id;
  bool operator==(const SyncQuillorySearchCatalogRequest&) const = default;
};
inline auto json_declaration(std::type_identity<SyncQuillorySearchCatalogRequest>) {
  using namespace ql::json::decl;
  using R = SyncQuillorySearchCatalogRequest;
  return record<R>("SyncQuillorySearchCatalogRequest", field("context", &R::context), field("userId", &R::user_id));
}

// "limit" takes any i64 (zero and negative too); the command bounds it.
struct SearchCloudSearchCatalogRequest {
  CloudWorkspaceContext context;
  std::string user_id;
  std::string query;
  std::optional<std::int64_t> limit;
  bool operator==(const SearchCloudSearchCatalogRequest&) const = default;
};
inline auto json_declaration(std::type_identity<SearchCloudSearchCatalogRequest>) {
  using namespace ql::json::decl;
  using R = SearchCloudSearchCatalogRequest;
  return record<R>("SearchCloudSearchCatalogRequest", field("context", &R::context), field("userId", &R::user_id),
                   field("query", &R::query), field("limit", &R::limit));
}

// "start" and "end" are carried as text. The array form holds three to six
// values: page, page size and limit may each end it.
struct ListCloudUpcomingEventsRequest {
  CloudWorkspaceContext context;
  std::optional<std::string> start;
  std::optional<std::string> end;
  std::uint32_t page = 1;
  std::optional<std::uint32_t> page_size;
  std::uint32_t limit = 100;
  bool operator==(const ListCloudUpcomingEventsRequest&) const = default;
};
inline auto json_declaration(std::type_identity<ListCloudUpcomingEventsRequest>) {
  using namespace ql::json::decl;
  using R = ListCloudUpcomingEventsRequest;
  return record<R>("ListCloudUpcomingEventsRequest", field("context", &R::context), field("start", &R::start),
                   field("end", &R::end), field("page", &R::page, defaulted),
                   field("pageSize", &R::page_size, defaulted), field("limit", &R::limit, defaulted));
}

// The join address is carried as text; the command checks it.
struct SendCloudBotRequest {
  CloudWorkspaceContext context;
  std::string join_url;
  bool operator==(const SendCloudBotRequest&) const = default;
};
inline auto json_declaration(std::type_identity<SendCloudBotRequest>) {
  using namespace ql::json::decl;
  using R = SendCloudBotRequest;
  return record<R>("SendCloudBotRequest", field("context", &R::context), field("joinUrl", &R::join_url));
}

struct ToggleCloudEventBotRequest {
  CloudWorkspaceContext context;
  std::string event_id;
  bool operator==(const ToggleCloudEventBotRequest&) const = default;
};
inline auto json_declaration(std::type_identity<ToggleCloudEventBotRequest>) {
  using namespace ql::json::decl;
  using R = ToggleCloudEventBotRequest;
  return record<R>("ToggleCloudEventBotRequest", field("context", &R::context), field("eventId", &R::event_id));
}

}  // namespace ql::cloud

QL_JSON_EXTERN_READERS(ql::cloud::SearchQuilloryWorkspaceRequest);
QL_JSON_EXTERN_READERS(ql::cloud::SyncQuillorySearchCatalogRequest);
QL_JSON_EXTERN_READERS(ql::cloud::SearchCloudSearchCatalogRequest);
QL_JSON_EXTERN_READERS(ql::cloud::ListCloudUpcomingEventsRequest);
QL_JSON_EXTERN_READERS(ql::cloud::SendCloudBotRequest);
QL_JSON_EXTERN_READERS(ql::cloud::ToggleCloudEventBotRequest);
