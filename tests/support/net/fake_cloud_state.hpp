#pragma once
// The rows a state-backed fake cloud keeps, loaded from a seed (JSON), and
// the GraphQL operations it answers from them. A seed is an object of
// lists, every one optional:
//
//   "identity"    the person the identity provider signs in (FakeUser's
//                 claims: sub, email, name, preferred_username, given_name,
//                 family_name)
//   "workspaces"  {id, name, segment_identifier (the workspace's key: a
//                 request names its workspace by it in
//                 "x-quillory-organization-key", as the picker stores it),
//                 local_recorder_collections_enabled (the Collection
//                 policy's setting value; absent: no setting)}
//   "users"       a person's row in one workspace: {id, sub,
//                 organization_id, public_id, is_active, person: {id,
//                 first_name, last_name, email, avatar_url}}
//   "people"      a person of a workspace: {id, organization_id, first_name,
//                 last_name, email, avatar_url, created_at, company}
//   "calendar_events" {id, organization_id, title, ical_uid, meeting_url,
//                 meeting_platform, is_recurring, settings: [{setting,
//                 value}], and start_time and end_time, or starts_in_minutes
//                 and duration_minutes counted from when the seed is loaded}
//   "recordings"  {id, public_id, organization_id, name, ...}: the row as
//                 the recording queries select it (display_ts, started_at,
//                 completed_at, calendar_event {id, ical_uid, title,
//                 start_time, end_time, meeting_platform, is_recurring}, ...),
//                 with attendees [{id, speaker, person_id, screen_name}]
//                 naming "people", a "transcript" [{text, startSec, endSec,
//                 speaker}] and a "media" asset {status, url, posterUrl,
//                 durationSeconds, isAudio}
//   "folders"     {id, organization_id, public_id, name, permission,
//                 creator_id, created_at, updated_at, parent_id,
//                 is_subfolder (defaults to whether parent_id is set),
//                 items: [{id, interview_id}]}
//   "favourites"  {id, user_id, item_id}: a user's favourite folder
//   "permissions" {id, folder_id, users: [{id, user_id, is_owner}]}
//
// Ids are held as written (numbers or strings) and compared by their
// text. Loading checks every row's required keys and that every reference
// (organization_id, creator_id, parent_id, interview_id, user_id, item_id,
// folder_id, person_id) names a row of the seed, and names the first row
// that fails.
//
// Answered (the rows the program's own queries ask for):
//   useGetMyUsers_Query         the signed-in person's workspace rows
//   QuilloryRecorder_Folders    the workspace's folders the signed-in user
//                               may see, filtered by "where" (a Hasura
//                               bool_exp: _and, _or, _not, _eq, _neq, _in,
//                               _nin, _ilike, _like, _is_null, and nested
//                               relationships), newest change first, paged
//                               by "limit" and "offset"
//   the other Collection operations    fake_cloud_collections.hpp
//   the recordings' operations  (fake_cloud_recordings.cpp) a recording by
//                               id or public id, by a list of ids, a series
//                               page, a Collection's page, the series
//                               directory, the people picker, the people's
//                               recording counts and the three participant
//                               assignments, which change the rows; and the
//                               REST search "call/search", a recording's
//                               media and its transcript
//   the workspace search's      (fake_cloud_search.cpp) the upcoming events
//                               query, the REST workspace search, the bot
//                               (a POST that adds a recording), the event
//                               bot switch (which flips the event's
//                               setting) and the chat planner's answer,
//                               streamed as server-sent events cut at odd
//                               byte boundaries
//   a capture's recording       (fake_cloud_captured_recordings.cpp) the
//                               meeting a desktop of the workspace claims
//                               to capture becomes a recording row, the
//                               claim's canonical recording, which the
//                               recording queries then answer
//
// Safe for concurrent use.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "support/net/fake_hasura.hpp"
#include "support/net/fake_identity_provider.hpp"
#include "support/net/fake_server.hpp"

namespace ql::test {

class FakeCloudState {
 public:
  // Reads and checks a seed; the error names the first fault.
  static Result<FakeCloudState> from_seed(std::string_view text);
  FakeCloudState(const FakeCloudState& other);
  FakeCloudState& operator=(const FakeCloudState&) = delete;

  // The person the identity provider signs in.
  FakeUser identity() const;

  // The answer to one operation, for the signed-in person `subject` (none:
  // the token was refused) in the workspace the request's
  // "x-quillory-organization-key" names.
  FakeGraphQlAnswer my_users(const std::optional<std::string>& subject) const;
  FakeGraphQlAnswer folders(const FakeGraphQlCall& call, const std::optional<std::string>& subject) const;

