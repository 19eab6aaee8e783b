/*
 * Defines plain value structs for replies and, beside each one, a json_declaration overload that
 * pairs its JSON keys with its member pointers. CloudFolder gathers the parent and membership
 * records, and the folder lists and SpaceMutationResult carry it in turn, so a change to it shows
 * in several replies. Nothing here checks that members agree with one another; the code that fills
 * a reply has to keep flags, counts and lists consistent. A member left unset goes out with its
 * default, which for the flags is false.
 */
#pragma once
// What the front end receives from the Collection commands: the Collection
// record with its parent and recording memberships, one person of an
// access list, and the commands' reply envelopes. Written with camelCase
// keys in declaration order; every key is always written, an absent value
// as null and an empty list as [].

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/codec.hpp"

namespace ql::workspace {

// Id and name of the Collection directly above, and nothing further up. A full path to the root
// cannot be read from one record.
struct CloudFolderParent {
  std::string id;
  std::string name;
  bool operator==(const CloudFolderParent&) const = default;
};
// The std::type_identity argument carries only the type, so no object is needed, and
// argument-dependent lookup finds the overload because the struct lives in this namespace. It must
// be inline, since the header can be included in many sources. A member added to the struct but
// not listed here still takes part in operator== but never reaches the JSON.
inline auto json_declaration(std::type_identity<CloudFolderParent>) {
  using namespace json::decl;
  using R = CloudFolderParent;
  return record<R>("CloudFolderParent", field("id", &R::id), field("name", &R::name));
}

// One recording's membership in a Collection: the folder item's id, the
// recording's row id and its public id.
struct SpaceRecordingMembership {
  // This id names the placing, not the recording: one recording held by two Collections has two
  // folder items but a single recordingId.
  std::string folderItemId;
  std::string recordingId;
  // Not optional, unlike CloudFolder::publicId, which matches RawFolderRecording, where a
  // recording's public id may be neither null nor missing.
  std::string recordingPublicId;
  bool operator==(const SpaceRecordingMembership&) const = default;
};
inline auto json_declaration(std::type_identity<SpaceRecordingMembership>) {
  using namespace json::decl;
  using R = SpaceRecordingMembership;
  return record<R>("SpaceRecordingMembership", field("folderItemId", &R::folderItemId),
                   field("recordingId", &R::recordingId), field("recordingPublicId", &R::recordingPublicId));
}

// One Collection. The counts are null when the reply carried none (the
// mutations that return a Collection do not count its recordings), and
// `recordingMembershipsComplete` is true only when the recordings were
// counted and `recordings` (up to three, highest membership id first)
// holds every one of them.
struct CloudFolder {
  std::string id;
  std::optional<std::string> publicId;
  std::string name;
  std::string permission;
  std::string creatorId;
  // Both timestamps are carried as text, so operator== compares spelling: the same instant written
  // in two formats makes two records unequal.
  std::string createdAt;
  std::string updatedAt;
  // A plain bool, although the cloud rows allow null here, so an unknown value cannot be told from
  // false once it is in this record.
  bool isSubfolder = false;
  // Optional keeps "not counted" apart from "counted, none found": null is the first, 0 the
  // second. Replacing null with 0 would show a Collection just renamed as empty.
  std::optional<std::uint64_t> itemCount;
  std::optional<std::uint64_t> recordingCount;
  // For example, a recordingCount of 2 with two entries in `recordings` can be complete, while a
  // count of 5 with three entries cannot, nor can a null count. While this is false, a recording
  // missing from `recordings` may still belong to the Collection.
  bool recordingMembershipsComplete = false;
  // Null does not by itself prove that the Collection lies at the root, because a cloud row may
  // hold a placing without a known parent (see RawFolderContainedIn).
  std::optional<CloudFolderParent> parent;
  // The defaulted operator== compares this list element by element, so the same memberships in
  // another order count as a difference.
  std::vector<SpaceRecordingMembership> recordings;
  bool operator==(const CloudFolder&) const = default;
};
inline auto json_declaration(std::type_identity<CloudFolder>) {
  using namespace json::decl;
  using R = CloudFolder;
  return record<R>("CloudFolder", field("id", &R::id), field("publicId", &R::publicId), field("name", &R::name),
                   field("permission", &R::permission), field("creatorId", &R::creatorId),
                   field("createdAt", &R::createdAt), field("updatedAt", &R::updatedAt),
                   field("isSubfolder", &R::isSubfolder), field("itemCount", &R::itemCount),
                   field("recordingCount", &R::recordingCount),
                   field("recordingMembershipsComplete", &R::recordingMembershipsComplete),
                   field("parent", &R::parent), field("recordings", &R::recordings));
}

// One workspace user in a Collection's access list.
struct SpaceAccessMember {
  std::string userId;
  // userId, personId and permissionUserId are separate ids, and only userId is always present. Use
  // userId to identify an entry, and do not put one in place of another.
  std::optional<std::string> personId;
  std::string displayName;
  std::optional<std::string> firstName;
  std::optional<std::string> lastName;
  std::optional<std::string> email;
  std::optional<std::string> avatarUrl;
  bool isActive = false;
  std::optional<std::string> permissionUserId;
  // The three flags are independent members and the type ties none of them to the others, so set
  // each one explicitly: setting isOwner does not turn on hasAccess.
  bool isOwner = false;
  bool isCollaborator = false;
  bool hasAccess = false;
  bool operator==(const SpaceAccessMember&) const = default;
};
inline auto json_declaration(std::type_identity<SpaceAccessMember>) {
  using namespace json::decl;
  using R = SpaceAccessMember;
  return record<R>("SpaceAccessMember", field("userId", &R::userId), field("personId", &R::personId),
                   field("displayName", &R::displayName), field("firstName", &R::firstName),
                   field("lastName", &R::lastName), field("email", &R::email), field("avatarUrl", &R::avatarUrl),
                   field("isActive", &R::isActive), field("permissionUserId", &R::permissionUserId),
                   field("isOwner", &R::isOwner), field("isCollaborator", &R::isCollaborator),
                   field("hasAccess", &R::hasAccess));
}

// ---------------------------------------------------------------------------
// Reply envelopes. Each begins with "authenticated", "workspaceId" and
// "environment": false, the request's workspace id as received and the
// environment of its flags when nobody is signed in; otherwise true, the
// resolved organisation key and the resolved environment.

struct ListCloudFoldersResponse {
  // With no user signed in, the remaining members keep their defaults, so the front end still gets
  // a well-formed empty first page. Check this flag before reading an empty list as "no
  // Collections".
  bool authenticated = false;
  std::string workspaceId;
  std::string environment;
  std::vector<CloudFolder> folders;
  // Pages count from 1. With a pageSize of 50 and a totalCount of 120, page 3 is the last and
  // holds 20 Collections.
  std::uint32_t page = 1;
  std::uint32_t pageSize = 50;
  bool hasMore = false;
  // Counts all matches, not the entries in `folders`, so it may be larger than the list's size.
  std::uint64_t totalCount = 0;
  bool operator==(const ListCloudFoldersResponse&) const = default;
};
inline auto json_declaration(std::type_identity<ListCloudFoldersResponse>) {
  using namespace json::decl;
  using R = ListCloudFoldersResponse;
  return record<R>("ListCloudFoldersResponse", field("authenticated", &R::authenticated),
                   field("workspaceId", &R::workspaceId), field("environment", &R::environment),
                   field("folders", &R::folders), field("page", &R::page), field("pageSize", &R::pageSize),
                   field("hasMore", &R::hasMore), field("totalCount", &R::totalCount));
}

// Has no page, hasMore or totalCount, so a reply cannot signal that favourites were left out.
struct ListCloudFavoriteFoldersResponse {
  bool authenticated = false;
  std::string workspaceId;
  std::string environment;
  std::vector<CloudFolder> folders;
  bool operator==(const ListCloudFavoriteFoldersResponse&) const = default;
};
inline auto json_declaration(std::type_identity<ListCloudFavoriteFoldersResponse>) {
  using namespace json::decl;
  using R = ListCloudFavoriteFoldersResponse;
  return record<R>("ListCloudFavoriteFoldersResponse", field("authenticated", &R::authenticated),
                   field("workspaceId", &R::workspaceId), field("environment", &R::environment),
                   field("folders", &R::folders));
}

struct SetCloudFolderFavoriteResult {
  bool authenticated = false;
  std::string workspaceId;
  std::string environment;
  bool success = false;
  std::string folderId;
  // Means little without `success`: its default is false, so a failed or signed-out reply can look
  // the same as a favourite that was removed.
  bool favorited = false;
  std::optional<std::string> message;
  bool operator==(const SetCloudFolderFavoriteResult&) const = default;
};
inline auto json_declaration(std::type_identity<SetCloudFolderFavoriteResult>) {
  using namespace json::decl;
  using R = SetCloudFolderFavoriteResult;
  return record<R>("SetCloudFolderFavoriteResult", field("authenticated", &R::authenticated),
                   field("workspaceId", &R::workspaceId), field("environment", &R::environment),
                   field("success", &R::success), field("folderId", &R::folderId),
                   field("favorited", &R::favorited), field("message", &R::message));
}

// Has neither `success` nor `message`, so this envelope has no place to report a failed lookup;
// false is also what an unfilled reply shows.
struct CollectionPolicyResult {
  bool authenticated = false;
  std::string workspaceId;
  std::string environment;
  bool localCollectionsEnabled = false;
  bool operator==(const CollectionPolicyResult&) const = default;
};
inline auto json_declaration(std::type_identity<CollectionPolicyResult>) {
  using namespace json::decl;
  using R = CollectionPolicyResult;
  return record<R>("CollectionPolicyResult", field("authenticated", &R::authenticated),
                   field("workspaceId", &R::workspaceId), field("environment", &R::environment),
                   field("localCollectionsEnabled", &R::localCollectionsEnabled));
}

// Also the reply of move_space, which wraps it in a Result. A caller therefore has two outcomes to
// check: an error instead of this record, or a record whose `success` is false and whose `message`
// can say why.
struct SpaceMutationResult {
  bool authenticated = false;
  std::string workspaceId;
  std::string environment;
  bool success = false;
  // Test this separately from `success`, since the type allows a successful reply without a
  // Collection.
  std::optional<CloudFolder> space;
  std::optional<std::string> message;
  bool operator==(const SpaceMutationResult&) const = default;
};
inline auto json_declaration(std::type_identity<SpaceMutationResult>) {
  using namespace json::decl;
  using R = SpaceMutationResult;
  return record<R>("SpaceMutationResult", field("authenticated", &R::authenticated),
                   field("workspaceId", &R::workspaceId), field("environment", &R::environment),
                   field("success", &R::success), field("space", &R::space), field("message", &R::message));
}

// Carries the id rather than a CloudFolder, as a deleted Collection has no current record to show.
struct SpaceDeleteResult {
  bool authenticated = false;
  std::string workspaceId;
  std::string environment;
  bool success = false;
  std::string spaceId;
  std::optional<std::string> message;
  bool operator==(const SpaceDeleteResult&) const = default;
};
inline auto json_declaration(std::type_identity<SpaceDeleteResult>) {
  using namespace json::decl;
  using R = SpaceDeleteResult;
  return record<R>("SpaceDeleteResult", field("authenticated", &R::authenticated),
                   field("workspaceId", &R::workspaceId), field("environment", &R::environment),
                   field("success", &R::success), field("spaceId", &R::spaceId), field("message", &R::message));
}

struct SpaceAccessResult {
  bool authenticated = false;
  std::string workspaceId;
  std::string environment;
  bool success = false;
  std::string spaceId;
  // Null here and in the next two members means the value is not known; an empty string would be
  // written as a real value.
  std::optional<std::string> permissionId;
  std::optional<std::string> permission;
  std::optional<std::string> currentUserId;
  bool canManage = false;
  // An empty list is written as [] on failure too, so only `success` tells whether the list was
  // read.
  std::vector<SpaceAccessMember> members;
  std::optional<std::string> message;
  bool operator==(const SpaceAccessResult&) const = default;
};
inline auto json_declaration(std::type_identity<SpaceAccessResult>) {
  using namespace json::decl;
  using R = SpaceAccessResult;
  return record<R>("SpaceAccessResult", field("authenticated", &R::authenticated),
                   field("workspaceId", &R::workspaceId), field("environment", &R::environment),
                   field("success", &R::success), field("spaceId", &R::spaceId),
                   field("permissionId", &R::permissionId), field("permission", &R::permission),
                   field("currentUserId", &R::currentUserId), field("canManage", &R::canManage),
                   field("members", &R::members), field("message", &R::message));
}

struct SpaceMembershipResult {
  bool authenticated = false;
  std::string workspaceId;
  std::string environment;
  bool success = false;
  std::optional<SpaceRecordingMembership> membership;
  std::optional<std::string> message;
  bool operator==(const SpaceMembershipResult&) const = default;
};
inline auto json_declaration(std::type_identity<SpaceMembershipResult>) {
  using namespace json::decl;
  using R = SpaceMembershipResult;
  return record<R>("SpaceMembershipResult", field("authenticated", &R::authenticated),
                   field("workspaceId", &R::workspaceId), field("environment", &R::environment),
                   field("success", &R::success), field("membership", &R::membership),
                   field("message", &R::message));
}

}  // namespace ql::workspace

// These lines stand outside the namespace, hence the full names. CloudFolderParent,
// SpaceRecordingMembership and SpaceAccessMember have no line of their own; they are reached as
// members of the records listed here.
QL_JSON_EXTERN_RECORD(ql::workspace::CloudFolder);
QL_JSON_EXTERN_RECORD(ql::workspace::ListCloudFoldersResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::ListCloudFavoriteFoldersResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::SetCloudFolderFavoriteResult);
QL_JSON_EXTERN_RECORD(ql::workspace::CollectionPolicyResult);
QL_JSON_EXTERN_RECORD(ql::workspace::SpaceMutationResult);
QL_JSON_EXTERN_RECORD(ql::workspace::SpaceDeleteResult);
QL_JSON_EXTERN_RECORD(ql::workspace::SpaceAccessResult);
QL_JSON_EXTERN_RECORD(ql::workspace::SpaceMembershipResult);
