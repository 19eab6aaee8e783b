// Derives a cache scope from the account, workspace and environment, and keeps one JSON file per
// scope, named after the scope's hash. Writing validates the snapshot, fills a temporary file and
// renames it over the old copy; a failure there only turns into a warning in the reply. Reading
// rebuilds the same file name, then checks the stored scope and the snapshot before serving it as
// stale. Both directions therefore depend on the scope being computed identically. The overloads
// without a folder argument look up the real cache folder and forward to the ones that take it.
#define QL_LOG_TARGET "quillory_recorder_lib::auth::summary_templates"
#include "auth/summary_template_scope.hpp"

#include <fmt/format.h>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "cloud/access_token_subject.hpp"
#include "cloud/endpoints.hpp"
#include "cloud/environment.hpp"
#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "core/paths.hpp"
#include "core/random_uuid.hpp"
#include "json/time.hpp"
#include "core/text.hpp"

namespace ql::auth {

namespace fs = std::filesystem;

namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which a plain char can hold.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The serialised web origin of `url`: scheme, "://", host and a port other
// than the scheme's default; none when it does not parse or its origin is
// opaque (a scheme without a tuple origin, no host).
std::optional<std::string> web_origin(std::string_view url) {
  // Only an absolute URI without a fragment parses here, so a relative address or one with "#..."
  // gives no origin.
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return std::nullopt;
  const std::string scheme = lower_ascii(parsed->scheme());
  const std::string host = lower_ascii(parsed->encoded_host());
  // Stays -1 for a scheme not listed below, such as "file", which then yields no origin.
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

}  // namespace

Result<fs::path> summary_template_cache_dir() {
  const auto local_data = data_home();
  if (!local_data) return fail("Failed to get data directory");
  const fs::path dir = *local_data / kAppIdentifier / "quillory-summary-templates";
  std::error_code ec;
  // A folder that already exists is not an error, so this can run on each call.
  fs::create_directories(dir, ec);
  if (ec) return fail(fmt::format("Failed to create summary-template cache directory: {}", ec.message()));
  return dir;
}

std::optional<cloud::SummaryTemplateCacheScope> summary_template_cache_scope(
    const cloud::CloudWorkspaceContext& context, const std::optional<std::string>& fallback_subject,
    const std::optional<std::string>& access_token, std::string_view local_api_base) {
  // Local wins when both flags are set, and a flag that is absent counts as false.
  const bool local = context.use_local.value_or(false);
  std::optional<std::string> subject;
  // The token's subject takes precedence; the fallback is used only when there is no token or no
  // subject can be had from it. The fallback is trimmed, and one that is blank counts as missing.
  if (access_token) subject = cloud::access_token_subject(*access_token);
  if (!subject && fallback_subject) {
    const auto trimmed = text::trim_white_space(*fallback_subject);
    if (!trimmed.empty()) subject = std::string(trimmed);
  }
  if (!subject) return std::nullopt;

  cloud::SummaryTemplateCacheScope scope;
  scope.environment = local ? "local" : context.use_staging.value_or(false) ? "staging" : "production";
  scope.workspace_id = std::string(text::trim_white_space(context.workspace_id));
  if (scope.workspace_id.empty()) return std::nullopt;
  // The scope carries a hash of the subject, so the subject itself does not reach the cache file
  // through it.
  scope.principal_hash = cloud::sha256_hex(*subject);
  // Local servers can differ by address, so the origin separates their caches. Elsewhere
  // rest_origin_hash keeps its default and the API base is not looked at.
  if (local) {
    const auto origin = web_origin(local_api_base);
    if (!origin) return std::nullopt;
    scope.rest_origin_hash = cloud::sha256_hex(*origin);
  }
  // Computed last because it covers the four fields set above. It becomes the file name, so a
  // change to how any of them is formed makes existing copies unreachable.
  scope.cache_scope =
      cloud::hash_cache_scope(scope.environment, scope.workspace_id, scope.principal_hash, scope.rest_origin_hash);
  return scope;
}

std::optional<cloud::SummaryTemplateCacheScope> summary_template_cache_scope(
    const cloud::CloudWorkspaceContext& context, const std::optional<std::string>& fallback_subject,
    const std::optional<std::string>& access_token) {
  // The base is only worked out for local, the one case in which the overload below reads it.
  const std::string base =
      context.use_local.value_or(false) ? cloud::api_base_url(cloud::QuilloryEnvironment::Local) : std::string();
  return summary_template_cache_scope(context, fallback_subject, access_token, base);
}

namespace {

constexpr const char* kCacheNotUpdated = "Templates are current, but the offline cache could not be updated";

// Creates or truncates `path` and writes `bytes` to it, flushed.
Result<void> write_whole_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return fail(os_error_text(errno));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing before the check brings out errors on bytes still held in the stream's buffer, which
  // would otherwise go unnoticed when the destructor closes the file.
  out.flush();
  if (!out) return fail(os_error_text(errno));
  return {};
}

// Steps 2 to 7 of keeping a copy; the cachedAt written, or why not.
Result<std::string> keep_copy(const Result<fs::path>& dir, const cloud::SummaryTemplateCacheScope& scope,
                              const cloud::QuillorySummaryTemplateSnapshot& snapshot, SystemTime now) {
  // A failed folder lookup is passed in as a Result so that it ends in the same warning as a
  // failed write.
  if (!dir) return std::unexpected(dir.error());
  // Checked before anything is written, so a rejected snapshot leaves the earlier copy in place.
  QL_TRY(cloud::validate_summary_template_snapshot(snapshot));
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return fail(fmt::format("Failed to create summary-template cache directory: {}", ec.message()));
  // The values are matched to the envelope's members by position, so their order must follow its
  // declaration.
  cloud::SummaryTemplateCacheEnvelope envelope{1,
                                              scope.environment,
                                              scope.workspace_id,
                                              scope.principal_hash,
                                              scope.rest_origin_hash,
                                              json::format_rfc3339(now, json::Fraction::automatic,
                                                                   json::UtcOffset::plus_zero),
                                              snapshot};
  const std::string bytes = json::write_pretty(envelope);
  const fs::path final_path = *dir / (scope.cache_scope + ".json");
  // It sits in the same folder so that the rename stays within one file system, and the fresh UUID
  // keeps two writers of one scope from sharing a temporary file.
  const fs::path temporary = *dir / fmt::format(".{}.{}.tmp", scope.cache_scope, new_uuid_v4());
  if (auto written = write_whole_file(temporary, bytes); !written)
    return fail(fmt::format("Failed to write summary-template cache: {}", written.error().message));
  fs::rename(temporary, final_path, ec);
  if (ec) {
    // A separate error code keeps the cleanup from overwriting the rename's error, which is
    // reported next.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return fail(fmt::format("Failed to publish summary-template cache: {}", ec.message()));
  }
  return std::move(envelope.cached_at);
}

// Steps 3 to 6 of serving a copy that exists.
Result<cloud::SummaryTemplateCacheEnvelope> stored_copy(const fs::path& file,
                                                        const cloud::SummaryTemplateCacheScope& scope) {
  auto text = read_file(file);
  if (!text) return fail(fmt::format("Failed to read summary-template cache: {}", text.error().message));
  auto envelope = json::read<cloud::SummaryTemplateCacheEnvelope>(*text);
  if (!envelope) return fail(fmt::format("Failed to parse summary-template cache: {}", envelope.error().message));
  // The file name already comes from the scope, but the contents are compared too, so a file
  // copied or renamed from another account's cache is refused.
  if (!cloud::envelope_belongs_to_scope(*envelope, scope)) return fail(cloud::kCacheScopeAccountMismatch);
  QL_TRY(cloud::validate_summary_template_snapshot(envelope->snapshot));
  return std::move(*envelope);
}

}  // namespace

