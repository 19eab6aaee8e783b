/*
 * Turns the free text of a transcription error into a fixed code and a sentence for the user, and
 * separately checks whether a provider has the account or key it needs. Error text is lowered once
 * and searched for the phrases of ordered rule tables. Quillory errors go through the cloud table
 * first and fall back to the general one, which ends in a catch-all, so a failed start always gets
 * a code. The readiness check asks an accounts object, either the one in the services record or
 * one that reads the stored credentials.
 */
#include "dictation/stream_failures.hpp"

#include <initializer_list>
#include <memory>

#include <fmt/format.h>

#include "cloud/auth_context.hpp"
#include "cloud/cloud_services.hpp"
#include "providers/api_keys.hpp"
#include "providers/provider_services.hpp"

namespace ql::dictation {
namespace {

// One row of a table: any one of the phrases selects the code and message. The phrases must be
// lower case, since they are compared with lowered text.
struct FailureRule {
  // The list does not own its phrases; it refers to an array that lives as long as the table. A
  // rule that outlives the table it was copied from would dangle.
  std::initializer_list<std::string_view> phrases;
  std::string_view code;
  std::string_view message;  // "{}": the provider's display name
};

// First matching rule wins; the order is part of the meaning (a Deepgram
// "unauthorized ... connect failed" is an authentication failure).
const FailureRule kStartRules[] = {
    {{"timed out"}, "stream_connect_timeout", "{} could not connect before the transcription timeout."},
    {{"notauthenticated", "not authenticated", "unauthorized"},
     "provider_authentication_failed",
     "{} could not authenticate. Sign in again and retry."},
    {{"permissiondenied", "permission denied"},
     "provider_permission_denied",
     "{} rejected transcription for the selected workspace or plan."},
    {{"insufficientcredits", "insufficient credits"},
     "provider_insufficient_credits",
     "{} transcription has no credits remaining."},
    {{"ratelimited", "rate limited"}, "provider_rate_limited", "{} temporarily rate-limited transcription."},
    {{"noapikey", "no api key", "invalidapikey", "invalid api key"},
     "provider_api_key_invalid",
     "{} needs a valid API key before it can transcribe."},
    {{"networkerror", "network error", "websocketerror", "websocket error", "connect failed"},
     "provider_connection_failed",
     "{} could not open a transcription connection. Check the network and retry."},
    {{"dictation ended before"}, "stream_ended_during_start", "{} did not finish connecting before dictation ended."},
};
// Used when no start rule matches, so an unfamiliar error still yields a code and a readable
// sentence.
constexpr std::string_view kStartFailedCode = "stream_start_failed";
constexpr std::string_view kStartFailedMessage = "{} could not start its transcription stream.";
constexpr std::string_view kConnectingAtReleaseMessage = "{} was still connecting when dictation ended.";

// Here too the first match wins, but credits come before authentication: "unauthorized:
// insufficient credits" is a credits failure. These messages are returned as they stand, without
// formatting, so a "{}" in one would reach the user literally.
const FailureRule kCloudRules[] = {
    {{"insufficientcredits", "insufficient credits", "credits_exhausted", "credits are unavailable",
      "no credits remaining"},
     "provider_insufficient_credits",
     "Quillory transcription credits are unavailable for the selected workspace. Check your workspace and "
     "available credits in Settings > Account, then retry."},
    {{"notauthenticated", "not authenticated", "unauthorized", "could not authenticate"},
     "provider_authentication_failed",
     "Quillory could not authenticate your account. Sign in again in Settings > Account, then retry."},
    {{"permissiondenied", "permission denied", "no workspace selected", "workspace not found",
      "subscription is not active", "selected workspace or plan"},
     "provider_permission_denied",
     "Quillory transcription is unavailable for the selected workspace or plan. Check your workspace and "
     "account access in Settings > Account, then retry."},
};

constexpr std::string_view kApiKeyMissingMessage = "Deepgram needs an API key in Settings before it can transcribe.";

// Only A to Z are lowered: the phrases are ASCII, and other letters stay
// as they are.
std::string ascii_lower_copy(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Finds a phrase anywhere in the text. Errors may carry a run-together name or plain words, so the
// tables list both: "NotAuthenticated" is lowered to "notauthenticated" and matches that spelling.
bool rule_matches(const FailureRule& rule, const std::string& lowered) {
  for (auto phrase : rule.phrases)
    if (lowered.find(phrase) != std::string::npos) return true;
  return false;
}

// fmt::runtime is required because the format string comes from a table and is not a compile-time
// constant. A malformed placeholder therefore shows up as an exception at run time and not as a
// build error.
std::string with_provider(std::string_view message, const DictationStreamProvider& provider) {
  return fmt::format(fmt::runtime(message), provider.display_name());
}

DictationStreamOutcome failed_start(const DictationStreamProvider& provider, std::string code, std::string message) {
  return DictationStreamOutcome{provider, {}, std::move(code), std::move(message)};
}

}  // namespace

std::string_view DictationStreamProvider::id() const {
  switch (kind) {
    case DictationStreamProviderKind::AppleSpeech: return "apple_speech";
    case DictationStreamProviderKind::Quillory: return "ql_transcription";
    case DictationStreamProviderKind::Deepgram: return "deepgram";
  }
  // Reached only when `kind` holds none of the listed values; the display name and the debug text
  // fall back to Quillory in the same way. With no default case, the compiler can warn when a new
  // kind is left out.
  return "ql_transcription";
}

std::string_view DictationStreamProvider::display_name() const {
  switch (kind) {
    case DictationStreamProviderKind::AppleSpeech: return "Apple Speech";
    case DictationStreamProviderKind::Quillory: return "Quillory";
    case DictationStreamProviderKind::Deepgram: return "Deepgram";
  }
  return "Quillory";
}

std::string provider_debug_text(const DictationStreamProvider& provider) {
  switch (provider.kind) {
    case DictationStreamProviderKind::AppleSpeech: return "AppleSpeech";
    case DictationStreamProviderKind::Deepgram: return "Deepgram";
    case DictationStreamProviderKind::Quillory:
      // {:?} writes the model quoted and escaped: a model named base gives Quillory(Some("base")).
      return provider.model ? fmt::format("Quillory(Some({:?}))", *provider.model) : "Quillory(None)";
  }
  return "Quillory(None)";
}

// There is no error text to classify in this case, so the code is fixed and only the provider's
// name varies.
DictationStreamOutcome stream_connecting_at_release_failure(const DictationStreamProvider& provider) {
  return failed_start(provider, "stream_connecting_at_release", with_provider(kConnectingAtReleaseMessage, provider));
}

// An empty result means that no cloud rule applies, not that the error is harmless; the caller has
// to supply its own fallback.
std::optional<DictationFailure> classify_cloud_transcription_error(std::string_view error) {
  const std::string lowered = ascii_lower_copy(error);
  for (const auto& rule : kCloudRules)
    if (rule_matches(rule, lowered)) return DictationFailure{std::string(rule.code), std::string(rule.message)};
  return std::nullopt;
}

DictationStreamOutcome classify_stream_start_error(const DictationStreamProvider& provider, std::string_view error) {
  // The order matters for text that fits both tables. "timed out: workspace not found" becomes
  // provider_permission_denied for Quillory, but stream_connect_timeout for Deepgram, which skips
  // this step.
  if (provider.kind == DictationStreamProviderKind::Quillory) {
    if (auto cloud = classify_cloud_transcription_error(error))
      return failed_start(provider, std::move(cloud->code), std::move(cloud->message));
  }
  // Quillory errors unknown to the cloud table arrive here as well: "rate limited" gives "Quillory
  // temporarily rate-limited transcription."
  const std::string lowered = ascii_lower_copy(error);
  for (const auto& rule : kStartRules)
    if (rule_matches(rule, lowered))
      return failed_start(provider, std::string(rule.code), with_provider(rule.message, provider));
  return failed_start(provider, std::string(kStartFailedCode), with_provider(kStartFailedMessage, provider));
}

Task<Result<void>> StoredStreamProviderAccounts::require_quillory_session() {
  // The sign-in is checked before the workspace, so a user who lacks both is told to sign in
  // first. Only the success of the token call counts; the token is dropped. The services pointer
  // is a temporary that lasts until the whole condition is evaluated, and so covers the await.
  if (!co_await cloud::get_valid_access_token(*cloud::wired_cloud_services(app_)))
    co_return fail(std::string(kQuilloryLoginRequired));
  if (!cloud::require_selected_workspace(app_.settings)) co_return fail(std::string(kQuilloryWorkspaceRequired));
  co_return Result<void>{};
}

Task<Result<std::optional<std::string>>> StoredStreamProviderAccounts::stored_api_key(std::string_view provider) {
  auto parsed = providers::parse_cloud_provider(provider);
  // An unknown provider name is an error, whereas a provider without a key is a success holding an
  // empty optional. Callers must test both layers.
  if (!parsed) co_return std::unexpected(std::move(parsed.error()));
  auto stored = co_await providers::load_stored_api_key(*providers::wired_provider_services(app_), *parsed);
  // No key stored (or no key store) is no key; the key itself goes back only
  // to the caller that asked.
  if (!stored) co_return std::optional<std::string>();
  co_return std::optional<std::string>(std::move(stored->api_key));
}

Task<std::optional<DictationFailure>> check_stream_provider_readiness(DictationServices services,
                                                                      DictationStreamProvider provider) {
  std::shared_ptr<StreamProviderAccounts> accounts = services.accounts;
  // An accounts object in the record takes precedence, which lets a caller substitute its own. The
  // local shared pointer keeps either one alive across the awaits below.
  if (!accounts) accounts = std::make_shared<StoredStreamProviderAccounts>(services.handle);
  switch (provider.kind) {
    case DictationStreamProviderKind::AppleSpeech:
      co_return std::nullopt;
    case DictationStreamProviderKind::Quillory: {
      auto session = co_await accounts->require_quillory_session();
      if (session) co_return std::nullopt;
      const std::string& text = session.error().message;
      // The code depends on the lower-case word "workspace" in the message, so rewording a session
      // error can change the code reported. Any other session error counts as failed
      // authentication.
      std::string code = text.find("workspace") != std::string::npos ? "quillory_workspace_required"
                                                                     : "provider_authentication_failed";
      co_return DictationFailure{std::move(code), text};
    }
    case DictationStreamProviderKind::Deepgram: {
      // A failed lookup and an absent key are reported alike, as a missing API key; the lookup's
      // own error text is not passed on.
      auto key = co_await accounts->stored_api_key(provider.id());
      // The key itself is not kept: only whether there is one.
      if (key && *key) co_return std::nullopt;
      co_return DictationFailure{"provider_api_key_missing", std::string(kApiKeyMissingMessage)};
    }
  }
  co_return std::nullopt;
}

}  // namespace ql::dictation
