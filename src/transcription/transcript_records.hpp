#pragma once
// The transcript records read from JSON: a workspace recording's transcript
// as the workspace's REST API returns it (utterances and monologues, each a
// list of lines), and the words of one live speech-recognition result.
// Plain values; the caller owns what the reader returns. Read and written
// with json::read / json::from_value / json::write.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/rest_transcript_records.hpp"
#include "json/codec.hpp"

namespace ql::transcription {

// A recording's transcript as the workspace's REST API returns it lives
// with the cloud's records; it is read here under the same names.
using cloud::RawTranscriptEntry;
using cloud::RawTranscriptResponse;

// One recognised word of a live speech result; written back with the same
// six keys in this order.
struct WordResult {
  std::string word;
  std::optional<std::string> punctuated_word;
  double start = 0;
  double end = 0;
  double confidence = 0;
  std::optional<std::uint32_t> speaker;
  bool operator==(const WordResult&) const = default;
};
inline auto json_declaration(std::type_identity<WordResult>) {
  using namespace json::decl;
  // punctuated_word may be left off the end of the array form as well.
  return record<WordResult>("WordResult", field("word", &WordResult::word),
                            field("punctuated_word", &WordResult::punctuated_word, defaulted),
                            field("start", &WordResult::start), field("end", &WordResult::end),
                            field("confidence", &WordResult::confidence), field("speaker", &WordResult::speaker));
}

}  // namespace ql::transcription
