/*
 * Verifies a file against a minisign signature, and separately decides whether the signed comment
 * belongs to a wanted version. verify_minisign hands out the comment only after both the file's
 * signature and the one over the comment have held. check_signed_version does no cryptography, so
 * it must be given that returned text and not a comment read straight from a signature file. Both
 * report refusals as a failed Result with a message.
 */
#include "updater/minisign.hpp"

#include <fmt/format.h>

#include <sodium.h>

#include <array>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace ql::updater {
namespace {

// The decoded bytes never outnumber the characters, so a buffer of the text's size is enough and
// is cut to length afterwards. Spaces and line breaks are skipped; with no end pointer passed,
// libsodium fails on any other leftover text.
std::optional<std::string> base64_decode(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \r\n\t",
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

// Empty lines in the middle are kept, so that callers can pick lines by index, but a final newline
// adds none: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.emplace_back(line);
    start = end + 1;
  }
  return out;
}

// The key or signature line of a minisign file given as base64 of the file.
Result<std::string> decoded_line(std::string_view file_base64, std::size_t line, std::string_view what) {
  // Base64 is undone twice: first around the whole file, then on the chosen line, counted from 0.
  auto file = base64_decode(file_base64);
  if (!file) return fail(std::string(what) + " is not valid base64");
  auto lines = lines_of(*file);
  if (lines.size() <= line) return fail(std::string(what) + " is incomplete");
  auto bytes = base64_decode(lines[line]);
  if (!bytes) return fail(std::string(what) + " is not valid base64");
  return *bytes;
}

}  // namespace

Result<std::string> verify_minisign(std::string_view public_key_base64, std::string_view signature_base64,
                                    const std::filesystem::path& file, std::uint64_t max_legacy_bytes) {
  // sodium_init gives 1 when the library is already started, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return fail("The signature library cannot start");
  const auto key = QL_TRY(decoded_line(public_key_base64, 1, "The update public key"));
  // The decoded line is 2 bytes of algorithm, 8 of key id and 32 of key, 42 in all. The fixed
  // offsets below rely on this length.
  if (key.size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || key.compare(0, 2, "Ed") != 0)
    return fail("The update public key is not a minisign Ed25519 key");
  auto signature_file = base64_decode(signature_base64);
  if (!signature_file) return fail("The update signature is not valid base64");
  const auto lines = lines_of(*signature_file);
  if (lines.size() < 4 || !lines[2].starts_with("trusted comment: ")) return fail("The update signature is incomplete");
  auto signature = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  if (!signature || !global || signature->size() != 2 + 8 + crypto_sign_BYTES || global->size() != crypto_sign_BYTES)
    return fail("The update signature does not decode");
  // The two kinds differ only in the case of the second letter, so the comparison must stay
  // case-sensitive.
  const bool prehashed = signature->compare(0, 2, "ED") == 0;
  if (!prehashed && signature->compare(0, 2, "Ed") != 0) return fail("The update signature uses an unknown algorithm");
  // Matching ids only show which key was meant and give a clearer error; the proof is the Ed25519
  // check further down.
  if (signature->compare(2, 8, key, 2, 8) != 0) return fail("The update was signed with another key");
  // Both pointers look into key and signature, which must stay unchanged until the last check.
  const auto* public_key = reinterpret_cast<const unsigned char*>(key.data() + 10);
  const auto* signature_bytes = reinterpret_cast<const unsigned char*>(signature->data() + 10);

  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("The downloaded update cannot be read");
  std::vector<unsigned char> message;
  if (prehashed) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::array<char, 64 * 1024> buffer{};
    while (in) {
      in.read(buffer.data(), buffer.size());
      // The last read is usually short and sets the fail state, but its bytes still count, hence
      // gcount: 100000 bytes are hashed as 65536 and then 34464.
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                static_cast<unsigned long long>(in.gcount()));
    }
    if (in.bad()) return fail("The downloaded update cannot be read");
    message.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&state, message.data(), message.size());
  } else {
    // The signature covers the file's own bytes here, so they must all be in memory. The size is
    // checked before the buffer grows to it.
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > max_legacy_bytes) return fail("The downloaded update is too large for its signature kind");
    message.resize(size);
    in.read(reinterpret_cast<char*>(message.data()), static_cast<std::streamsize>(size));
    if (static_cast<std::uint64_t>(in.gcount()) != size) return fail("The downloaded update cannot be read");
  }
  if (crypto_sign_verify_detached(signature_bytes, message.data(), message.size(), public_key) != 0)
    return fail("The update's signature does not match");
  // The second signature covers the 64 raw signature bytes followed by the comment without its
  // prefix. This ties the comment to this one signature, so it cannot be moved to another.
  std::string global_message(signature->data() + 10, crypto_sign_BYTES);
  global_message += lines[2].substr(std::strlen("trusted comment: "));
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(global_message.data()), global_message.size(),
                                  public_key) != 0)
    return fail("The update's trusted comment does not match its signature");
  return std::string(lines[2].substr(std::strlen("trusted comment: ")));
}

