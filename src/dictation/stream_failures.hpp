#pragma once
// Why a dictation stream could not start, as a stable failure code and a
// message for the user: the readiness check run beside every start, the
// classification of a start's error text, the placeholder stored while a
// start is still connecting, and the classification of the Quillory cloud
// transcription service's errors (which the clip transcription uses too).
// Provider messages carry the provider's display name in place of "{}".

#include <optional>
#include <string>
#include <string_view>

#include "cloud/quillory_session.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "dictation/dictation_services.hpp"
#include "platform/app_handle.hpp"

namespace ql::dictation {

enum class DictationStreamProviderKind { AppleSpeech, Quillory, Deepgram };

// The streaming speech provider of a dictation.
struct DictationStreamProvider {
  DictationStreamProviderKind kind = DictationStreamProviderKind::Quillory;
  // Quillory only: "gpt-transcribe", "gpt-4o-transcribe", ...
  std::optional<std::string> model;
  bool operator==(const DictationStreamProvider&) const = default;

  // "apple_speech", "ql_transcription", "deepgram".
  std::string_view id() const;
  // "Apple Speech", "Quillory", "Deepgram".
  std::string_view display_name() const;
};

// The provider as log lines write it: "AppleSpeech", "Deepgram",
// "Quillory(None)" or "Quillory(Some(\"gpt-4o-transcribe\"))".
std::string provider_debug_text(const DictationStreamProvider& provider);

// How a dictation stream ended (or failed to start: then the transcript is
// empty and both failure fields are set).
struct DictationStreamOutcome {
  DictationStreamProvider provider;
  std::string transcript;
  std::optional<std::string> failure_code;
  std::optional<std::string> failure_message;
  bool operator==(const DictationStreamOutcome&) const = default;
};

struct DictationFailure {
  std::string code;
  std::string message;
  bool operator==(const DictationFailure&) const = default;
};

// The placeholder stored when the microphone is armed: code
// "stream_connecting_at_release", "{} was still connecting when dictation
// ended.".
DictationStreamOutcome stream_connecting_at_release_failure(const DictationStreamProvider& provider);

// A start's error text as a failure. The text is matched with its ASCII
// letters lower-cased, by substring, first rule wins: the cloud rules (for
// Quillory only), "timed out", authentication, permission, credits, rate
// limit, API key, connection, "dictation ended before", and otherwise
// "stream_start_failed".
DictationStreamOutcome classify_stream_start_error(const DictationStreamProvider& provider, std::string_view error);

// An error of the Quillory cloud transcription service: credits,
// authentication or permission, each with the service's own message; none
// for any other error.
std::optional<DictationFailure> classify_cloud_transcription_error(std::string_view error);

// What the readiness check needs of the sign-in and key subsystems. A test
// puts its own in the services record; without one, the accounts as the
// program keeps them (below) answer.
class StreamProviderAccounts {
 public:
  virtual ~StreamProviderAccounts() = default;
  // Success when signed in with a workspace selected; otherwise the user
  // text ("Quillory login required. ...", "Quillory workspace required. ...").
  virtual Task<Result<void>> require_quillory_session() = 0;
  // The stored API key of `provider` ("deepgram"); none when there is none.
  virtual Task<Result<std::optional<std::string>>> stored_api_key(std::string_view provider) = 0;
};

inline constexpr std::string_view kQuilloryLoginRequired = cloud::kQuilloryLoginRequiredText;
inline constexpr std::string_view kQuilloryWorkspaceRequired =
    "Quillory workspace required. Select a workspace in Settings \u2192 Account.";

// The accounts as the program keeps them: signed in means a valid access
// token can be had (cloud::get_valid_access_token), a workspace means a
// non-blank "selected_workspace" setting, and a key is the API key store's
// (none without a key store). The sign-in and the key store still take the
// whole application handle (the services record's seam).
class StoredStreamProviderAccounts final : public StreamProviderAccounts {
 public:
  explicit StoredStreamProviderAccounts(platform::AppHandle app) : app_(app) {}
  Task<Result<void>> require_quillory_session() override;
  Task<Result<std::optional<std::string>>> stored_api_key(std::string_view provider) override;

 private:
  platform::AppHandle app_;
};

// Nothing when the provider can stream now; otherwise why not. Apple
// Speech: ready. Quillory: the session check; its error text is the
// message, with "quillory_workspace_required" when the text contains
// "workspace" (exact case), else "provider_authentication_failed".
// Deepgram: a stored key, else "provider_api_key_missing". The accounts are
// the record's, else the stored ones.
Task<std::optional<DictationFailure>> check_stream_provider_readiness(DictationServices services,
                                                                      DictationStreamProvider provider);

}  // namespace ql::dictation
