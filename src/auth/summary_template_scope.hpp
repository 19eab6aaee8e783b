#pragma once
// Where the offline cache of workspace summary templates lives, which
// account, workspace and environment one cache belongs to, and the cache's
// two file operations for the template commands: keeping a good snapshot
// and serving a kept one when the cloud fails. The summary paths that read
// a workspace template and the template commands that write the cache
// share these, so a cache written by one is found by the other. Nothing is
// kept in memory and no lock is taken: the file system is the only shared
// state, and a copy is replaced by a rename, so concurrent writers and
// readers see one whole copy or another.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/summary_template_cache.hpp"
#include "cloud/workspace_context.hpp"
#include "cloud/workspace_requests.hpp"
#include "core/clock.hpp"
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

// Keeps `snapshot` as the copy of `scope` (in `dir`, or the cache folder)
// and builds the command's reply from it: authenticated, the context's
// workspace and environment, not stale, cachedAt `now` in UTC ("+00:00").
// Never fails: a snapshot that does not pass its check or a file that
// cannot be written is logged ("[SummaryTemplates] Could not update local
// cache: ...") and gives the reply the warning "Templates are current, but
// the offline cache could not be updated" with no cachedAt. Without a scope
// nothing is written. The copy goes to a temporary ".<key>.<uuid>.tmp"
// beside it first and is renamed into place.
cloud::QuillorySummaryTemplatesResponse write_summary_template_cache(
    const cloud::WorkspaceRequestContext& context, const std::optional<cloud::SummaryTemplateCacheScope>& scope,
    cloud::QuillorySummaryTemplateSnapshot snapshot, SystemTime now);
cloud::QuillorySummaryTemplatesResponse write_summary_template_cache(
    const Result<std::filesystem::path>& dir, const cloud::WorkspaceRequestContext& context,
    const std::optional<cloud::SummaryTemplateCacheScope>& scope, cloud::QuillorySummaryTemplateSnapshot snapshot,
    SystemTime now);

// The stale reply from the copy of `scope`: the stored snapshot with
// canManage false, its cachedAt, `warning`, the context's trimmed
// workspace and its environment. None when there is no usable copy: no
// file (silently), or a file that cannot be read, does not parse, belongs
// to another scope (kCacheScopeAccountMismatch) or fails the snapshot
// check (each logged as "[SummaryTemplates] Ignoring invalid cache for
// scope <key>: ..."; the file stays).
std::optional<cloud::QuillorySummaryTemplatesResponse> read_summary_template_cache(
    const cloud::CloudWorkspaceContext& context, const cloud::SummaryTemplateCacheScope& scope, bool authenticated,
    std::string warning);
std::optional<cloud::QuillorySummaryTemplatesResponse> read_summary_template_cache(
    const Result<std::filesystem::path>& dir, const cloud::CloudWorkspaceContext& context,
    const cloud::SummaryTemplateCacheScope& scope, bool authenticated, std::string warning);

}  // namespace ql::auth
