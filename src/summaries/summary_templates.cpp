#define QL_LOG_TARGET "quillory_recorder_lib::commands::summary_templates"
#include "summaries/summary_templates.hpp"

#include <fmt/format.h>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <cctype>
#include <system_error>

#include "app/settings_values.hpp"
#include "auth/workspace_context.hpp"
#include "cloud/access_token_subject.hpp"
#include "cloud/endpoints.hpp"
#include "cloud/environment.hpp"
#include "core/logger.hpp"
#include "core/paths.hpp"
#include "json/text.hpp"
#include "recordings/local_template_store.hpp"

namespace ql::summaries {

namespace fs = std::filesystem;

namespace {

void log_template_failure(std::string_view message) {
  QL_WARN("[SummaryTemplates]", "Could not load the active workspace template: {}", message);
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The serialised web origin of `url`: scheme, "://", host and a port other
// than the scheme's default; none when it does not parse or its origin is
// opaque (a scheme without a tuple origin, no host).
std::optional<std::string> web_origin(std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return std::nullopt;
  const std::string scheme = lower_ascii(parsed->scheme());
  const std::string host = lower_ascii(parsed->encoded_host());
  int default_port = -1;
  if (scheme == "http" || scheme == "ws") default_port = 80;
  else if (scheme == "https" || scheme == "wss") default_port = 443;
  else if (scheme == "ftp") default_port = 21;
  if (default_port < 0 || host.empty()) return std::nullopt;
  std::string origin = scheme + "://" + host;
  if (parsed->has_port() && !parsed->port().empty() && parsed->port_number() != default_port)
    origin += ":" + std::to_string(parsed->port_number());
  return origin;
}

bool is_builtin_type(std::string_view type) { return type == "quick" || type == "detailed" || type == "action_items"; }

Task<std::optional<ActiveSummaryTemplate>> load_workspace_template(platform::AppHandle& app, std::string reference) {
  const auto workspace = cloud::current_cloud_scope(app);
  if (!workspace) co_return std::nullopt;
  auto outcome = co_await auth::resolve_workspace_context(app, *workspace);
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(outcome)) co_return std::nullopt;
  if (const auto* failed = std::get_if<auth::WorkspaceContextFailed>(&outcome)) {
    log_template_failure(failed->message);
    co_return std::nullopt;
  }
  const auto& context = std::get<auth::WorkspaceRequestContext>(outcome);
  const auto scope = summary_template_cache_scope(*workspace, std::nullopt, context.access_token);
  if (!scope) co_return std::nullopt;
  auto dir = summary_template_cache_dir();
  if (!dir) {
    log_template_failure(dir.error().message);
    co_return std::nullopt;
  }
  auto found = co_await run_blocking(app.runtime, [dir = *dir, reference, scope = *scope] {
    return cloud::load_cached_summary_template(dir, reference, scope);
  });
  if (!found) {
    log_template_failure(found.error().message);
    co_return std::nullopt;
  }
  if (!*found) co_return std::nullopt;
  co_return ActiveSummaryTemplate(std::move(**found));
}

}  // namespace

Task<std::optional<ActiveSummaryTemplate>> load_active_summary_template(platform::AppHandle& app,
                                                                         std::string template_id) {
  if (template_id.starts_with(cloud::kWorkspaceTemplateReferencePrefix))
    co_return co_await load_workspace_template(app, std::move(template_id));
  for (auto& t : recordings::builtin_summary_templates())
    if (t.id == template_id) co_return ActiveSummaryTemplate(std::move(t));
  auto local = co_await run_blocking(app.runtime, [] { return recordings::load_local_templates(); });
  if (!local) co_return std::nullopt;
  for (auto& t : *local)
    if (t.id == template_id) co_return ActiveSummaryTemplate(std::move(t));
  co_return std::nullopt;
}

std::string template_summary_prompt(const ActiveSummaryTemplate& summary_template) {
  if (const auto* workspace = std::get_if<cloud::QuillorySummaryTemplate>(&summary_template))
    return cloud::build_workspace_template_prompt(*workspace);
  const auto& local = std::get<recordings::Template>(summary_template);
  std::string sections;
  for (std::size_t i = 0; i < local.sections.size(); ++i) {
    const auto& s = local.sections[i];
    if (i > 0) sections += '\n';
    sections += fmt::format("{}. {}{}: {}", i + 1, s.title, s.required ? " (required)" : "", s.prompt);
  }
  return fmt::format(
      "Use the following template structure for your summary:\n\nTemplate: {}\n{}\n\nSections:\n{}\n\nFormat each "
      "section with a markdown heading (##) and fill in the content based on the transcript.",
      local.name, local.description, sections);
}

std::string template_name(const ActiveSummaryTemplate& summary_template) {
  return std::visit([](const auto& t) { return t.name; }, summary_template);
}

Result<fs::path> summary_template_cache_dir() {
  const auto local_data = data_home();
  if (!local_data) return fail("Failed to get data directory");
  const fs::path dir = *local_data / kAppIdentifier / "quillory-summary-templates";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(fmt::format("Failed to create summary-template cache directory: {}", ec.message()));
  return dir;
}

std::optional<cloud::SummaryTemplateCacheScope> summary_template_cache_scope(
    const cloud::CloudWorkspaceContext& context, const std::optional<std::string>& fallback_subject,
    const std::optional<std::string>& access_token, std::string_view local_api_base) {
  const bool local = context.use_local.value_or(false);
  std::optional<std::string> subject;
  if (access_token) subject = cloud::access_token_subject(*access_token);
  if (!subject && fallback_subject) {
    const auto trimmed = json::trim_white_space(*fallback_subject);
    if (!trimmed.empty()) subject = std::string(trimmed);
  }
  if (!subject) return std::nullopt;

  cloud::SummaryTemplateCacheScope scope;
  scope.environment = local ? "local" : context.use_staging.value_or(false) ? "staging" : "production";
  scope.workspace_id = std::string(json::trim_white_space(context.workspace_id));
  if (scope.workspace_id.empty()) return std::nullopt;
  scope.principal_hash = cloud::sha256_hex(*subject);
  if (local) {
    const auto origin = web_origin(local_api_base);
    if (!origin) return std::nullopt;
    scope.rest_origin_hash = cloud::sha256_hex(*origin);
  }
  scope.cache_scope =
      cloud::hash_cache_scope(scope.environment, scope.workspace_id, scope.principal_hash, scope.rest_origin_hash);
  return scope;
}

std::optional<cloud::SummaryTemplateCacheScope> summary_template_cache_scope(
    const cloud::CloudWorkspaceContext& context, const std::optional<std::string>& fallback_subject,
    const std::optional<std::string>& access_token) {
  const std::string base =
      context.use_local.value_or(false) ? cloud::api_base_url(cloud::QuilloryEnvironment::Local) : std::string();
  return summary_template_cache_scope(context, fallback_subject, access_token, base);
}

Task<Result<std::string>> read_default_summary_type(platform::AppHandle& app) {
  const auto stored = QL_CO_TRY(app::read_settings_value(app, kDefaultSummaryTypeKey));
  std::string type = stored && stored->is_string() ? stored->get<std::string>() : "quick";
  if (type.starts_with("template_quillory:")) {
    if (co_await load_active_summary_template(app, type.substr(kTemplateTypePrefix.size()))) co_return type;
    QL_INFO("[SummaryTemplates]", "Ignoring a default template outside the active Quillory scope");
    co_return std::string("quick");
  }
  co_return type;
}

Task<Result<void>> set_default_summary_type(platform::AppHandle& app, std::string summary_type) {
  bool valid = is_builtin_type(summary_type);
  if (!valid && summary_type.starts_with(kTemplateTypePrefix)) {
    std::string id = summary_type.substr(kTemplateTypePrefix.size());
    if (!json::trim_white_space(id).empty()) valid = (co_await load_active_summary_template(app, std::move(id))).has_value();
  }
  if (!valid)
    co_return fail(fmt::format(
        "Invalid summary type: {}. Must be one of quick, detailed, action_items, or template_<id>.", summary_type));
  QL_CO_TRY(app::write_settings_value(app, kDefaultSummaryTypeKey, summary_type));
  QL_INFO("", "Default summary type set to: {}", summary_type);
  co_return Result<void>{};
}

}  // namespace ql::summaries
