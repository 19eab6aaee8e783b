#pragma once
// Checks a file against a minisign signature: Ed25519 over the file's
// BLAKE2b-512 hash ("ED" signatures) or over the file itself (legacy "Ed"),
// plus the global signature over the trusted comment. Keys and signatures
// come as the updater's manifests carry them: base64 of the whole minisign
// public-key file and of the whole signature file.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace ql::updater {

// Fails with a text saying what did not decode or match; the file is read
// as a stream (a legacy signature reads it whole, up to `max_legacy_bytes`).
Result<void> verify_minisign(std::string_view public_key_base64, std::string_view signature_base64,
                             const std::filesystem::path& file, std::uint64_t max_legacy_bytes = 64ull << 20);

}  // namespace ql::updater
