#pragma once
// The account an access token names: the "sub" claim of its payload, read
// without checking the token's signature or expiry (the token store and the
// summary-template cache only need to tell accounts apart; the cloud checks
// the token itself).

#include <optional>
#include <string>
#include <string_view>

namespace ql::cloud {

// The bytes of URL-safe Base64 `text` ("-" and "_" in place of "+" and
// "/"): without "=" padding when `padded` is false, with exactly the
// canonical padding when it is true. Unused bits of the last character must
// be zero. Nullopt for anything else.
std::optional<std::string> decode_base64url(std::string_view text, bool padded);

// The token's second "."-separated piece, decoded as URL-safe Base64
// without padding or else with canonical padding, read as a JSON object
// whose "sub" member is a string; that string trimmed of Unicode white
// space. Nullopt when any step fails or the subject is blank.
std::optional<std::string> access_token_subject(std::string_view token);

}  // namespace ql::cloud
