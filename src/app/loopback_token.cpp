/*
 * Makes the token from OpenSSL's random bytes and checks requests against it, trying the header
 * first and the query parameter second.
 */
#include "app/loopback_token.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

#include <boost/url/parse.hpp>
#include <fmt/format.h>

namespace ql::app {

namespace {

// The size test comes first because CRYPTO_memcmp reads `token.size()` bytes from both sides.
bool loopback_token_equals(std::string_view given, const std::string& token) {
  return given.size() == token.size() && CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

}  // namespace

std::string make_loopback_token() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("no random bytes for a loopback token");
  std::string out;
  // Two digits per byte, zero-padded: 5 gives "05", which keeps the length fixed.
  for (auto b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

// Takes the first parameter that has a value: "?token&token=ab" gives "ab", "?token=" an empty
// string.
std::optional<std::string> loopback_query_param(const net::ServerRequest& request, std::string_view name) {
  auto parsed = boost::urls::parse_origin_form(request.target);
  if (!parsed) return std::nullopt;
  for (auto param : parsed->params())
    if (param.key == name && param.has_value) return std::string(param.value);
  return std::nullopt;
}

bool loopback_token_matches(const net::ServerRequest& request, const std::string& token, std::string_view header) {
  // Otherwise an empty "token=" would match an empty token.
  if (token.empty()) return false;
  if (auto h = request.headers.get(header); h && loopback_token_equals(*h, token)) return true;
  if (auto q = loopback_query_param(request, "token"); q && loopback_token_equals(*q, token)) return true;
  return false;
}

}  // namespace ql::app
