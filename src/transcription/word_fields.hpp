#pragma once
// Reading one word of a transcript answer, in the shape both the Quillory
// cloud and Deepgram send: "word", "start", "end" and "confidence", with an
// optional "speaker".

#include <cstdint>
#include <optional>
#include <string>

#include "core/nlohmann.hpp"

namespace ql::transcription {

// Copies "word" (a string) and "start", "end" and "confidence" (numbers)
// into `word`; false, leaving it untouched, when one is missing or of
// another type.
template <class Word>
bool read_word_fields(const nlohmann::json& w, Word& word) {
  auto text = w.find("word");
  auto start = w.find("start");
  auto end = w.find("end");
  auto confidence = w.find("confidence");
  if (text == w.end() || !text->is_string() || start == w.end() || !start->is_number() || end == w.end() ||
      !end->is_number() || confidence == w.end() || !confidence->is_number())
    return false;
  word.word = text->get<std::string>();
  word.start = start->get<double>();
  word.end = end->get<double>();
  word.confidence = confidence->get<double>();
  return true;
}

// Copies "speaker" into `speaker` when present and not null; false when it
// is there but not an unsigned number that fits 32 bits.
inline bool read_word_speaker(const nlohmann::json& w, std::optional<std::uint32_t>& speaker) {
  auto found = w.find("speaker");
  if (found == w.end() || found->is_null()) return true;
  if (!found->is_number_unsigned() || found->get<std::uint64_t>() > 0xFFFFFFFFull) return false;
  speaker = static_cast<std::uint32_t>(found->get<std::uint64_t>());
  return true;
}

}  // namespace ql::transcription
