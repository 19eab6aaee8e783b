#pragma once
// The settings of one Deepgram live stream and the request they make: the
// query of the streaming endpoint "/v1/listen".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ql::transcription {

struct DeepgramOptions {
  std::string model = "nova-3";
  std::string encoding = "linear16";
  std::string language = "en";
  // Key terms to boost; sent only when not empty.
  std::vector<std::string> keywords;
  std::uint32_t sample_rate = 16000;
  std::uint32_t endpointing = 300;  // ms
  std::uint32_t utterance_end_ms = 1000;
  bool interim_results = true;
  bool punctuate = true;
  bool smart_format = true;
  bool diarize = true;
  // Sends the language "multi" instead of `language`.
  bool auto_detect_language = false;
  bool operator==(const DeepgramOptions&) const = default;
};

// The front end's name for the same record.
using DeepgramStreamConfig = DeepgramOptions;

// The defaults above.
DeepgramOptions default_deepgram_options();

// RFC 3986 percent-encoding: A-Z, a-z, 0-9, "-", ".", "_" and "~" stay;
// every other byte becomes "%" and two upper-case hexadecimal digits.
std::string percent_encode_unreserved(std::string_view text);

// The query text (without "?") for `options` with `model` in place of the
// options' model: model, encoding, sample_rate, interim_results, punctuate,
// smart_format, diarize, endpointing, language ("multi" when detection is
// on) and utterance_end_ms in this order, then "keywords" (the key terms
// joined by "," and encoded) when there are any. Every text value is
// percent-encoded, so a model or language from outside cannot add or
// change parameters.
std::string deepgram_listen_query(const DeepgramOptions& options, std::string_view model);

// The key terms as the log shows them: ["foo bar", "baz"].
std::string deepgram_keyterms_for_log(const std::vector<std::string>& keywords);

}  // namespace ql::transcription
