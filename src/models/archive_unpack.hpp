#pragma once
// Unpacking a bzip2-compressed tar archive into a folder, for model
// archives. Only folders and regular files are unpacked: a link, hard link,
// device or FIFO entry ends the unpacking with an error, and so does a path
// that is absolute or climbs out with "..". Every file is created afresh
// under the folder (never through an existing entry), and the unpacked
// bytes are capped so a crafted archive cannot fill the disk.

#include <cstdint>
#include <filesystem>

#include "core/error.hpp"

namespace ql::models {

// Blocking. On failure what was unpacked so far stays in `dest`.
Result<void> unpack_tar_bz2(const std::filesystem::path& archive, const std::filesystem::path& dest,
                            std::uint64_t max_total_bytes);

}  // namespace ql::models
