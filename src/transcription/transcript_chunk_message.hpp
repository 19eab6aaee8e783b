#pragma once
// A transcript message of the local transcription server, as the
// transcription test session reads it from the message text: both members
// may be absent (empty text, not final), neither may be null, and a
// repeated member is refused.

#include <string>

#include "json/codec.hpp"

namespace ql::transcription {

struct TranscriptChunkMessage {
  std::string text;
  bool is_final = false;
  bool operator==(const TranscriptChunkMessage&) const = default;
};
inline auto json_declaration(std::type_identity<TranscriptChunkMessage>) {
  using namespace ql::json::decl;
  return record<TranscriptChunkMessage>("TranscriptChunkMessage",
                                        field("text", &TranscriptChunkMessage::text, defaulted),
                                        field("is_final", &TranscriptChunkMessage::is_final, defaulted));
}

}  // namespace ql::transcription

QL_JSON_EXTERN_READERS(ql::transcription::TranscriptChunkMessage);
