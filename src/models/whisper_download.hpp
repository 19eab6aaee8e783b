#pragma once
// Downloading one Whisper model of the catalogue into the models folder,
// with progress ("model-download-progress") and cancellation through the
// download cancellation registry, keyed by the model's file name.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "models/model_fetch.hpp"
#include "models/model_manager.hpp"
#include "models/whisper_catalogue.hpp"

namespace ql::models {

// The smallest size that counts as a whole copy: (size_mb − 10) MB, at
// least 0.
std::uint64_t whisper_size_floor(std::uint64_t size_mb);
// downloaded ÷ total × 100, clamped to 0..255 and truncated; 0 for 0 ÷ 0,
// 255 for bytes against a total of 0.
std::uint8_t download_percent(std::uint64_t downloaded, std::uint64_t total);

struct WhisperDownloadOptions {
  ModelHttpSettings http{};
  // The engine upgrade downloads without a debug line per chunk.
  bool log_each_chunk = true;
};

// download_model: answers the installed file's path. A file already there
// and at least the size floor long is answered at once; a shorter one is
// replaced. The body goes to "{file}.download" and is renamed into place
// only when it is as long as announced, reaches the floor and, for a pinned
// entry, matches its SHA-256; a body longer than the entry's size allows
// (download_size_limit) is refused, and a failed download leaves no
// "{file}.download" behind. Errors: "Download too large: ...", "cancelled",
// "Download incomplete: got {} bytes, expected {} bytes", "Downloaded file
// too small: {} bytes (expected ~{} MB). The download may have failed.",
// "Downloaded file does not match its checksum: {}", "{} is already being
// downloaded", the HTTP client's and the file system's texts. `manager`
// must be made with the application's parts (progress goes out through
// their events).
Task<Result<std::filesystem::path>> download_model(const ModelManager& manager, const WhisperModelInfo& entry,
                                                   WhisperDownloadOptions options = {});

}  // namespace ql::models
