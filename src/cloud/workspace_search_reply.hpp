/*
 * Models the reply of a workspace search as plain records, each followed by the declaration that
 * ties its members to their JSON names. RawWorkspaceSearchResponse is the root and holds the hits,
 * the paging cursor and the index state; a hit in turn holds its highlights and optional related
 * ids. A member added to a struct also needs an entry in the declaration below it to take part in
 * the JSON. compact_related stands apart from the declarations and edits related ids in place.
 */
#pragma once
// The reply of the workspace search, read from the reply text: the hits,
// the cursor of the next page and how current the search index is.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/workspace_enums.hpp"
#include "json/codec.hpp"

namespace ql::cloud {

struct CloudWorkspaceSearchHighlight {
  std::string field;
  std::string text;
  bool operator==(const CloudWorkspaceSearchHighlight&) const = default;
};
// The type_identity argument is an empty tag that selects the overload for one type, so no object
// is needed. Argument-dependent lookup can find the function because it sits in the same namespace
// as that type.
inline auto json_declaration(std::type_identity<CloudWorkspaceSearchHighlight>) {
  using namespace ql::json::decl;
  using H = CloudWorkspaceSearchHighlight;
  return record<H>("CloudWorkspaceSearchHighlight", field("field", &H::field), field("text", &H::text));
}

// Ids of records related to a hit, seven lists. The front end is sent only
// the lists that hold ids (no related ids: an empty object); a list the
// cloud leaves out, or sends empty, is none (compact_related).
struct CloudWorkspaceSearchRelated {
  // Each of these lists can be none, empty or filled. Until compact_related has run, the default
  // comparison treats none and empty as different, so two values without any ids may still compare
  // unequal.
  std::optional<std::vector<std::string>> person_ids;
  std::optional<std::vector<std::string>> company_ids;
  std::optional<std::vector<std::string>> recording_ids;
  std::optional<std::vector<std::string>> conversation_ids;
  std::optional<std::vector<std::string>> feedback_ids;
  std::optional<std::vector<std::string>> survey_response_ids;
  std::optional<std::vector<std::string>> signal_ids;
  bool operator==(const CloudWorkspaceSearchRelated&) const = default;
};
inline auto json_declaration(std::type_identity<CloudWorkspaceSearchRelated>) {
  using namespace ql::json::decl;
  using R = CloudWorkspaceSearchRelated;
  // The omission applies to none, not to an empty list, which is why compact_related has to run
  // before a value is written.
  return record<R>("CloudWorkspaceSearchRelated", field("personIds", &R::person_ids, omit_when_none),
                   field("companyIds", &R::company_ids, omit_when_none),
                   field("recordingIds", &R::recording_ids, omit_when_none),
                   field("conversationIds", &R::conversation_ids, omit_when_none),
                   field("feedbackIds", &R::feedback_ids, omit_when_none),
                   field("surveyResponseIds", &R::survey_response_ids, omit_when_none),
                   field("signalIds", &R::signal_ids, omit_when_none));
}

// Empty lists become none, so that only lists with ids are written.
inline void compact_related(CloudWorkspaceSearchRelated& related) {
  // Works on pointers so that the reset reaches the struct's own members. With empty person_ids
  // and company_ids holding "c1", the first becomes none and the second stays as it is; a second
  // run changes nothing. A new id list has to be added here as well as to the declaration.
  for (auto* list : {&related.person_ids, &related.company_ids, &related.recording_ids, &related.conversation_ids,
                     &related.feedback_ids, &related.survey_response_ids, &related.signal_ids})
    if (*list && (*list)->empty()) list->reset();
}

// One shape serves all four kinds of hit, and type tells which kind the other members describe.
struct CloudWorkspaceSearchResult {
  CloudWorkspaceSearchEntityType type = CloudWorkspaceSearchEntityType::Recording;
  std::string id;
  std::optional<std::string> public_id;
  std::string title;
  std::optional<std::string> subtitle;
  std::optional<std::string> preview;
  std::optional<std::string> url;
  // Kept as the text the cloud sent; it is not parsed into a time here.
  std::optional<std::string> display_ts;
  // This list and highlights are marked defaulted in the declaration, so a reply without them
  // gives empty lists. There is no separate none state to check, unlike the related ids.
  std::vector<std::string> matched_fields;
  std::vector<CloudWorkspaceSearchHighlight> highlights;
  // None differs from a present value whose seven lists are all none. compact_related works inside
  // the value and never turns the value itself into none.
  std::optional<CloudWorkspaceSearchRelated> related;
  bool operator==(const CloudWorkspaceSearchResult&) const = default;
};
inline auto json_declaration(std::type_identity<CloudWorkspaceSearchResult>) {
  using namespace ql::json::decl;
  using R = CloudWorkspaceSearchResult;
  return record<R>("CloudWorkspaceSearchResult", field("type", &R::type), field("id", &R::id),
                   field("publicId", &R::public_id), field("title", &R::title), field("subtitle", &R::subtitle),
                   field("preview", &R::preview), field("url", &R::url), field("displayTs", &R::display_ts),
                   field("matchedFields", &R::matched_fields, defaulted),
                   field("highlights", &R::highlights, defaulted), field("related", &R::related));
}

// The status stays a plain string and not an enumeration, so a word unknown to this program does
// not make the whole reply fail to read.
struct CloudWorkspaceSearchFreshness {
  std::string status;
  // None means that no lag was given, which is different from a lag of 0.
  std::optional<std::uint64_t> lag_ms;
  std::optional<std::string> oldest_dirty_at;
  std::optional<std::string> last_indexed_at;
  bool operator==(const CloudWorkspaceSearchFreshness&) const = default;
};
inline auto json_declaration(std::type_identity<CloudWorkspaceSearchFreshness>) {
  using namespace ql::json::decl;
  using F = CloudWorkspaceSearchFreshness;
  return record<F>("CloudWorkspaceSearchFreshness", field("status", &F::status), field("lagMs", &F::lag_ms),
                   field("oldestDirtyAt", &F::oldest_dirty_at), field("lastIndexedAt", &F::last_indexed_at));
}

// The index state is a plain member and not an optional one, so code that holds a reply can use it
// without a check, whereas the cursor has to be tested first.
struct RawWorkspaceSearchResponse {
  std::vector<CloudWorkspaceSearchResult> results;
  std::optional<std::string> next_cursor;
  CloudWorkspaceSearchFreshness index_freshness;
  bool operator==(const RawWorkspaceSearchResponse&) const = default;
};
inline auto json_declaration(std::type_identity<RawWorkspaceSearchResponse>) {
  using namespace ql::json::decl;
  using R = RawWorkspaceSearchResponse;
  return record<R>("RawWorkspaceSearchResponse", field("results", &R::results), field("nextCursor", &R::next_cursor),
                   field("indexFreshness", &R::index_freshness));
}

}  // namespace ql::cloud

// Pairs with the instantiation in the source file, and stands outside the namespace with the
// type's full name.
QL_JSON_EXTERN_RECORD(ql::cloud::RawWorkspaceSearchResponse);
