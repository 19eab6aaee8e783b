// Turns a token set into its stored JSON text and back, and derives the environment and remaining
// lifetime from a stored record. Reading clears an environment name that is not recognised, and
// effective_environment then decides from the older-style flag beside it. Expiry travels as text,
// so it is formatted when a set is made and parsed again when the time left is asked for.
#define QL_LOG_TARGET "quillory_recorder_lib::auth::token_store"
#include "auth/stored_tokens.hpp"

#include "core/logger.hpp"
#include "json/time.hpp"

namespace ql::auth {

Result<StoredTokens> read_stored_tokens(std::string_view text) {
  auto tokens = QL_TRY(json::read<StoredTokens>(text));
  // Only the returned record changes, not the text it came from. For example, "environment":"qa"
  // with "use_staging":true loses the name here, and effective_environment then answers Staging.
  if (tokens.environment && !cloud::parse_environment_name(*tokens.environment)) {
    QL_WARN("[TokenStore]", "Unknown environment in stored tokens; falling back");
    tokens.environment.reset();
  }
  return tokens;
}

std::string write_stored_tokens(const StoredTokens& tokens) { return json::write(tokens); }

StoredTokens make_stored_tokens(std::string access_token, std::optional<std::string> refresh_token, SystemTime now,
                                std::chrono::seconds lifetime, QuilloryEnvironment environment) {
  StoredTokens tokens;
  tokens.access_token = std::move(access_token);
  tokens.refresh_token = std::move(refresh_token);
  tokens.expiry = format_token_expiry(now + lifetime);
  // Local also leaves this false, so only the environment name tells a local set from a production
  // one.
  tokens.use_staging = environment == QuilloryEnvironment::Staging;
  tokens.environment = std::string(cloud::environment_name(environment));
  tokens.lifetime_secs = lifetime.count();
  return tokens;
}

QuilloryEnvironment effective_environment(const StoredTokens& tokens) {
  if (tokens.environment)
    if (auto named = cloud::parse_environment_name(*tokens.environment)) return *named;
  return tokens.use_staging ? QuilloryEnvironment::Staging : QuilloryEnvironment::Production;
}

std::string format_token_expiry(SystemTime instant) {
  return json::format_rfc3339(instant, json::Fraction::automatic, json::UtcOffset::plus_zero);
}

std::optional<std::int64_t> seconds_until_token_expiry(const StoredTokens& tokens, SystemTime now) {
  auto expiry = json::parse_rfc3339(tokens.expiry);
  if (!expiry) return std::nullopt;
  // Truncation means half a second past expiry still gives 0, not a negative number.
  return std::chrono::duration_cast<std::chrono::seconds>(expiry->instant - now).count();
}

}  // namespace ql::auth

QL_JSON_INSTANTIATE_RECORD(ql::auth::StoredTokens);
