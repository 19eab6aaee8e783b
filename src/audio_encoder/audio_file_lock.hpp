#pragma once
// One lock per audio file, process-wide, so that compressing a WAV and
// deleting the same WAV never overlap: the program's per-file lock
// (core/file_lock.hpp) under the names the converter uses.

#include <filesystem>
#include <memory>

#include "core/file_lock.hpp"

namespace ql::audio_encoder {

using AudioFileLock = FileLock;
using AudioFileLockGuard = FileLockGuard;

// The lock of `path` (see ql::file_lock).
inline std::shared_ptr<AudioFileLock> audio_file_lock(const std::filesystem::path& path) { return file_lock(path); }

}  // namespace ql::audio_encoder
