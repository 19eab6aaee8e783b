#include "cloud/access_token_subject.hpp"

#include <array>

#include "core/nlohmann.hpp"
#include "core/text.hpp"

namespace ql::cloud {
namespace {

// The value of a URL-safe Base64 character, or -1.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> decode_base64url(std::string_view text, bool padded) {
  if (padded) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    text.remove_suffix(pad);
    // Canonical padding: exactly what the unpadded length leaves over.
    if ((4 - text.size() % 4) % 4 != pad) return std::nullopt;
  }
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int v = sextet(c);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  // Leftover bits of the last character carry nothing and must be zero.
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::optional<std::string> access_token_subject(std::string_view token) {
  const auto first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  auto payload = token.substr(first + 1);
  if (const auto second = payload.find('.'); second != std::string_view::npos) payload = payload.substr(0, second);
  auto bytes = decode_base64url(payload, false);
  if (!bytes) bytes = decode_base64url(payload, true);
  if (!bytes) return std::nullopt;
  auto claims = nlohmann::json::parse(*bytes, nullptr, false);
  if (claims.is_discarded() || !claims.is_object()) return std::nullopt;
  auto sub = claims.find("sub");
  if (sub == claims.end() || !sub->is_string()) return std::nullopt;
  auto subject = text::trim_white_space(sub->get_ref<const std::string&>());
  if (subject.empty()) return std::nullopt;
  return std::string(subject);
}

}  // namespace ql::cloud
