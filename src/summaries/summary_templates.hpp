#pragma once
// What a summary type "template_<id>" names (a built-in template, one of the
// user's "templates.json", or a workspace template read from the offline
// cache of the signed-in account's workspace), the instruction text it
// adds to the summary prompt, where that cache lives and which scope one
// cache belongs to, and the `default_summary_type` setting. Nothing is
// kept in memory: every lookup reads the templates and the cache afresh.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cloud/summary_template_cache.hpp"
#include "cloud/workspace_context.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "recordings/local_template.hpp"
#include "summaries/summaries_services.hpp"

namespace ql::summaries {

inline constexpr std::string_view kTemplateTypePrefix = "template_";
inline constexpr std::string_view kDefaultSummaryTypeKey = "default_summary_type";

using ActiveSummaryTemplate = std::variant<recordings::Template, cloud::QuillorySummaryTemplate>;

// The template `template_id` names, or none (a reason worth knowing is
// logged as "[SummaryTemplates] Could not load the active workspace
// template: ..."). An id beginning "quillory:" is a workspace reference,
// found only in the cache of the active account, workspace and environment;
// any other id is looked up among the built-ins and then "templates.json".
// Never fails.
Task<std::optional<ActiveSummaryTemplate>> load_active_summary_template(const SummariesServices& services,
                                                                         std::string template_id);

// The instruction text the summary prompt carries for the template.
std::string template_summary_prompt(const ActiveSummaryTemplate& summary_template);

// The template's name: the summary's title.
std::string template_name(const ActiveSummaryTemplate& summary_template);

// The stored default (a JSON string, else "quick"); a workspace template
// default that the active scope cannot find reads as "quick". Errors: the
// settings store's text.
Task<Result<std::string>> read_default_summary_type(const SummariesServices& services);

// Stores a valid default: "quick", "detailed", "action_items", or
// "template_<id>" whose template is found. Errors: "Invalid summary type:
// <type>. Must be one of quick, detailed, action_items, or template_<id>.",
// or the settings store's text.
Task<Result<void>> set_default_summary_type(const SummariesServices& services, std::string summary_type);

}  // namespace ql::summaries
