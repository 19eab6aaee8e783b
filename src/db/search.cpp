/*
 * Turns typed search text into full-text match expressions, LIKE patterns and folder matches, and
 * turns catalogue rows into entries that can be written as JSON. Both match builders split the
 * text at white space and pass each piece through the same quoting step, so typed text reaches the
 * full-text engine only as quoted terms. Decoding a row reads its JSON list columns first, gathers
 * keywords from them and then picks a subtitle by entity type. The functions work on strings and
 * rows already fetched; the only state kept between calls is the constant stop-word list and the
 * set built from it.
 */
#include "db/search.hpp"

#include <fmt/format.h>

#include <openssl/evp.h>

#include <fmt/format.h>

#include <unordered_set>

#include "core/text.hpp"
#include "db/text.hpp"

namespace ql::db {

namespace {

// Inside quotes, words such as AND and signs such as - or : are plain text rather than query
// syntax. An inner quote is doubled to stay inside the term: a"b becomes "a""b"*. The star must
// follow the closing quote, because inside the quotes it would not ask for a prefix match.
std::string quoted_prefix_term(std::string_view piece) {
  std::string out = "\"";
  for (char c : piece) {
    if (c == '"') out += '"';
    out += c;
  }
  out += "\"*";
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

// For example, foo ba gives "foo"* AND "ba"*, so a row must contain words beginning with both
// pieces.
std::optional<std::string> fts_match_query(std::string_view text) {
  std::vector<std::string> terms;
  for (auto piece : split_whitespace(text)) terms.push_back(quoted_prefix_term(piece));
  if (terms.empty()) return std::nullopt;
  return join(terms, " AND ");
}

const std::vector<std::string_view>& keyword_stop_words() {
  static const std::vector<std::string_view> words = {
      "a",    "about",  "an",      "and",  "are",   "can",        "could",      "did",       "do",   "does",
      "for",  "from",   "had",     "has",  "have",  "how",        "i",          "in",        "is",   "it",
      "me",   "my",     "of",      "on",   "or",    "our",        "please",     "recording", "recordings", "say",
      "summarize", "tell", "that", "the",  "their", "they",       "this",       "to",        "us",   "was",
      "we",   "were",   "what",    "when", "where", "which",      "who",        "why",       "with", "you",
  };
  return words;
}

// For example, "What is the Budget, budget plan?" drops three stop words and the repeated word,
// leaving "budget"* OR "plan"*.
std::optional<std::string> keyword_match_query(std::string_view text) {
  // Built once, on the first call. The views in the set stay valid because the list is static and
  // refers to string literals.
  static const std::unordered_set<std::string_view> stop(keyword_stop_words().begin(), keyword_stop_words().end());
  std::vector<std::string> kept;
  for (auto piece : split_whitespace(text)) {
    // Trimming and lower-casing come before the tests below, so "The," is recognised as the stop
    // word "the" and "Plan" as a repeat of "plan".
    std::string word = unicode_lower(trim_non_alphanumeric(piece));
    // The size is in bytes: a lone "x" is dropped, while a lone "é" takes two bytes in UTF-8 and
    // is kept.
    if (word.size() < 2 || stop.contains(word)) continue;
    if (std::find(kept.begin(), kept.end(), word) != kept.end()) continue;
    kept.push_back(std::move(word));
    // The limit counts kept words, not words read. It also keeps the linear duplicate search above
    // short.
    if (kept.size() == 16) break;
  }
  if (kept.empty()) return std::nullopt;
  std::vector<std::string> terms;
  for (const auto& k : kept) terms.push_back(quoted_prefix_term(k));
  return join(terms, " OR ");
}

std::string like_pattern(std::string_view text) {
  std::string out = "%";
  for (char c : text) {
    // The backslash needs escaping too; otherwise one at the end of the text would escape the
    // closing "%". For example, 5%_a becomes %5\%\_a%.
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

std::string catalog_account_key(std::string_view user_identifier) {
  const auto trimmed = ql::text::trim_white_space(user_identifier);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(trimmed.data(), trimmed.size(), digest, &len, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // High half first, so byte 0x3f is written "3f" and the 32-byte digest gives 64 characters.
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

std::vector<std::string> matching_folder_ids(const std::vector<LibraryFolder>& folders,
                                             const std::vector<std::string>& lower_case_terms) {
  std::vector<std::string> out;
  for (const auto& f : folders) {
    // Only this side is lower-cased, so the caller must pass lower-case terms. Each term may match
    // in a different field.
    const std::string haystack = unicode_lower(f.name + " " + f.description + " " + f.folder_name + " " + f.id);
    bool all = true;
    for (const auto& term : lower_case_terms) {
      if (haystack.find(term) == std::string::npos) {
        all = false;
        break;
      }
    }
    if (all) out.push_back(f.id);
  }
  return out;
}

std::vector<Row> unique_rows_by_id(std::vector<Row> rows) {
  std::unordered_set<std::string> seen;
  std::vector<Row> out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    auto id = row.text("id");
    if (!id) continue;
    // The id is a copy, so moving it into the set leaves the row whole for the move into the
    // result.
    if (seen.insert(std::move(*id)).second) out.push_back(std::move(row));
  }
  return out;
}

// The first spelling wins: "ACME" is not added after "Acme". The two lists must be separate
// objects, since appending can move the storage being looped over.
void append_unique_keywords(std::vector<std::string>& keywords, const std::vector<std::string>& texts) {
  for (const auto& text : texts) {
    const auto trimmed = ql::text::trim_white_space(text);
    if (trimmed.empty()) continue;
    bool present = false;
    for (const auto& k : keywords) present = present || equals_ignore_ascii_case(k, trimmed);
    if (!present) keywords.emplace_back(trimmed);
  }
}

std::vector<std::string> parse_json_name_list(const Row& row, std::string_view column) {
  auto text = row.text(column);
  if (!text) return {};
  auto parsed = nlohmann::json::parse(*text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return {};
  std::vector<std::string> out;
  for (const auto& v : parsed) {
    // One element of another type discards the whole list: ["a", 1] gives an empty list, not "a".
    if (!v.is_string()) return {};
    out.push_back(v.get<std::string>());
  }
  return out;
}

Result<CloudSearchCatalogEntry> decode_catalog_entry_row(const Row& row) {
  auto required = [&row](std::string_view column) -> Result<std::string> {
    if (auto t = row.text(column)) return *t;
    return fail(fmt::format("error occurred while decoding column \"{}\": expected text", column));
  };
  CloudSearchCatalogEntry e;
  e.entity_type = QL_TRY(required("entity_type"));
  const auto participants = parse_json_name_list(row, "participant_names");
  const auto companies = parse_json_name_list(row, "company_names");
  const auto domains = parse_json_name_list(row, "company_domains");
  const auto collections = parse_json_name_list(row, "collection_names");
  const auto tags = parse_json_name_list(row, "tags");
  const auto calendar_title = row.text("calendar_title");
  e.item_count = row.integer("item_count");

  // The order of these calls sets the keyword order and decides whose spelling survives when two
  // columns hold the same word.
  append_unique_keywords(e.keywords, participants);
  append_unique_keywords(e.keywords, companies);
  append_unique_keywords(e.keywords, domains);
  append_unique_keywords(e.keywords, collections);
  append_unique_keywords(e.keywords, tags);
  if (calendar_title) append_unique_keywords(e.keywords, {*calendar_title});

  // A count of 1 gives "1 recording" and 0 gives "0 recordings". Entity types not named here keep
  // no subtitle.
  if (e.entity_type == "folder") {
    if (e.item_count) {
      e.subtitle = fmt::format("{} recording{}", *e.item_count, *e.item_count == 1 ? "" : "s");
    }
  } else if (e.entity_type == "company") {
    if (!domains.empty()) e.subtitle = domains.front();
  } else if (e.entity_type == "recording") {
    if (!participants.empty()) {
      // The minimum keeps the end iterator in range when there are fewer than three participants;
      // a fourth name is left out.
      std::vector<std::string> first(participants.begin(),
                                     participants.begin() + std::min<std::size_t>(3, participants.size()));
      e.subtitle = join(first, ", ");
    } else {
      e.subtitle = calendar_title;
    }
  }

  e.entity_id = QL_TRY(required("entity_id"));
  e.public_id = row.text("public_id");
  e.title = QL_TRY(required("title"));
  e.display_ts = row.text("display_ts");
  e.permission = row.text("permission");
  e.access = row.text("access");
  return e;
}

nlohmann::ordered_json catalog_entry_to_json(const CloudSearchCatalogEntry& e) {
  // Parsing the codec's own output keeps key order and omitted fields the same in both JSON forms.
  return nlohmann::ordered_json::parse(json::write(e));
}

void serialize_catalog_entry(const CloudSearchCatalogEntry& e, std::string& out) { out += json::write(e); }

}  // namespace ql::db
