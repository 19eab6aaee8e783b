#pragma once
// The offline cache of workspace summary templates, as records: the cache
// scope key and its hashing, the template reference that names a template
// within a scope, the cache file's envelope and whether it belongs to a
// scope, the template commands' reply, and the instruction text a
// workspace template adds to a summary prompt. Reading a template out of a
// cache file is here too; the files are written (and read for the
// template commands) by auth/summary_template_scope.hpp. Nothing here
// fetches: every call reads the settings and the cache file anew, on the
// calling thread, holding no lock.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cloud/environment.hpp"
#include "cloud/summary_template_requests.hpp"
#include "cloud/workspace_context.hpp"
#include "core/error.hpp"
#include "json/codec.hpp"

namespace ql::cloud {

inline constexpr std::string_view kWorkspaceTemplateReferencePrefix = "quillory:";
inline constexpr const char* kCacheScopeMismatch = "Summary-template cache scope does not match the template reference";

// The active cache scope: environment, workspace, account and, in the local
// environment only, the REST origin, with the key they hash to.
struct SummaryTemplateCacheScope {
  std::string environment;  // "production", "staging" or "local"
  std::string workspace_id;
  std::string principal_hash;
  std::string cache_scope;
  std::optional<std::string> rest_origin_hash;
  bool operator==(const SummaryTemplateCacheScope&) const = default;
};

// One cache file: the scope it was written for and the snapshot.
struct SummaryTemplateCacheEnvelope {
  std::uint8_t version = 1;
  std::string environment;
  std::string workspace_id;
  std::string principal_hash;
  std::optional<std::string> rest_origin_hash;
  std::string cached_at;
  QuillorySummaryTemplateSnapshot snapshot;
  bool operator==(const SummaryTemplateCacheEnvelope&) const = default;
};
inline auto json_declaration(std::type_identity<SummaryTemplateCacheEnvelope>) {
  using namespace ql::json::decl;
  using E = SummaryTemplateCacheEnvelope;
  return record<E>("SummaryTemplateCacheEnvelope", field("version", &E::version),
                   field("environment", &E::environment), field("workspaceId", &E::workspace_id),
                   field("principalHash", &E::principal_hash),
                   field("restOriginHash", &E::rest_origin_hash, ql::json::Presence::automatic, omit_when_none),
                   field("cachedAt", &E::cached_at), field("snapshot", &E::snapshot));
}

// What each summary-template command answers, also when served from the
// offline copy (stale, and then never with canManage). Every member is
// always written; an absent value as null.
struct QuillorySummaryTemplatesResponse {
  bool authenticated = false;
  std::string workspaceId;
  std::string environment;
  std::optional<QuillorySummaryTemplateSnapshot> snapshot;
  bool stale = false;
  std::optional<std::string> cacheScope;
  std::optional<std::string> cachedAt;
  std::optional<std::string> warning;
  bool operator==(const QuillorySummaryTemplatesResponse&) const = default;
};
inline auto json_declaration(std::type_identity<QuillorySummaryTemplatesResponse>) {
  using namespace ql::json::decl;
  using R = QuillorySummaryTemplatesResponse;
  return record<R>("QuillorySummaryTemplatesResponse", field("authenticated", &R::authenticated),
                   field("workspaceId", &R::workspaceId), field("environment", &R::environment),
                   field("snapshot", &R::snapshot), field("stale", &R::stale), field("cacheScope", &R::cacheScope),
                   field("cachedAt", &R::cachedAt), field("warning", &R::warning));
}

inline constexpr const char* kCacheScopeAccountMismatch =
    "Summary-template cache scope does not match the active account";

// Whether a cache file was written for `scope`: version 1, the same
// environment, workspace and account, and the REST origin present in both
// and equal, or absent in both. Exact comparisons.
bool envelope_belongs_to_scope(const SummaryTemplateCacheEnvelope& envelope, const SummaryTemplateCacheScope& scope);

// The SHA-256 digest of `bytes` as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// sha256_hex of the parts joined by one zero byte each; the fourth part,
// when present (even empty), adds its own zero byte and text.
std::string hash_cache_scope(std::string_view environment, std::string_view workspace_id,
                             std::string_view principal_hash, const std::optional<std::string>& rest_origin_hash);

// "quillory:<64 lower-case hex digits>:<template id>", the id non-blank and
// kept whole (colons and spaces included).
struct WorkspaceTemplateReference {
  std::string_view cache_scope;
  std::string_view template_id;
  bool operator==(const WorkspaceTemplateReference&) const = default;
};
// Views into `reference`; none when it is not well formed.
std::optional<WorkspaceTemplateReference> parse_workspace_template_reference(std::string_view reference);

// The selected workspace with the environment switches filled in; none when
// no workspace is selected or the settings cannot be read. Never fails.
std::optional<CloudWorkspaceContext> current_cloud_scope(const CloudEnvironment& environment);

// The template `reference` names, from <cache_dir>/<scope key>.json, when
// the reference belongs to `scope`. None for a malformed reference, another
// scope, no cache file or no template with that id. Errors: "Failed to read
// summary-template cache: ...", "Failed to parse summary-template cache:
// ...", kCacheScopeMismatch (a version other than 1, or an envelope whose
// own scope hashes to another key), and the snapshot check's texts.
Result<std::optional<QuillorySummaryTemplate>> load_cached_summary_template(const std::filesystem::path& cache_dir,
                                                                            std::string_view reference,
                                                                            const SummaryTemplateCacheScope& scope);

// The instructions a workspace template adds to a summary prompt: its
// sections as a numbered list, or its free-form instructions.
std::string build_workspace_template_prompt(const QuillorySummaryTemplate& summary_template);

}  // namespace ql::cloud

QL_JSON_EXTERN_RECORD(ql::cloud::SummaryTemplateCacheEnvelope);
QL_JSON_EXTERN_RECORD(ql::cloud::QuillorySummaryTemplatesResponse);
