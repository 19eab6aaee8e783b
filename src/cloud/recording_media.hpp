#pragma once
// The playable media of a workspace recording (the "asset" of the media
// reply) and the reply of the Notion parent-page search, both read from the
// reply text.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/codec.hpp"

namespace ql::cloud {

struct RecordingMedia {
  std::string status;  // the media's state as the cloud reports it
  std::optional<std::string> url;
  std::optional<std::string> poster_url;
  std::optional<double> duration_seconds;
  std::optional<bool> is_audio;
  bool operator==(const RecordingMedia&) const = default;
};
inline auto json_declaration(std::type_identity<RecordingMedia>) {
  using namespace ql::json::decl;
  using M = RecordingMedia;
  return record<M>("RecordingMedia", field("status", &M::status), field("url", &M::url),
                   field("posterUrl", &M::poster_url), field("durationSeconds", &M::duration_seconds),
                   field("isAudio", &M::is_audio));
}

// The pages are carried on unexamined, in reply order.
struct NotionPagesResponse {
  std::vector<nlohmann::json> pages;
  bool operator==(const NotionPagesResponse&) const = default;
};
inline auto json_declaration(std::type_identity<NotionPagesResponse>) {
  using namespace ql::json::decl;
  return record<NotionPagesResponse>("NotionPagesResponse", field("pages", &NotionPagesResponse::pages, defaulted));
}

}  // namespace ql::cloud

QL_JSON_EXTERN_READERS(ql::cloud::RecordingMedia);
QL_JSON_EXTERN_READERS(ql::cloud::NotionPagesResponse);
