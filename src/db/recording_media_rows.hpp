#pragma once
// The recording rows as the media and folder lookups of src/recordings
// read them, served from the database: the row's media fields, the folder
// fields, and the one write a lookup makes (the video path it found).

#include <memory>
#include <string>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "recordings/media_lookup.hpp"
#include "recordings/recording_dir_lookup.hpp"

namespace ql::db {

// Sets only video_path of recording `id`; an id without a row changes
// nothing and is no error.
Task<Result<void>> set_recording_video_path(const Database& db, std::string id, std::string video_path);

// Rows read with get_recording (the database's text on failure) and the
// video path written with set_recording_video_path. The callables keep the
// database alive.
recordings::MediaRows media_rows(std::shared_ptr<const Database> db);
recordings::RecordingFolderLoader recording_folder_loader(std::shared_ptr<const Database> db);

}  // namespace ql::db
