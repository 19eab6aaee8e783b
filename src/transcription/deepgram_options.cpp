/*
 * Builds the query text for a live stream from its options, along with the percent-encoding that
 * the file request shares and a log form of the key terms. The functions keep no state and depend
 * only on their arguments.
 */
#include "transcription/deepgram_options.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <fmt/format.h>

namespace ql::transcription {

DeepgramOptions default_deepgram_options() { return DeepgramOptions{}; }

std::string percent_encode_unreserved(std::string_view text) {
  return boost::urls::encode(text, boost::urls::unreserved_chars);
}

namespace {
const char* flag(bool v) { return v ? "true" : "false"; }
}  // namespace

// o.model is ignored in favour of `model`, which lets the caller pass the model resolved with the
// key.
std::string deepgram_listen_query(const DeepgramOptions& o, std::string_view model) {
  const std::string language = o.auto_detect_language ? std::string("multi") : o.language;
  std::string query = fmt::format(
      "model={}&encoding={}&sample_rate={}&interim_results={}&punctuate={}&smart_format={}&diarize={}"
      "&endpointing={}&language={}&utterance_end_ms={}",
      percent_encode_unreserved(model), percent_encode_unreserved(o.encoding), o.sample_rate, flag(o.interim_results),
      flag(o.punctuate), flag(o.smart_format), flag(o.diarize), o.endpointing, percent_encode_unreserved(language),
      o.utterance_end_ms);
  if (!o.keywords.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < o.keywords.size(); ++i) {
      if (i > 0) joined += ',';
      joined += o.keywords[i];
    }
    query += "&keywords=";
    // Encoding happens after joining, so the commas are encoded too: "foo bar" and "baz" give
    // "foo%20bar%2Cbaz".
    query += percent_encode_unreserved(joined);
  }
  return query;
}

std::string deepgram_keyterms_for_log(const std::vector<std::string>& keywords) {
  std::string out = "[";
  for (std::size_t i = 0; i < keywords.size(); ++i) {
    if (i > 0) out += ", ";
    // The "?" format quotes and escapes the term, so a line break inside it cannot split the log
    // line.
    out += fmt::format("{:?}", keywords[i]);
  }
  return out + "]";
}

}  // namespace ql::transcription
