/*
 * Holds the chat request as plain value types, each paired with a json_declaration that maps its
 * members to JSON names. The request nests the scope, which in turn nests the time range and
 * boundary. The types check little themselves: chat_stream.cpp applies the rules on ids and on
 * which parts may be combined.
 */
#pragma once
// The workspace chat's request as the front end sends it: the question,
// its scope (recordings, Collections, a time window, a boundary or a query
// filter) and the chat it continues.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/workspace_context.hpp"
#include "core/nlohmann.hpp"
#include "json/codec.hpp"

namespace ql::workspace {

// Both ends are kept as text and passed on unchanged by build_chat_request_context, which neither
// parses nor orders them.
struct CloudChatTimeRange {
  std::string start;
  std::string end;
  bool operator==(const CloudChatTimeRange&) const = default;
};
inline auto json_declaration(std::type_identity<CloudChatTimeRange>) {
  using namespace json::decl;
  using R = CloudChatTimeRange;
  return record<R>("CloudChatTimeRange", field("start", &R::start), field("end", &R::end));
}

// The order counts: build_chat_request_context uses the enumerator's number as an index into its
// own name table, so a change here needs the same change there.
enum class CloudChatBoundary { External, Internal, All };
inline auto json_declaration(std::type_identity<CloudChatBoundary>) {
  using E = CloudChatBoundary;
  return json::decl::enumeration<E>("CloudChatBoundary",
                                    {{E::External, "external"}, {E::Internal, "internal"}, {E::All, "all"}});
}

enum class CloudChatRoute { Quick, Deep };
inline auto json_declaration(std::type_identity<CloudChatRoute>) {
  using E = CloudChatRoute;
  return json::decl::enumeration<E>("CloudChatRoute", {{E::Quick, "quick"}, {E::Deep, "deep"}});
}

struct CloudChatScope {
  std::vector<std::string> recordingIds;
  std::vector<std::string> folderIds;
  // Person and company ids are not copied into the request context; their presence only makes
  // recordingIds mandatory.
  std::vector<std::string> personIds;
  std::vector<std::string> companyIds;
  std::optional<CloudChatTimeRange> timeRange;
  // May stand beside timeRange, and both are then sent. Neither is enough as a scope without
  // recordings, folders or a query filter.
  std::optional<std::uint32_t> timeWindowDays;
  std::optional<CloudChatBoundary> boundary;
  // Held as sent (null is none); its shape is checked when the request is
  // built.
  std::optional<nlohmann::json> queryFilter;
  std::optional<std::string> description;
  bool operator==(const CloudChatScope&) const = default;
};
inline auto json_declaration(std::type_identity<CloudChatScope>) {
  using namespace json::decl;
  using R = CloudChatScope;
  return record<R>("CloudChatScope", field("recordingIds", &R::recordingIds, defaulted),
                   field("folderIds", &R::folderIds, defaulted), field("personIds", &R::personIds, defaulted),
                   field("companyIds", &R::companyIds, defaulted), field("timeRange", &R::timeRange),
                   field("timeWindowDays", &R::timeWindowDays), field("boundary", &R::boundary),
                   field("queryFilter", &R::queryFilter), field("description", &R::description));
}

struct AskCloudRecordingsRequest {
  cloud::CloudWorkspaceContext context;
  // chat_request_token accepts 1 to 128 letters, digits, "-" or "_", counted after trimming.
  std::string requestId;
  std::string query;
  // May be left off in JSON, but build_chat_request_context refuses a scope that stays empty.
  CloudChatScope scope;
  std::optional<std::string> chatGeneratedId;
  std::optional<CloudChatRoute> routeHint;
  bool operator==(const AskCloudRecordingsRequest&) const = default;
};
inline auto json_declaration(std::type_identity<AskCloudRecordingsRequest>) {
  using namespace json::decl;
  using R = AskCloudRecordingsRequest;
  return record<R>("AskCloudRecordingsRequest", field("context", &R::context), field("requestId", &R::requestId),
                   field("query", &R::query), field("scope", &R::scope, defaulted),
                   field("chatGeneratedId", &R::chatGeneratedId), field("routeHint", &R::routeHint));
}

}  // namespace ql::workspace

QL_JSON_EXTERN_RECORD(ql::workspace::AskCloudRecordingsRequest);
