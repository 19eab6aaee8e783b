#define QL_LOG_TARGET "quillory_recorder_lib::cloud::quillory::environment"
#include "cloud/environment.hpp"

#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/text.hpp"
#include "platform/app_settings.hpp"

namespace ql::cloud {
namespace {

constexpr std::string_view kSettingsFile = "settings.json";

// The JSON boolean under `key`, when the store opens and the key holds one.
std::optional<bool> stored_flag(SettingsStores& settings, std::string_view key) {
  auto store = platform::open_app_settings_file(settings, kSettingsFile);
  if (!store) return std::nullopt;
  auto value = (*store)->get(key);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

bool tokens_issued_for(const CloudEnvironment& sources, QuilloryEnvironment environment) {
  auto stored = stored_tokens_environment(sources);
  return stored && *stored == environment;
}

}  // namespace

std::string_view environment_name(QuilloryEnvironment environment) {
  switch (environment) {
    case QuilloryEnvironment::Production: return "production";
    case QuilloryEnvironment::Staging: return "staging";
    case QuilloryEnvironment::Local: return "local";
  }
  return "production";
}

std::optional<QuilloryEnvironment> parse_environment_name(std::string_view text) {
  for (auto e : {QuilloryEnvironment::Production, QuilloryEnvironment::Staging, QuilloryEnvironment::Local})
    if (text == environment_name(e)) return e;
  return std::nullopt;
}

QuilloryEnvironment environment_from_flags(std::optional<bool> use_staging, std::optional<bool> use_local) {
  if (use_local.value_or(false)) return QuilloryEnvironment::Local;
  if (use_staging.value_or(false)) return QuilloryEnvironment::Staging;
  return QuilloryEnvironment::Production;
}

Result<QuilloryEnvironment> stored_tokens_environment(const CloudEnvironment& sources) {
  auto tokens = sources.tokens();
  if (!tokens) return fail("Not authenticated");
  auto text = QL_TRY(tokens->stored_tokens_environment());
  auto environment = parse_environment_name(text);
  if (!environment) return fail(fmt::format("Unknown environment in the stored tokens: {}", text));
  return *environment;
}

bool use_local_environment(const CloudEnvironment& sources) {
  if (auto flag = stored_flag(sources.settings, "use_local_ql")) return *flag;
  return tokens_issued_for(sources, QuilloryEnvironment::Local);
}

bool use_staging_environment(const CloudEnvironment& sources) {
  if (use_local_environment(sources)) return false;
  if (auto flag = stored_flag(sources.settings, "use_staging")) return *flag;
  return tokens_issued_for(sources, QuilloryEnvironment::Staging);
}

QuilloryEnvironment settings_environment(const CloudEnvironment& sources) {
  if (use_local_environment(sources)) return QuilloryEnvironment::Local;
  if (use_staging_environment(sources)) return QuilloryEnvironment::Staging;
  return QuilloryEnvironment::Production;
}

Result<void> check_token_environment(const CloudEnvironment& sources, QuilloryEnvironment requested) {
  auto stored = stored_tokens_environment(sources);
  if (!stored || *stored == requested) return {};
  QL_ERROR("[GraphQL]", "Environment mismatch! Token is for {} but requesting {}", environment_name(*stored),
           environment_name(requested));
  return fail(fmt::format(
      "Authentication error: You are logged into {} but trying to access {}. Please logout and login again.",
      environment_name(*stored), environment_name(requested)));
}

CloudResult<std::string> require_selected_workspace(SettingsStores& settings) {
  auto store = platform::open_app_settings_file(settings, kSettingsFile);
  if (!store) return cloud_fail(CloudError::api("Failed to open settings: " + store.error().message));
  auto value = (*store)->get("selected_workspace");
  if (value && value->is_string()) {
    auto text = value->get<std::string>();
    if (!text::is_blank(text)) return text;
  }
  return cloud_fail(CloudError::api("No workspace selected. Select a workspace in Settings > Account."));
}

}  // namespace ql::cloud
