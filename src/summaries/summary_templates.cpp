// Resolves template ids to templates, renders a template as prompt instructions, and reads and
// stores the default summary type. A lookup goes by the id's prefix: workspace references pass
// through workspace resolution, a cache scope and the cache directory before the cache is read,
// while other ids are matched against the built-in and then the local templates. Both settings
// functions rely on that same lookup, so what counts as an existing template is decided in one
// place.
#define QL_LOG_TARGET "quillory_recorder_lib::summaries::summary_templates"
#include "summaries/summary_templates.hpp"

#include <fmt/format.h>

#include <system_error>

#include "app/settings_values.hpp"
#include "auth/summary_template_scope.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "recordings/local_template_store.hpp"

namespace ql::summaries {

namespace fs = std::filesystem;

namespace {

void log_template_failure(std::string_view message) {
  QL_WARN("[SummaryTemplates]", "Could not load the active workspace template: {}", message);
}

// These types carry no template id, so they are accepted without a lookup.
bool is_builtin_type(std::string_view type) { return type == "quick" || type == "detailed" || type == "action_items"; }


// `reference` is the whole id with its prefix still on, as the caller passes it. Each step that
// yields nothing ends the lookup with none.
Task<std::optional<ActiveSummaryTemplate>> load_workspace_template(const SummariesServices& services,
                                                                    std::string reference) {
  const auto workspace = services.calls.current_workspace();
  if (!workspace) co_return std::nullopt;
  auto outcome = co_await services.calls.resolve_workspace(*workspace);
  // Being signed out is an ordinary state and gives none without a warning; a failed resolution is
  // logged below.
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(outcome)) co_return std::nullopt;
  if (const auto* failed = std::get_if<auth::WorkspaceContextFailed>(&outcome)) {
    log_template_failure(failed->message);
    co_return std::nullopt;
  }
  // Holds only because the two other outcomes have returned above: a further alternative in the
  // variant would make this std::get throw.
  const auto& context = std::get<auth::WorkspaceRequestContext>(outcome);
  const auto scope = auth::summary_template_cache_scope(*workspace, std::nullopt, context.access_token);
  if (!scope) co_return std::nullopt;
  auto dir = auth::summary_template_cache_dir();
  if (!dir) {
    log_template_failure(dir.error().message);
    co_return std::nullopt;
  }
  // The lambda captures copies, so the blocking work holds no reference into this coroutine's
  // frame.
  auto found = co_await run_blocking(services.runtime, [dir = *dir, reference, scope = *scope] {
    return cloud::load_cached_summary_template(dir, reference, scope);
  });
  if (!found) {
    log_template_failure(found.error().message);
    co_return std::nullopt;
  }
  // The result has two layers: an error was logged above, while an empty optional is a plain miss
  // and stays quiet.
  if (!*found) co_return std::nullopt;
  co_return ActiveSummaryTemplate(std::move(**found));
}

}  // namespace

Task<std::optional<ActiveSummaryTemplate>> load_active_summary_template(const SummariesServices& services,
                                                                         std::string template_id) {
  if (template_id.starts_with(cloud::kWorkspaceTemplateReferencePrefix))
    co_return co_await load_workspace_template(services, std::move(template_id));
  // Built-ins are searched first, so a local template with the same id is never reached.
  for (auto& t : recordings::builtin_summary_templates())
    if (t.id == template_id) co_return ActiveSummaryTemplate(std::move(t));
  auto local = co_await run_blocking(services.runtime, [] { return recordings::load_local_templates(); });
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
    // Sections are numbered from 1: a required first section titled Decisions with the prompt
    // "List them" becomes "1. Decisions (required): List them".
    sections += fmt::format("{}. {}{}: {}", i + 1, s.title, s.required ? " (required)" : "", s.prompt);
  }
  return fmt::format(
      "Use the following template structure for your summary:\n\nTemplate: {}\n{}\n\nSections:\n{}\n\nFormat each "
      "section with a markdown heading (##) and fill in the content based on the transcript.",
      local.name, local.description, sections);
}

std::string template_name(const ActiveSummaryTemplate& summary_template) {
  // The generic lambda compiles only while every alternative of the variant has a `name`.
  return std::visit([](const auto& t) { return t.name; }, summary_template);
}

Task<Result<std::string>> read_default_summary_type(const SummariesServices& services) {
  const auto stored = QL_CO_TRY(app::read_settings_value(services.settings, kDefaultSummaryTypeKey));
  // A missing value and one that is not a string both read as "quick".
  std::string type = stored && stored->is_string() ? stored->get<std::string>() : "quick";
  if (type.starts_with("template_quillory:")) {
    // Only the type prefix is removed: "template_quillory:abc" is looked up as "quillory:abc",
    // which still selects the workspace path. Other template defaults are returned below without a
    // lookup.
    if (co_await load_active_summary_template(services, type.substr(kTemplateTypePrefix.size()))) co_return type;
    QL_INFO("[SummaryTemplates]", "Ignoring a default template outside the active Quillory scope");
    // The stored setting is left as it is, so the default applies again once its template can be
    // found.
    co_return std::string("quick");
  }
  co_return type;
}

Task<Result<void>> set_default_summary_type(const SummariesServices& services, std::string summary_type) {
  bool valid = is_builtin_type(summary_type);
  if (!valid && summary_type.starts_with(kTemplateTypePrefix)) {
    std::string id = summary_type.substr(kTemplateTypePrefix.size());
    // A bare "template_", or one followed only by white space, is rejected without a lookup.
    if (!text::trim_white_space(id).empty())
      valid = (co_await load_active_summary_template(services, std::move(id))).has_value();
  }
  if (!valid)
    co_return fail(fmt::format(
        "Invalid summary type: {}. Must be one of quick, detailed, action_items, or template_<id>.", summary_type));
  // A failed write returns here, so the line below is logged only for a stored default.
  QL_CO_TRY(app::write_settings_value(services.settings, kDefaultSummaryTypeKey, summary_type));
  QL_INFO("", "Default summary type set to: {}", summary_type);
  co_return Result<void>{};
}

}  // namespace ql::summaries
