#pragma once
// The storage commands: the recording folders ("local Collections"), moving
// recordings between them, the storage summary, opening the recordings root
// and the folder of one local Collection, and the local summary templates.

#include <vector>

#include "commands/command.hpp"
#include "core/nlohmann.hpp"
#include "db/recording.hpp"
#include "recordings/local_template.hpp"
#include "recordings/storage_folders.hpp"

namespace ql::commands::bodies {

Task<Result<recordings::RecordingsStorageInfo>> get_recordings_storage_info(Call& call);
Task<Result<std::vector<recordings::RecordingFolder>>> list_recording_folders(Call& call);
Task<Result<recordings::RecordingFolder>> create_recording_folder(Call& call);
Task<Result<std::vector<recordings::RecordingFolder>>> set_default_recording_folder(Call& call);
Task<Result<std::vector<recordings::RecordingFolder>>> remove_recording_folder(Call& call);
Task<Result<db::Recording>> move_recording_to_folder(Call& call);
Task<Result<std::vector<recordings::RecordingFolder>>> update_recording_folder(Call& call);
Task<Result<void>> open_recordings_folder(Call& call);
// Opens the folder of the stored Collection "folderId" in the file manager
// ("__main_recordings__": the recordings root). Refused when no Collection
// has that id, when its folder leads outside the recordings root or is gone.
Task<Result<void>> reveal_local_collection_folder(Call& call);

Task<Result<std::vector<recordings::Template>>> get_templates(Call& call);
Task<Result<void>> save_template(Call& call);
Task<Result<void>> delete_template(Call& call);

}  // namespace ql::commands::bodies
