#include "auth/summary_template_scope.hpp"

#include <fmt/format.h>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <cctype>
#include <system_error>

#include "cloud/access_token_subject.hpp"
#include "cloud/endpoints.hpp"
#include "cloud/environment.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace ql::auth {

namespace fs = std::filesystem;

namespace {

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

}  // namespace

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
    const auto trimmed = text::trim_white_space(*fallback_subject);
    if (!trimmed.empty()) subject = std::string(trimmed);
  }
  if (!subject) return std::nullopt;

  cloud::SummaryTemplateCacheScope scope;
  scope.environment = local ? "local" : context.use_staging.value_or(false) ? "staging" : "production";
  scope.workspace_id = std::string(text::trim_white_space(context.workspace_id));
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

}  // namespace ql::auth