namespace {

std::string_view without_v(std::string_view version) {
  if (version.starts_with('v') || version.starts_with('V')) version.remove_prefix(1);
  return version;
}

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether `name` holds `version` as a whole: not inside a longer number
// before it, and not followed by more of a version (".4", "1", "-beta").
bool name_carries_version(std::string_view name, std::string_view version) {
  // A rejected place does not end the search: in "app1.2.3_1.2.3" the first 1.2.3 follows a
  // letter, the second is accepted. version must not be empty, which the caller ensures.
  for (auto at = name.find(version); at != std::string_view::npos; at = name.find(version, at + 1)) {
    const std::size_t end = at + version.size();
    // A "v" before the number is allowed if it stands alone: "app-v1.2.3" passes for 1.2.3, while
    // "rev1.2.3" and "11.2.3" do not.
    const bool clean_start = at == 0 || !(is_alnum(name[at - 1]) || name[at - 1] == '.') ||
                             ((name[at - 1] == 'v' || name[at - 1] == 'V') && (at == 1 || !is_alnum(name[at - 2])));
    const auto continues = [&](std::size_t i) {
      if (i >= name.size()) return false;
      if (is_alnum(name[i])) return true;
      if (i + 1 >= name.size()) return false;
      const char next = name[i + 1];
      // A dot continues the version only before a digit, so "1.2.3.tar" ends after the 3. A hyphen
      // or plus before any letter or digit continues it, so "1.2.3-amd64" does not count as 1.2.3.
      if (name[i] == '.') return next >= '0' && next <= '9';
      return (name[i] == '-' || name[i] == '+') && is_alnum(next);
    };
    if (clean_start && !continues(end)) return true;
  }
  return false;
}

}  // namespace

Result<void> check_signed_version(std::string_view trusted_comment, std::string_view version) {
  const auto refuse = [&] { return fail(fmt::format("The update's signature is not for version {}", version)); };
  const auto wanted = without_v(version);
  std::optional<std::string_view> file_name;
  bool named = false;
  std::size_t start = 0;
  // An empty wanted version skips the loop and ends in a refusal.
  while (!wanted.empty() && start <= trusted_comment.size()) {
    auto end = trusted_comment.find('\t', start);
    if (end == std::string_view::npos) end = trusted_comment.size();
    const auto field = trusted_comment.substr(start, end - start);
    start = end + 1;
    if (field.starts_with("version:")) {
      // One differing "version:" field refuses at once, whatever the file name says; several must
      // all agree.
      if (without_v(field.substr(std::strlen("version:"))) != wanted) return refuse();
      named = true;
    } else if (field.starts_with("file:")) {
      file_name = field.substr(std::strlen("file:"));
    }
  }
  if (named || (file_name && name_carries_version(*file_name, wanted))) return {};
  return refuse();
}

}  // namespace ql::updater
