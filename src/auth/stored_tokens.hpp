#pragma once
// The signed-in user's token set as it is stored: one compact JSON object
// (the same text in the token file and the credential store), and the
// rules every reader applies to it.
//
//   {"access_token":"…","refresh_token":"…"|null,"expiry":"<RFC 3339>",
//    "use_staging":false,"environment":"production"|"staging"|"local"|null,
//    "lifetime_secs":3600|null}
//
// Keys are written in this order. On reading, "access_token" and "expiry"
// are required, the others may be missing; unknown keys are skipped and a
// repeated key is an error.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/environment.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "json/codec.hpp"

namespace ql::auth {

using cloud::QuilloryEnvironment;

struct StoredTokens {
  std::string access_token;
  std::optional<std::string> refresh_token;
  // An RFC 3339 instant; written in UTC with "+00:00".
  std::string expiry;
  bool use_staging = false;
  // "production", "staging" or "local" once read (see read_stored_tokens).
  std::optional<std::string> environment;
  // The lifetime granted when the tokens were saved, in seconds.
  std::optional<std::int64_t> lifetime_secs;
  bool operator==(const StoredTokens&) const = default;
};

inline auto json_declaration(std::type_identity<StoredTokens>) {
  using namespace json::decl;
  using R = StoredTokens;
  return record<R>("StoredTokens", field("access_token", &R::access_token), field("refresh_token", &R::refresh_token),
                   field("expiry", &R::expiry), field("use_staging", &R::use_staging, defaulted),
                   field("environment", &R::environment), field("lifetime_secs", &R::lifetime_secs));
}

// Reads a stored token text. An "environment" other than the three names
// reads as none and logs the warning "[TokenStore] Unknown environment in
// stored tokens; falling back" (each time such a record is read). Errors
// are the JSON reader's descriptions.
Result<StoredTokens> read_stored_tokens(std::string_view text);

// The compact JSON text of `tokens`, keys in the stored order.
std::string write_stored_tokens(const StoredTokens& tokens);

// A token set for `environment` expiring `lifetime` after `now`.
StoredTokens make_stored_tokens(std::string access_token, std::optional<std::string> refresh_token, SystemTime now,
                                std::chrono::seconds lifetime, QuilloryEnvironment environment);

// The environment the tokens belong to: "environment" when it names one,
// else staging when "use_staging" is true, else production.
QuilloryEnvironment effective_environment(const StoredTokens& tokens);

// An expiry as stored: UTC, seconds, then a fraction only when it is not
// zero (3, 6 or 9 digits, the fewest that hold it), then "+00:00".
std::string format_token_expiry(SystemTime instant);

// Whole seconds from `now` to the record's expiry, truncated toward zero
// (negative once it has passed); nullopt when the expiry does not parse.
std::optional<std::int64_t> seconds_until_token_expiry(const StoredTokens& tokens, SystemTime now);

}  // namespace ql::auth

QL_JSON_EXTERN_RECORD(ql::auth::StoredTokens);
