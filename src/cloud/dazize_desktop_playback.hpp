#pragma once
// How the cloud will play back a recording made through the outside
// recording service's desktop SDK, read from the reply text. Every member
// has a default, so {} is a valid reply; several keys also answer to their
// snake_case spelling, and giving both spellings is a repeated member.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/codec.hpp"

namespace ql::cloud {

// One part of a recording the service split.
struct DazizeDesktopPlaybackPart {
  std::optional<std::string> interview_id;
  std::optional<std::string> asset_url;
  bool asset_is_audio = false;
  std::optional<std::string> asset_poster_url;
  std::string status;
  std::int64_t part_number = 0;
  bool operator==(const DazizeDesktopPlaybackPart&) const = default;
};
inline auto json_declaration(std::type_identity<DazizeDesktopPlaybackPart>) {
  using namespace ql::json::decl;
  using P = DazizeDesktopPlaybackPart;
  return record<P>("DazizeDesktopPlaybackPart", field("interviewId", &P::interview_id, alias("interview_id"), defaulted),
                   field("assetUrl", &P::asset_url, alias("asset_url"), defaulted),
                   field("assetIsAudio", &P::asset_is_audio, alias("asset_is_audio"), defaulted),
                   field("assetPosterUrl", &P::asset_poster_url, alias("asset_poster_url"), defaulted),
                   field("status", &P::status, defaulted),
                   field("partNumber", &P::part_number, alias("part_number"), defaulted));
}

struct DazizeDesktopPlaybackResponse {
  std::optional<std::string> interview_id;
  std::optional<std::string> asset_url;
  bool asset_is_audio = false;
  std::optional<std::string> asset_poster_url;
  std::string status;
  bool fallback_to_local_upload = false;
  std::vector<DazizeDesktopPlaybackPart> parts;
  bool operator==(const DazizeDesktopPlaybackResponse&) const = default;
};
inline auto json_declaration(std::type_identity<DazizeDesktopPlaybackResponse>) {
  using namespace ql::json::decl;
  using R = DazizeDesktopPlaybackResponse;
  return record<R>("DazizeDesktopPlaybackResponse",
                   field("interviewId", &R::interview_id, alias("interview_id"), defaulted),
                   field("assetUrl", &R::asset_url, alias("asset_url"), defaulted),
                   field("assetIsAudio", &R::asset_is_audio, alias("asset_is_audio"), defaulted),
                   field("assetPosterUrl", &R::asset_poster_url, alias("asset_poster_url"), defaulted),
                   field("status", &R::status, defaulted),
                   field("fallbackToLocalUpload", &R::fallback_to_local_upload, defaulted),
                   field("parts", &R::parts, defaulted));
}

}  // namespace ql::cloud

QL_JSON_EXTERN_READERS(ql::cloud::DazizeDesktopPlaybackResponse);
