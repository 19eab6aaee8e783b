#pragma once
// The pieces shared by the library's full-text search and the workspace
// catalogue search: match expressions, LIKE patterns, the catalogue account
// key, folder matching, row de-duplication and the catalogue entry record.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/nlohmann.hpp"

#include "core/error.hpp"
#include "db/library_folders.hpp"
#include "db/sqlite.hpp"
#include "json/codec.hpp"

namespace ql::db {

// Every white-space separated term as a quoted prefix term, joined with
// " AND "; none when there is no term. Bound to "recordings_fts MATCH ?".
std::optional<std::string> fts_match_query(std::string_view text);
// Up to 16 distinct lower-cased keywords (punctuation trimmed, stop words
// and one-byte words dropped) as quoted prefix terms joined with " OR ";
// none when no keyword is left.
std::optional<std::string> keyword_match_query(std::string_view text);
// The match expression the questions over recordings rank by: the same
// keywords.
inline std::optional<std::string> fts_match_expression(std::string_view text) { return keyword_match_query(text); }
// The 50 stop words of keyword_match_query, in order.
const std::vector<std::string_view>& keyword_stop_words();
// "%" + text with "%", "_" and "\" escaped by a backslash + "%"; for LIKE
// conditions declared with ESCAPE '\'.
std::string like_pattern(std::string_view text);
// Lower-case hex SHA-256 of the text trimmed of white space.
std::string catalog_account_key(std::string_view user_identifier);
// Ids of the folders whose "name description folderName id" text, lower-
// cased, contains every term; in list order. No terms match every folder.
std::vector<std::string> matching_folder_ids(const std::vector<LibraryFolder>& folders,
                                             const std::vector<std::string>& lower_case_terms);
// The rows with repeated `id` values dropped (first wins), in input order.
// A row without a text `id` (a defect of the query) is dropped.
std::vector<Row> unique_rows_by_id(std::vector<Row> rows);

struct CloudSearchCatalogEntry {
  std::string entity_type;
  std::string entity_id;
  std::optional<std::string> public_id;
  std::string title;
  std::optional<std::string> subtitle;
  std::vector<std::string> keywords;
  std::optional<std::string> display_ts;
  std::optional<std::string> permission;
  std::optional<std::string> access;
  std::optional<std::int64_t> item_count;

  bool operator==(const CloudSearchCatalogEntry&) const = default;
};

// The front end's form: camelCase keys in this order, the absent optional
// fields left out.
inline auto json_declaration(std::type_identity<CloudSearchCatalogEntry>) {
  using namespace ql::json::decl;
  using E = CloudSearchCatalogEntry;
  return record<E>("CloudSearchCatalogEntry", field("entityType", &E::entity_type), field("entityId", &E::entity_id),
                   field("publicId", &E::public_id, omit_when_none), field("title", &E::title),
                   field("subtitle", &E::subtitle, omit_when_none), field("keywords", &E::keywords),
                   field("displayTs", &E::display_ts, omit_when_none),
                   field("permission", &E::permission, omit_when_none), field("access", &E::access, omit_when_none),
                   field("itemCount", &E::item_count, omit_when_none));
}

// Appends each text, trimmed, unless empty or already present ignoring
// ASCII letter case.
void append_unique_keywords(std::vector<std::string>& keywords, const std::vector<std::string>& texts);
// The column as a JSON array of strings; anything else gives an empty list.
std::vector<std::string> parse_json_name_list(const Row& row, std::string_view column);
// One row of cloud_search_catalog. A missing or non-text entity_type,
// entity_id or title is an error naming the column.
Result<CloudSearchCatalogEntry> decode_catalog_entry_row(const Row& row);
// The entry's JSON form, as the codec writes it (the declaration above).
nlohmann::ordered_json catalog_entry_to_json(const CloudSearchCatalogEntry& e);
void serialize_catalog_entry(const CloudSearchCatalogEntry& e, std::string& out);

}  // namespace ql::db
