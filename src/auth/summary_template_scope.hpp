#pragma once
// Where the offline cache of workspace summary templates lives and which
// account, workspace and environment one cache belongs to. The summary
// paths that read a workspace template and the template commands that
// write the cache share these two, so a cache written by one is found by
// the other. Nothing is kept in memory.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/summary_template_cache.hpp"
#include "cloud/workspace_context.hpp"
#include "core/error.hpp"

namespace ql::auth {

// <local data>/com.quillory.recorder/quillory-summary-templates, created if
// missing. Errors: "Failed to get data directory", "Failed to create
// summary-template cache directory: ...".
Result<std::filesystem::path> summary_template_cache_dir();

// The cache scope of the workspace for the account the token (else the
// fallback subject) names; in the local environment `local_api_base`'s
// origin takes part (its path does not). None when no subject, no
// workspace id or (local) no origin can be had. Pure.
std::optional<cloud::SummaryTemplateCacheScope> summary_template_cache_scope(
    const cloud::CloudWorkspaceContext& context, const std::optional<std::string>& fallback_subject,
    const std::optional<std::string>& access_token, std::string_view local_api_base);
// The same with the program's local API base.
std::optional<cloud::SummaryTemplateCacheScope> summary_template_cache_scope(
    const cloud::CloudWorkspaceContext& context, const std::optional<std::string>& fallback_subject,
    const std::optional<std::string>& access_token);

}  // namespace ql::auth
