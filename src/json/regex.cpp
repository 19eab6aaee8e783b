#define PCRE2_CODE_UNIT_WIDTH 8
#include "json/regex.hpp"

#include <pcre2.h>

#include <fmt/format.h>

namespace ql::json {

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
  const int rc =
      pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text), subject.size(), 0, 0, data.get(), nullptr);
  return rc >= 0;
}

}  // namespace ql::json
