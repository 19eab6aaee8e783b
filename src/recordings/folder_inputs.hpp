#pragma once
// The folder descriptions that create_recording_folder and
// update_recording_folder take under the argument "input". Texts are kept
// as given (an empty name decodes; the commands judge it).

#include <optional>
#include <string>

#include "json/codec.hpp"

namespace ql::recordings {

struct CreateRecordingFolderInput {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> folder_name;
  std::optional<bool> use_as_default;
  bool operator==(const CreateRecordingFolderInput&) const = default;
};
inline auto json_declaration(std::type_identity<CreateRecordingFolderInput>) {
  using namespace ql::json::decl;
  using R = CreateRecordingFolderInput;
  return record<R>("CreateRecordingFolderInput", field("name", &R::name), field("description", &R::description),
                   field("folderName", &R::folder_name), field("useAsDefault", &R::use_as_default));
}

// "moveExistingRecordings": false is kept apart from no value.
struct UpdateRecordingFolderInput {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> folder_name;
  std::optional<bool> move_existing_recordings;
  std::optional<bool> use_as_default;
  bool operator==(const UpdateRecordingFolderInput&) const = default;
};
inline auto json_declaration(std::type_identity<UpdateRecordingFolderInput>) {
  using namespace ql::json::decl;
  using R = UpdateRecordingFolderInput;
  return record<R>("UpdateRecordingFolderInput", field("name", &R::name), field("description", &R::description),
                   field("folderName", &R::folder_name), field("moveExistingRecordings", &R::move_existing_recordings),
                   field("useAsDefault", &R::use_as_default));
}

}  // namespace ql::recordings

QL_JSON_EXTERN_READERS(ql::recordings::CreateRecordingFolderInput);
QL_JSON_EXTERN_READERS(ql::recordings::UpdateRecordingFolderInput);
