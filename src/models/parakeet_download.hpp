#pragma once
// Installing one Parakeet model: its four files fetched one by one, or one
// .tar.bz2 archive fetched, unpacked into the model folder's ".extract" and
// the four files moved into place. Progress goes out as
// "parakeet-download-progress"; the download is cancelled through the
// download cancellation registry under the model's id. Every body is bounded
// by its catalogue size (download_size_limit), and a failed download leaves
// neither its ".download" file nor the ".extract" folder behind.

#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "models/model_services.hpp"

namespace ql::models {

// download_parakeet_model: answers the model folder. Errors: "Unknown
// Parakeet model: {}", "Failed to request {}", "Failed to download {} from
// {}", "Failed to download archive from {}", "cancelled", "Downloaded {}
// with wrong size: {} bytes, expected {}", "Downloaded {} is incomplete: {}
// bytes, expected at least {}", "Downloaded {} does not match its checksum",
// "Failed to install extracted file {}", "{} is already being downloaded",
// "Download too large: ...",
// the unpacking's, validation's and file system's texts.
Task<Result<std::filesystem::path>> download_parakeet_model(const ModelServices& services, std::string model_id);

}  // namespace ql::models