  // The recordings' operations, in the workspace of the request's
  // "x-quillory-organization-key" (fake_cloud_recordings.cpp).
  FakeGraphQlAnswer recordings_by_id(const FakeGraphQlCall& call, const std::optional<std::string>& subject,
                                     std::string_view column) const;
  FakeGraphQlAnswer recordings_by_ids(const FakeGraphQlCall& call, const std::optional<std::string>& subject) const;
  FakeGraphQlAnswer series_recordings(const FakeGraphQlCall& call, const std::optional<std::string>& subject) const;
  FakeGraphQlAnswer folder_recordings(const FakeGraphQlCall& call, const std::optional<std::string>& subject) const;
  FakeGraphQlAnswer series_directory(const FakeGraphQlCall& call, const std::optional<std::string>& subject) const;
  FakeGraphQlAnswer people_picker(const FakeGraphQlCall& call, const std::optional<std::string>& subject) const;
  FakeGraphQlAnswer people_recording_counts(const FakeGraphQlCall& call,
                                            const std::optional<std::string>& subject) const;
  FakeGraphQlAnswer add_attendee(const FakeGraphQlCall& call, const std::optional<std::string>& subject);
  FakeGraphQlAnswer assign_speaker(const FakeGraphQlCall& call, const std::optional<std::string>& subject);
  FakeGraphQlAnswer assign_screen_name(const FakeGraphQlCall& call, const std::optional<std::string>& subject);
  // GET "call/search": {ids, page, limit, hasMore, totalCount}.
  FakeReply recording_search(const net::ServerRequest& request, const std::optional<std::string>& subject) const;
  // GET "recordings/<public id>" and "recordings/<public id>/transcript".
  FakeReply recording_media(const net::ServerRequest& request, const std::optional<std::string>& subject,
                            std::string_view public_id) const;
  FakeReply recording_transcript(const net::ServerRequest& request, const std::optional<std::string>& subject,
                                 std::string_view public_id) const;
  // A recording an upload made (fake_cloud_uploaded_recordings.cpp).
  void add_uploaded_recording(const net::ServerRequest& request, const std::optional<std::string>& subject,
                              const std::string& public_id);
  // The canonical recording of a meeting a desktop of the workspace begins
  // to capture (fake_cloud_captured_recordings.cpp): started now, not
  // completed, named by the meeting. None when the request names no
  // workspace of the signed-in person.
  std::optional<std::pair<std::string, std::string>> add_captured_recording(
      const net::ServerRequest& request, const std::optional<std::string>& subject);
  // Every seeded recording's public id (for the REST routes).
  std::vector<std::string> recording_public_ids() const;

  // The workspace search's operations (fake_cloud_search.cpp).
  FakeGraphQlAnswer upcoming_events(const FakeGraphQlCall& call, const std::optional<std::string>& subject) const;
  FakeReply workspace_search(const net::ServerRequest& request, const std::optional<std::string>& subject) const;
  FakeReply send_bot(const net::ServerRequest& request, const std::optional<std::string>& subject);
  FakeReply toggle_event_bot(const net::ServerRequest& request, const std::optional<std::string>& subject,
                             std::string_view event_id);
  FakeReply chat_plan(const net::ServerRequest& request, const std::optional<std::string>& subject) const;
  // One event's settings, as the switch reads them back.
  FakeGraphQlAnswer event_recording(const FakeGraphQlCall& call, const std::optional<std::string>& subject) const;
  // Every seeded calendar event's id (for the REST routes).
  std::vector<std::string> calendar_event_ids() const;

  // Whether one row matches a Hasura bool_exp; the error names what the
  // fake does not understand, as Hasura's validation would.
  static Result<bool> matches(const nlohmann::json& row, const nlohmann::json& where);

 private:
  // The Collection operations beyond the listing (fake_cloud_collections.hpp).
  friend class FakeCloudCollections;

  explicit FakeCloudState(nlohmann::json seed) : seed_(std::move(seed)) {}
  // Calendar times given from now become times (fake_cloud_search.cpp).
  static void settle_relative_times(nlohmann::json& seed);
  // The folder as the folder query's selection shows it.
  nlohmann::json folder_row_locked(const nlohmann::json& folder) const;
  // The workspace whose segment identifier is `key` (what the program sends
  // as "x-quillory-organization-key"), or none.
  const nlohmann::json* workspace_by_key_locked(std::string_view key) const;
  // The signed-in person's user row in the workspace the request's
  // organisation key names.
  const nlohmann::json* member_locked(const FakeGraphQlCall& call, const std::optional<std::string>& subject) const;
  const nlohmann::json* member_locked(const net::ServerRequest& request,
                                      const std::optional<std::string>& subject) const;
  bool may_see_locked(const nlohmann::json& folder, const nlohmann::json& member) const;
  // A new recording row of `member`'s workspace, made now, with the next
  // free id (an empty `public_id`: one made from that id); the row, for
  // more fields (fake_cloud_uploaded_recordings.cpp).
  nlohmann::json& add_recording_row_locked(const nlohmann::json& member, std::string public_id, std::string name,
                                           std::string source);

  mutable std::mutex mutex_;
  nlohmann::json seed_;
};

// The text an id is compared by: a string as it is, anything else as
// compact JSON.
std::string fake_id_text(const nlohmann::json& id);
// The row of `rows` whose id has the text of `id` (none: null).
const nlohmann::json* fake_row_by_id(const nlohmann::json& rows, const nlohmann::json& id);

}  // namespace ql::test
