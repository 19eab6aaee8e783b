#pragma once
// A workspace recording's transcript as the workspace's REST API returns it
// ("recordings/<public id>/transcript"): utterances and monologues, each a
// list of timed lines with a speaker number. Read with json::read.

#include <cstdint>
#include <string>
#include <vector>

#include "json/codec.hpp"

namespace ql::cloud {

// One transcript line.
struct RawTranscriptEntry {
  std::string recordingId;
  double startSec = 0;
  double endSec = 0;
  std::int32_t speaker = 0;
  std::string text;
  bool operator==(const RawTranscriptEntry&) const = default;
};
inline auto json_declaration(std::type_identity<RawTranscriptEntry>) {
  using namespace json::decl;
  return record<RawTranscriptEntry>("RawTranscriptEntry", field("recordingId", &RawTranscriptEntry::recordingId),
                                    field("startSec", &RawTranscriptEntry::startSec),
                                    field("endSec", &RawTranscriptEntry::endSec),
                                    field("speaker", &RawTranscriptEntry::speaker),
                                    field("text", &RawTranscriptEntry::text));
}

// A recording's transcript; either list is empty when the reply leaves it out.
struct RawTranscriptResponse {
  std::string type;
  std::string recordingId;
  std::vector<RawTranscriptEntry> utterances;
  std::vector<RawTranscriptEntry> monologues;
  bool operator==(const RawTranscriptResponse&) const = default;
};
inline auto json_declaration(std::type_identity<RawTranscriptResponse>) {
  using namespace json::decl;
  return record<RawTranscriptResponse>(
      "RawTranscriptResponse", field("type", &RawTranscriptResponse::type),
      field("recordingId", &RawTranscriptResponse::recordingId),
      field("utterances", &RawTranscriptResponse::utterances, defaulted),
      field("monologues", &RawTranscriptResponse::monologues, defaulted));
}

}  // namespace ql::cloud
