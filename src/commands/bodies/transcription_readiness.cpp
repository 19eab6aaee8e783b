// Works out which transcription engines could run now and condenses that into one verdict for the
// selected backend. compute_transcription_readiness builds an entry per engine from local models,
// stored keys, the speech status and the cloud account. decide then maps the backend name to one
// of those entries and to the two texts that go with it. The entries must be complete before
// decide runs, because it points into them and reads the Quillory reason. An engine that can't run
// is an entry with a reason and a requirement, not an error.
#define QL_LOG_TARGET "quillory_recorder_lib::commands::apple_intelligence"
#include "commands/bodies/transcription_readiness.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <stdexcept>

#include "cloud/auth_context.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/environment.hpp"
#include "core/logger.hpp"
#include "llm/apple_intelligence.hpp"
#include "models/model_manager.hpp"
#include "platform/app_settings.hpp"
#include "providers/api_keys.hpp"
#include "providers/provider_services.hpp"
#include "recording_core/session_setup.hpp"
#include "cloud/credits.hpp"

namespace ql::commands {
namespace {

// The Parakeet engine is not built into this program.
constexpr bool kParakeetSupported = false;

// Available and ready are separate: available true with ready false means that the user can fix
// it, for example by adding a key, while available false means that the engine can't be used here
// at all. The braces fill EngineReadiness by position, so they depend on the order of its fields.
EngineReadiness not_ready(bool available, std::string status, ReadinessReason reason, std::string requirement,
                          std::optional<std::string> details = std::nullopt) {
  return {available, false, std::move(status), reason, {std::move(requirement)}, std::move(details)};
}

// A ready entry has no reason and an empty requirement list; compute_transcription_readiness
// copies neither for a ready backend.
EngineReadiness ready(std::string status, std::optional<std::string> details = std::nullopt) {
  return {true, true, std::move(status), std::nullopt, {}, std::move(details)};
}

// The permission state as the details name it.
std::string_view permission_variant_name(llm::SpeechPermissionState state) {
  switch (state) {
    case llm::SpeechPermissionState::NotDetermined:
      return "NotDetermined";
    case llm::SpeechPermissionState::Denied:
      return "Denied";
    case llm::SpeechPermissionState::Restricted:
      return "Restricted";
    case llm::SpeechPermissionState::Authorized:
      return "Authorized";
    // Leaves the switch for the shared return below, which also gives a name to a value outside
    // the listed states.
    case llm::SpeechPermissionState::NotAvailable:
      break;
  }
  return "NotAvailable";
}

EngineReadiness macos_speech_entry() {
  const auto speech = llm::get_apple_intelligence_status().speech;
  auto entry =
      speech.available
          ? not_ready(true, "Permission needed", ReadinessReason::PermissionNeeded,
                      fmt::format("Speech Recognition permission needed ({})", "Speech recognition not available"))
          : not_ready(false, "Not available", ReadinessReason::Unsupported,
                      fmt::format("macOS 10.15+ required ({})", speech.reason));
  // Set after the choice above, so the permission state is shown whether or not speech is
  // available.
  entry.details = fmt::format("Permission: {}", permission_variant_name(llm::speech_permission_state()));
  return entry;
}

// Readiness rests only on whether the installed list has an entry. The active model shapes the
// text alone: one file with "base" active gives "Ready - 1 model (using base)", and without an
// active model the bracket is left out.
EngineReadiness whisper_entry(const std::vector<std::string>& installed, const std::optional<std::string>& active) {
  if (installed.empty())
    return not_ready(true, "No models downloaded", ReadinessReason::NoModels,
                     "Download a Whisper model (Settings \u2192 AI & Models)");
  return ready(fmt::format("Ready - {} model{}", installed.size(), active ? fmt::format(" (using {})", *active) : ""),
               fmt::format("Installed: {}", fmt::join(installed, ", ")));
}

// The constant sets only the available flag. The entry stays not ready for either value, so adding
// the engine takes more than changing the constant.
EngineReadiness parakeet_entry() {
  // With the engine left out of the build there is nothing more to say.
  return not_ready(kParakeetSupported, "Not available in this build", ReadinessReason::Unsupported,
                   "Use a build compiled with Parakeet support");
}

// The details are passed on in both cases, so a hint about the models used shows before a key is
// added as well. The provider name serves only the requirement text.
EngineReadiness key_entry(bool has_key, std::string ready_status, std::string_view provider,
                          std::optional<std::string> details = std::nullopt) {
  if (has_key) return ready(std::move(ready_status), std::move(details));
  return not_ready(true, "API key needed", ReadinessReason::ApiKeyMissing,
                   fmt::format("Add {} API key (Settings \u2192 Cloud API Keys)", provider), std::move(details));
}

// Reduces the loaded key to yes or no, so the key itself goes no further than this function. The
// key is not tried out here.
Task<bool> key_stored(const providers::ProviderServices& providers, providers::CloudProvider provider) {
  co_return (co_await providers::load_stored_api_key(providers, provider)).has_value();
}

EngineReadiness login_required() {
  return not_ready(true, "Login required", ReadinessReason::LoginRequired,
                   "Login to Quillory account (Settings \u2192 Account)");
}

// The checks run in the order of their needs: login, then workspace, then credits. The first that
// fails decides the entry, so the user sees one step at a time.
Task<EngineReadiness> quillory_entry(const cloud::CloudServices& cloud) {
  if (!co_await cloud::get_valid_access_token(cloud)) co_return login_required();
  auto workspace = cloud::require_selected_workspace(cloud.settings);
  if (!workspace)
    co_return not_ready(true, "Workspace required", ReadinessReason::WorkspaceRequired,
                        "Select a Quillory workspace (Settings \u2192 Account)");
  auto credits =
      co_await cloud::request_recorder_credits(cloud, cloud::use_staging_environment(cloud.environment), std::nullopt);
  if (!credits) {
    // The server can still reject a login that passed the token check above, so that case gives
    // the same entry as a missing token. Only the default case keeps the error message, as its
    // status alone doesn't say what went wrong.
    switch (credits.error().kind()) {
      case cloud::CloudError::Kind::NotAuthenticated:
        co_return login_required();
      case cloud::CloudError::Kind::InsufficientCredits:
        co_return not_ready(true, "Out of credits", ReadinessReason::CreditsExhausted,
                            "Quillory transcription credits are required");
      default:
        co_return not_ready(true, "Check configuration", ReadinessReason::ConfigError,
                            "Verify Quillory account/workspace configuration", credits.error().message());
    }
  }
  const bool active = credits->subscription.is_active;
  const bool allowed = credits->transcription.is_allowed;
  auto [status, reason] = cloud_credit_status_text(active, allowed);
  // Ready needs both an active subscription and permission to transcribe. The requirement list
  // starts empty and is filled below.
  EngineReadiness entry{true, active && allowed, std::move(status), reason, {}, std::nullopt};
  // Both requirements can apply at once. The subscription is added first because
  // compute_transcription_readiness shows the front requirement as the action needed, which then
  // agrees with the "No active plan" status.
  if (!active) entry.requirements.emplace_back("Activate a Quillory subscription for cloud transcription");
  if (!allowed) entry.requirements.emplace_back("Quillory transcription credits are required");
  // The balance is optional. A value of 12.34 is shown as "Credits remaining: 12.3"; without one,
  // only the workspace is named.
  const auto& remaining = credits->transcription.credits_remaining;
  entry.details = remaining ? fmt::format("Workspace: {} \u00b7 Credits remaining: {:.1f}", *workspace, *remaining)
                            : fmt::format("Workspace: {}", *workspace);
  co_return entry;
}

// The entry points into the TranscriptionReadiness given to decide and is valid only as long as
// that object stays in place. It is null when the backend name is unknown.
struct Decision {
  const EngineReadiness* entry = nullptr;
  std::string ready_text;
  std::string not_ready_text;
};

// Expects r to have its engine entries filled already. Both texts are returned whatever the entry
// says, and the caller picks one by the ready flag.
Decision decide(const TranscriptionReadiness& r) {
  const auto& name = r.selected_backend;
  // A suffix after a colon is accepted, so "groq" and "groq:x" match but "groqx" does not. The
  // same holds for OpenAI below; the remaining names must match exactly.
  if (name == "groq" || name.starts_with("groq:"))
    return {&r.groq, "Groq transcription is ready", "Groq needs API key"};
  if (name == "openai" || name.starts_with("openai:"))
    return {&r.openai, "OpenAI transcription is ready", "OpenAI needs API key"};
  if (name == "parakeet") return {&r.parakeet, "Parakeet transcription is ready", "Parakeet needs setup"};
  if (name == "deepgram") return {&r.deepgram, "Deepgram transcription is ready", "Deepgram needs API key"};
  if (name == "whisper") return {&r.whisper, "Whisper transcription is ready", "Whisper needs a model download"};
  if (name == "apple_speech")
    return {&r.macos_speech, "macOS Speech Recognition is ready", "macOS Speech Recognition needs setup"};
  if (name == "ql_transcription") {
    std::string text;
    // A ready entry has no reason, so ConfigError stands in and the default text is chosen. That
    // does no harm, because the caller then uses the ready text instead.
    switch (r.quillory.reason.value_or(ReadinessReason::ConfigError)) {
      case ReadinessReason::LoginRequired:
        text = "Sign in to Quillory to use cloud transcription";
        break;
      case ReadinessReason::WorkspaceRequired:
        text = "Choose a Quillory workspace to transcribe into";
        break;
      case ReadinessReason::SubscriptionInactive:
        text = "This workspace doesn't have an active plan";
        break;
      case ReadinessReason::CreditsExhausted:
        text = "This workspace is out of transcription credits";
        break;
      default:
        text = "Couldn't verify your Quillory workspace";
        break;
    }
    return {&r.quillory, "Quillory transcription is ready", std::move(text)};
  }
  // The unknown name is put into the message, so a stale or mistyped setting can be recognised.
  return {nullptr, "", fmt::format("Unknown backend: {}", name)};
}

}  // namespace

std::string_view readiness_reason_name(ReadinessReason reason) {
  // The table is indexed by the enum's numeric value, so it must keep the order of
  // ReadinessReason, starting at 0. A new reason needs its name at the same position, or the names
  // after it shift.
  constexpr std::string_view kNames[] = {"LoginRequired",    "WorkspaceRequired", "SubscriptionInactive",
                                         "CreditsExhausted", "ConfigError",       "NoModels",
                                         "PermissionNeeded", "ApiKeyMissing",     "Unsupported"};
  return kNames[static_cast<int>(reason)];
}

std::pair<std::string, std::optional<ReadinessReason>> cloud_credit_status_text(bool subscription_active,
                                                                                bool transcription_allowed) {
  // The subscription is tested first, so when both flags are false the result is "No active plan"
  // and not "Out of credits".
  if (!subscription_active) return {"No active plan", ReadinessReason::SubscriptionInactive};
  if (!transcription_allowed) return {"Out of credits", ReadinessReason::CreditsExhausted};
  return {"Ready", std::nullopt};
}

Task<Result<TranscriptionReadiness>> compute_transcription_readiness(platform::AppHandle& app) {
  TranscriptionReadiness r;
  r.selected_backend = recording_core::read_transcription_backend(app.settings);
  // Failing to open the settings file ends the whole computation with an error, whereas a missing
  // key or login below only marks its own engine as not ready.
  auto store = QL_CO_TRY(platform::open_app_settings_file(app, "settings.json"));
  r.macos_speech = macos_speech_entry();

  std::vector<std::string> installed;
  // If the manager can't be created, the list stays empty and Whisper is reported as having no
  // models, while the other engines are still checked.
  if (auto manager = models::ModelManager::create({app.runtime, app.events, app.settings})) {
    installed = manager->list_installed_model_files();
    // An imported model whose file is there serves as well as a download.
    for (const auto& imported : manager->list_imported_models())
      if (imported.exists) installed.push_back(imported.file_name);
  }
  std::optional<std::string> active;
  // A missing value or one that is not a string counts as no active model.
  if (auto value = store->get("active_whisper_model"); value && value->is_string()) active = value->get<std::string>();
  r.whisper = whisper_entry(installed, active);
  r.parakeet = parakeet_entry();

  // Held in a local so that the services outlive the three awaits that use them.
  const auto providers = providers::wired_provider_services(app);
  const bool deepgram = co_await key_stored(*providers, providers::CloudProvider::Deepgram);
  const bool groq = co_await key_stored(*providers, providers::CloudProvider::Groq);
  const bool openai = co_await key_stored(*providers, providers::CloudProvider::OpenAi);
  r.deepgram = key_entry(deepgram, "Ready - API key configured", "Deepgram");
  r.groq = key_entry(groq, "Ready - Groq Whisper available", "Groq");
  r.openai = key_entry(openai, "Ready - OpenAI transcribe available", "OpenAI",
                       "Uses gpt-4o-transcribe or gpt-4o-mini-transcribe");
  // Runs whichever backend is selected, so a call can wait on the cloud account even when a local
  // engine is chosen.
  r.quillory = co_await quillory_entry(*cloud::wired_cloud_services(app));

  // Must come after the last entry is assigned: a Quillory entry still to be filled would give the
  // wrong not-ready text.
  auto decision = decide(r);
  if (decision.entry) {
    r.is_ready = decision.entry->ready;
    r.status_message = r.is_ready ? decision.ready_text : decision.not_ready_text;
    if (!r.is_ready) {
      // Only the first requirement becomes the action. The full list stays in the engine's own
      // entry.
      if (!decision.entry->requirements.empty()) r.action_needed = decision.entry->requirements.front();
      r.selected_reason = decision.entry->reason;
    }
  } else {
    // With no entry to consult, the ready flag and the selected reason keep their initial values;
    // only the message and the action are set.
    r.status_message = decision.not_ready_text;
    r.action_needed = "Select a valid transcription backend";
  }

  // The reason is logged as "Some(LoginRequired)" or "None", and the flags of the other engines
  // are included, so one line shows what else could have been used.
  QL_INFO("",
          "[TranscriptionReadiness] Backend: {}, Ready: {}, Reason: {}, macOS Speech: {}, Whisper: {}, Parakeet: {}, "
          "Deepgram: {}, OpenAI: {}, Groq: {}, Quillory: {}",
          r.selected_backend, r.is_ready,
          r.selected_reason ? fmt::format("Some({})", readiness_reason_name(*r.selected_reason)) : "None",
          r.macos_speech.ready, r.whisper.ready, r.parakeet.ready, r.deepgram.ready, r.openai.ready, r.groq.ready,
          r.quillory.ready);
  co_return r;
}

}  // namespace ql::commands