cloud::QuillorySummaryTemplatesResponse write_summary_template_cache(
    const Result<fs::path>& dir, const cloud::WorkspaceRequestContext& context,
    const std::optional<cloud::SummaryTemplateCacheScope>& scope, cloud::QuillorySummaryTemplateSnapshot snapshot,
    SystemTime now) {
  cloud::QuillorySummaryTemplatesResponse reply;
  reply.authenticated = true;
  reply.workspaceId = context.organization_key;
  reply.environment = std::string(cloud::environment_name(context.environment));
  if (scope) {
    reply.cacheScope = scope->cache_scope;
    // The snapshot is lent to keep_copy here and moved into the reply only afterwards; moving it
    // earlier would write an emptied one. A failure leaves cachedAt unset.
    if (auto kept = keep_copy(dir, *scope, snapshot, now)) {
      reply.cachedAt = std::move(*kept);
    } else {
      QL_WARN("[SummaryTemplates]", "Could not update local cache: {}", kept.error().message);
      reply.warning = kCacheNotUpdated;
    }
  }
  reply.snapshot = std::move(snapshot);
  return reply;
}

cloud::QuillorySummaryTemplatesResponse write_summary_template_cache(
    const cloud::WorkspaceRequestContext& context, const std::optional<cloud::SummaryTemplateCacheScope>& scope,
    cloud::QuillorySummaryTemplateSnapshot snapshot, SystemTime now) {
  // The folder is only asked for when there is a copy to keep.
  const auto dir = scope ? summary_template_cache_dir() : Result<fs::path>(fs::path());
  // Without a scope the folder passed on is an empty path, which the other overload does not look
  // at.
  return write_summary_template_cache(dir, context, scope, std::move(snapshot), now);
}

