#pragma once
// One timed transcript line, as the front end passes it in the
// "transcriptSegments" argument of catch_me_up.

#include <cstdint>
#include <string>

#include "json/codec.hpp"

namespace ql::llm {

struct TranscriptSegmentInput {
  std::string text;
  std::int64_t timestamp = 0;
  bool operator==(const TranscriptSegmentInput&) const = default;
};
inline auto json_declaration(std::type_identity<TranscriptSegmentInput>) {
  using namespace ql::json::decl;
  return record<TranscriptSegmentInput>("TranscriptSegmentInput", field("text", &TranscriptSegmentInput::text),
                                        field("timestamp", &TranscriptSegmentInput::timestamp));
}

}  // namespace ql::llm

QL_JSON_EXTERN_RECORD(ql::llm::TranscriptSegmentInput);
