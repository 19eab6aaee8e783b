/*
 * Encodes text byte by byte for use in URLs. with_form_query adds the output of form_urlencoded to
 * a URL, while percent_encode_segment shares the hex escaping but keeps a different set of bytes.
 * A multi-byte UTF-8 character becomes one escape per byte.
 */
#include "net/form_query.hpp"

namespace ql::net {
namespace form_query_detail {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_alnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The high and low four bits each index kHex: "/" is 0x2F, so 2 and 15 give "%2F". A signed,
// negative value would index outside the table.
void append_escaped(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

void append_form_encoded(std::string& out, std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') out += ch;
    else if (c == ' ') out += '+';
    else append_escaped(out, c);
  }
}

}  // namespace form_query_detail

std::string form_urlencoded(const FormPairs& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    // Each pair writes at least "=", so out is empty only before the first one.
    if (!out.empty()) out += '&';
    form_query_detail::append_form_encoded(out, key);
    out += '=';
    form_query_detail::append_form_encoded(out, value);
  }
  return out;
}

std::string with_form_query(std::string url, const FormPairs& pairs) {
  if (pairs.empty()) return url;
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += form_urlencoded(pairs);
  return url;
}

// Unlike in the form encoding, a space becomes "%20", "~" stays and "*" is escaped.
std::string percent_encode_segment(std::string_view segment) {
  std::string out;
  for (const char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    if (form_query_detail::is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += ch;
    else form_query_detail::append_escaped(out, c);
  }
  return out;
}

}  // namespace ql::net
