/*
 * Turns a template reference into a cached template, and a template into prompt text.
 * load_cached_summary_template parses the reference, compares its key with the caller's scope,
 * opens the file named by that key, and accepts the envelope only if its own fields hash to the
 * same key and its snapshot validates. A mismatch seen before the file is opened gives an empty
 * result; one found inside the file is an error. No state is kept between calls.
 */
#include "cloud/summary_template_cache.hpp"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "cloud/environment.hpp"
#include "core/fs_util.hpp"
#include "core/text.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::cloud::SummaryTemplateCacheEnvelope);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::QuillorySummaryTemplatesResponse);

namespace ql::cloud {

namespace fs = std::filesystem;

namespace {

// SHA-256 yields 32 bytes, written as two hex digits each.
constexpr std::size_t kScopeKeyLength = 64;

// Upper case is refused because sha256_hex writes lower case and keys are compared exactly.
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

std::string_view content_type_text(QuillorySummaryContentType type) {
  switch (type) {
    case QuillorySummaryContentType::Prose: return "concise prose";
    case QuillorySummaryContentType::Bullets: return "bullet points";
    case QuillorySummaryContentType::Extractions: return "explicit extracted facts";
  }
  return "";
}

std::string_view citation_mode_text(QuillorySummaryCitationMode mode) {
  switch (mode) {
    case QuillorySummaryCitationMode::Cited: return "include transcript citations";
    case QuillorySummaryCitationMode::Uncited: return "do not add citations";
    case QuillorySummaryCitationMode::Optional: return "add citations when they improve clarity";
  }
  return "";
}

std::string_view trimmed_or_empty(const std::optional<std::string>& text) {
  return text ? text::trim_white_space(*text) : std::string_view();
}

}  // namespace

bool envelope_belongs_to_scope(const SummaryTemplateCacheEnvelope& envelope, const SummaryTemplateCacheScope& scope) {
  return envelope.version == 1 && envelope.environment == scope.environment &&
         envelope.workspace_id == scope.workspace_id && envelope.principal_hash == scope.principal_hash &&
         envelope.rest_origin_hash == scope.rest_origin_hash;
}

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // One-shot digest: SHA-256 is always available in OpenSSL's default provider.
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0x3A becomes '3', then 'a'.
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

std::string hash_cache_scope(std::string_view environment, std::string_view workspace_id,
                             std::string_view principal_hash, const std::optional<std::string>& rest_origin_hash) {
  std::string bytes;
  // The zero bytes keep part boundaries in the hash: "ab" with "c" and "a" with "bc" would
  // otherwise give the same bytes. Changing the order or separators changes every key, so existing
  // cache files would no longer match.
  bytes.append(environment).push_back('\0');
  bytes.append(workspace_id).push_back('\0');
  bytes.append(principal_hash);
  if (rest_origin_hash) bytes.append(1, '\0').append(*rest_origin_hash);
  return sha256_hex(bytes);
}

std::optional<WorkspaceTemplateReference> parse_workspace_template_reference(std::string_view reference) {
  if (!reference.starts_with(kWorkspaceTemplateReferencePrefix)) return std::nullopt;
  const auto rest = reference.substr(kWorkspaceTemplateReferencePrefix.size());
  const auto colon = rest.find(':');
  // A missing colon gives npos, which fails this test too. Only the first colon splits, so an id
  // such as "a:b" stays whole.
  if (colon != kScopeKeyLength) return std::nullopt;
  const auto key = rest.substr(0, colon);
  // The key later becomes a file name; with hex digits alone it can hold no path separator or dot.
  for (char c : key)
    if (!is_lower_hex(c)) return std::nullopt;
  const auto id = rest.substr(colon + 1);
  if (text::is_blank(id)) return std::nullopt;
  return WorkspaceTemplateReference{key, id};
}

std::optional<CloudWorkspaceContext> current_cloud_scope(const CloudEnvironment& environment) {
  auto workspace = require_selected_workspace(environment.settings);
  if (!workspace) return std::nullopt;
  return CloudWorkspaceContext{*workspace, use_staging_environment(environment), use_local_environment(environment)};
}

Result<std::optional<QuillorySummaryTemplate>> load_cached_summary_template(const fs::path& cache_dir,
                                                                            std::string_view reference,
                                                                            const SummaryTemplateCacheScope& scope) {
  using Found = std::optional<QuillorySummaryTemplate>;
  const auto parsed = parse_workspace_template_reference(reference);
  if (!parsed || parsed->cache_scope != scope.cache_scope) return Found{};
  const fs::path file = cache_dir / (std::string(parsed->cache_scope) + ".json");
  std::error_code ec;
  (void)fs::status(file, ec);
  // Any status error counts as no cached template; after a successful status call, a failed read
  // is reported as an error.
  if (ec) return Found{};
  auto text = read_file(file);
  if (!text) return fail(fmt::format("Failed to read summary-template cache: {}", text.error().message));
  auto envelope = json::read<SummaryTemplateCacheEnvelope>(*text);
  if (!envelope) return fail(fmt::format("Failed to parse summary-template cache: {}", envelope.error().message));
  if (envelope->version != 1) return fail(kCacheScopeMismatch);
  // The file name alone proves nothing about the content: a file copied or renamed to another key
  // still hashes to its own scope and is refused here.
  if (hash_cache_scope(envelope->environment, envelope->workspace_id, envelope->principal_hash,
                       envelope->rest_origin_hash) != parsed->cache_scope)
    return fail(kCacheScopeMismatch);
  QL_TRY(validate_summary_template_snapshot(envelope->snapshot));
  // The id is compared exactly, untrimmed, although validation compares trimmed ids: a stored " a"
  // is not found by "a". Moving the match out is fine because the envelope is local.
  for (auto& t : envelope->snapshot.templates)
    if (t.id == parsed->template_id) return Found{std::move(t)};
  return Found{};
}

std::string build_workspace_template_prompt(const QuillorySummaryTemplate& summary_template) {
  std::string out = fmt::format("Use the Quillory workspace template \"{}\" for this summary.\n\n", summary_template.name);
  // A free-form template without instructions still yields the opening sentence and its blank
  // line.
  if (summary_template.type != QuillorySummaryTemplateType::Sections) {
    out.append(trimmed_or_empty(summary_template.instructions));
    return out;
  }
  out.append("Create these sections in order, using a level-two Markdown heading (##) for each:\n");
  // An absent section list ends the text after the heading instruction, just as an empty one does.
  if (!summary_template.sections) return out;
  std::size_t position = 0;
  for (const auto& section : *summary_template.sections) {
    if (position > 0) out.push_back('\n');
    const auto guidance = trimmed_or_empty(section.description);
    // Numbering starts at 1, since position is raised before it is printed. A cited bullet section
    // "Risks" without a description gives "1. Risks — bullet points; include transcript citations;
    // guidance: Summarize the relevant transcript details".
    out.append(fmt::format("{}. {} \u2014 {}; {}; guidance: {}", ++position, section.name,
                           content_type_text(section.content_type), citation_mode_text(section.citation_mode),
                           guidance.empty() ? std::string_view("Summarize the relevant transcript details")
                                            : guidance));
  }
  return out;
}

}  // namespace ql::cloud
