/*
 * Walks the body once from delimiter to delimiter and copies each part out, so the result does not
 * depend on the request staying alive. A missing blank line or next delimiter ends the walk, and
 * the parts completed before it are still returned.
 */
#pragma once
// Reading a multipart/form-data body as a loopback fake received it: each
// part's name, file name, content type and bytes, in the order sent.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_server.hpp"

namespace ql::test {

struct FormPart {
  std::string name;
  std::optional<std::string> filename;
  std::optional<std::string> content_type;
  std::string body;
};

// The parts of `request`'s body; empty when it is not multipart/form-data.
inline std::vector<FormPart> form_parts(const net::ServerRequest& request) {
  std::vector<FormPart> parts;
  const auto type = std::string(request.headers.get("Content-Type").value_or(""));
  const auto at = type.find("boundary=");
  if (!type.starts_with("multipart/form-data") || at == std::string::npos) return parts;
  // The 9 is the length of "boundary=", and the rest of the header value is the boundary:
  // "boundary=xyz" gives "--xyz".
  const std::string delimiter = "--" + type.substr(at + 9);
  const std::string_view body = request.body;
  auto pos = body.find(delimiter);
  while (pos != std::string_view::npos) {
    pos += delimiter.size();
    // The closing delimiter carries a trailing "--", so no part follows it.
    if (body.substr(pos, 2) == "--") break;
    pos += 2;  // CRLF after the delimiter
    const auto head_end = body.find("\r\n\r\n", pos);
    if (head_end == std::string_view::npos) break;
    // The CRLF before a delimiter belongs to the delimiter, not the body. Searching from just
    // after the blank line lets an empty body match at once.
    const auto next = body.find("\r\n" + delimiter, head_end + 4);
    if (next == std::string_view::npos) break;
    FormPart part;
    auto head = body.substr(pos, head_end - pos);
    auto quoted = [&](std::string_view key) -> std::optional<std::string> {
      const auto k = head.find(key);
      if (k == std::string_view::npos) return std::nullopt;
      const auto start = k + key.size();
      return std::string(head.substr(start, head.find('"', start) - start));
    };
    // The leading space keeps this from matching inside filename=".
    part.name = quoted(" name=\"").value_or("");
    part.filename = quoted("filename=\"");
    for (std::size_t line = 0; line < head.size();) {
      auto end = head.find("\r\n", line);
      if (end == std::string_view::npos) end = head.size();
      auto text = head.substr(line, end - line);
      constexpr std::string_view ct = "Content-Type: ";
      // The size test comes first because std::equal reads as many characters of the line as the
      // prefix has.
      if (text.size() > ct.size() && std::equal(ct.begin(), ct.end(), text.begin(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
          }))
        part.content_type = std::string(text.substr(ct.size()));
      line = end + 2;
    }
    part.body = std::string(body.substr(head_end + 4, next - head_end - 4));
    parts.push_back(std::move(part));
    // Skips only the CRLF, leaving pos on the delimiter that the loop's top steps over.
    pos = next + 2;
  }
  return parts;
}

}  // namespace ql::test