std::optional<cloud::QuillorySummaryTemplatesResponse> read_summary_template_cache(
    const Result<fs::path>& dir, const cloud::CloudWorkspaceContext& context,
    const cloud::SummaryTemplateCacheScope& scope, bool authenticated, std::string warning) {
  // Starts as a placeholder failure; both branches below replace it or return before it is tested.
  Result<cloud::SummaryTemplateCacheEnvelope> envelope = fail("");
  if (!dir) {
    envelope = std::unexpected(dir.error());
  } else {
    const fs::path file = *dir / (scope.cache_scope + ".json");
    std::error_code ec;
    (void)fs::status(file, ec);
    // A file whose status cannot be had is treated like a missing one and gives no warning. One
    // that disappears after this test fails in stored_copy instead and is logged.
    if (ec || !fs::exists(file, ec)) return std::nullopt;
    envelope = stored_copy(file, scope);
  }
  if (!envelope) {
    QL_WARN("[SummaryTemplates]", "Ignoring invalid cache for scope {}: {}", scope.cache_scope,
            envelope.error().message);
    return std::nullopt;
  }
  cloud::QuillorySummaryTemplatesResponse reply;
  reply.authenticated = authenticated;
  reply.workspaceId = std::string(text::trim_white_space(context.workspace_id));
  reply.environment = std::string(cloud::workspace_environment(context));
  // Must come before the snapshot is moved into the reply on the next line. It changes only the
  // copy in memory, not the file.
  envelope->snapshot.can_manage = false;
  reply.snapshot = std::move(envelope->snapshot);
  reply.stale = true;
  reply.cacheScope = scope.cache_scope;
  reply.cachedAt = std::move(envelope->cached_at);
  reply.warning = std::move(warning);
  return reply;
}

std::optional<cloud::QuillorySummaryTemplatesResponse> read_summary_template_cache(
    const cloud::CloudWorkspaceContext& context, const cloud::SummaryTemplateCacheScope& scope, bool authenticated,
    std::string warning) {
  // A folder lookup that fails is not handled here: the other overload logs it and answers with
  // none.
  return read_summary_template_cache(summary_template_cache_dir(), context, scope, authenticated, std::move(warning));
}

}  // namespace ql::auth
