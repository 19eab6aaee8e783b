#pragma once
// The three cloud environments, how a request's environment is chosen, and
// the check that the stored sign-in tokens belong to it.
//
// Two rules choose the environment; a request uses exactly one:
//   from the front end's flags: local when useLocal, else staging when
//     useStaging, else production (environment_from_flags);
//   from the settings: local when use_local_environment(), else staging
//     when use_staging_environment(), else production
//     (settings_environment).
// Nothing is cached: every call reads the settings store and the token
// store afresh, so a change takes effect at the next call. The rules read
// what a CloudEnvironment holds: the settings stores ("settings.json") and
// the sign-in's token store.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/cloud_error.hpp"
#include "core/error.hpp"
#include "core/service_slot.hpp"
#include "core/settings_store.hpp"

namespace ql::cloud {

enum class QuilloryEnvironment : std::uint8_t { Production = 0, Staging = 1, Local = 2 };

// "production", "staging", "local".
std::string_view environment_name(QuilloryEnvironment environment);
// The exact, lower-case text; nullopt for anything else.
std::optional<QuilloryEnvironment> parse_environment_name(std::string_view text);

// Rule 1: local when `use_local`, else staging when `use_staging`, else
// production.
QuilloryEnvironment environment_from_flags(std::optional<bool> use_staging, std::optional<bool> use_local);

// The part of the sign-in token store that every subsystem may ask: which
// environment the stored tokens were issued for. The sign-in subsystem
// provides the real one; the program's wiring puts it in the cloud
// services record's environment.
class TokenStore {
 public:
  virtual ~TokenStore() = default;
  // The environment ("production", "staging" or "local") the stored sign-in
  // token record was issued for; an error text when no record is stored or
  // it cannot be read. Token expiry plays no part; no network access. Safe
  // for concurrent use.
  virtual Result<std::string> stored_tokens_environment() const = 0;
};

// What the environment rules read. A copy refers to the same parts (the
// program's settings stores and the one slot of the token store).
struct CloudEnvironment {
  SettingsStores& settings;
  // Never null; empty while no token store is there (no stored tokens).
  std::shared_ptr<ServiceSlot<TokenStore>> token_store;

  // The token store, or null.
  std::shared_ptr<TokenStore> tokens() const { return token_store ? token_store->get() : nullptr; }
};

// The environment of the stored tokens, through the token store. Fails when
// there is none ("Not authenticated"), it fails, or it names no
// environment.
Result<QuilloryEnvironment> stored_tokens_environment(const CloudEnvironment& environment);

// The JSON boolean under "use_local_ql" when it holds one; otherwise
// (absent, another kind, the store cannot be opened) whether the stored
// tokens were issued for local. Never fails; logs nothing.
bool use_local_environment(const CloudEnvironment& environment);
// False when use_local_environment() is true; otherwise the JSON boolean
// under "use_staging" when it holds one, else whether the stored tokens
// were issued for staging. Never fails.
bool use_staging_environment(const CloudEnvironment& environment);
// Rule 2, composed from the two above.
QuilloryEnvironment settings_environment(const CloudEnvironment& environment);

// Passes when the stored tokens belong to `requested`, or when no tokens
// can be read (the request then fails later where the token is needed, if
// at all). Otherwise logs the mismatch and fails with "Authentication error:
// You are logged into <stored> but trying to access <requested>. Please
// logout and login again."
Result<void> check_token_environment(const CloudEnvironment& environment, QuilloryEnvironment requested);

// The selected workspace id exactly as stored, when "selected_workspace"
// holds a string that is not blank. Fails with ApiError "No workspace
// selected. Select a workspace in Settings > Account." or "Failed to open
// settings: <store error>".
CloudResult<std::string> require_selected_workspace(SettingsStores& settings);

}  // namespace ql::cloud
