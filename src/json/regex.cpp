#define PCRE2_CODE_UNIT_WIDTH 8
#include "json/regex.hpp"

#include <pcre2.h>

#include <fmt/format.h>

namespace ql::json {

// Frees the compiled pattern when the last Regex sharing it goes. A copy of this struct would free
// the same code twice, so it is built in place and reached through the shared pointer.
struct Regex::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

Result<Regex> Regex::compile(std::string_view pattern, Mode mode) {
  const std::uint32_t options = mode == Mode::Unicode ? PCRE2_UTF | PCRE2_UCP : 0u;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                                   &offset, nullptr);
  if (!code) {
    PCRE2_UCHAR text[256] = {};
    pcre2_get_error_message(error, text, sizeof text);
    return fail(fmt::format("Invalid regular expression at offset {}: {}", offset, reinterpret_cast<char*>(text)));
  }
  auto owned = std::make_shared<Code>();
  owned->code = code;
  return Regex(std::move(owned));
}

bool Regex::search(std::string_view subject) const {
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(code_->code, nullptr), &pcre2_match_data_free);
  if (!data) return false;
  // An empty view may carry no pointer at all.
  const char* text = subject.data() ? subject.data() : "";
  // The match data is sized from the pattern, so every group fits and a match gives a positive
  // count; failures and "no match" are negative.
  const int rc =
      pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text), subject.size(), 0, 0, data.get(), nullptr);
  return rc >= 0;
}

// Copies the text between matches: `b+` on "abbc" matches bytes 1 to 3, so "a" is appended,
// kept_from becomes 3, and the tail adds "c" for "ac".
std::string Regex::remove_all(std::string_view subject) const {
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(code_->code, nullptr), &pcre2_match_data_free);
  if (!data) return std::string(subject);
  const char* text = subject.data() ? subject.data() : "";
  const auto* bytes = reinterpret_cast<PCRE2_SPTR>(text);
  std::string out;
  PCRE2_SIZE at = 0;
  PCRE2_SIZE kept_from = 0;
  while (at <= subject.size()) {
    // Passes the whole subject with a start offset, not a shortened view, so anchors and
    // lookbehind still see the text before `at`.
    const int rc = pcre2_match(code_->code, bytes, subject.size(), at, 0, data.get(), nullptr);
    if (rc < 0) break;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    out.append(text + kept_from, ovector[0] - kept_from);
    kept_from = ovector[1];
    if (ovector[1] > ovector[0]) {
      at = ovector[1];
      continue;
    }
    // An empty match: step over one character so the search moves on.
    if (at >= subject.size()) break;
    // Skips UTF-8 continuation bytes too, as a Unicode search must start on a character boundary:
    // past a two-byte character at 0, `at` goes to 1, then 2. The stepped-over character is kept,
    // because kept_from stays at the empty match.
    at = ovector[1] + 1;
    while (at < subject.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  out.append(text + kept_from, subject.size() - kept_from);
  return out;
}

}  // namespace ql::json
