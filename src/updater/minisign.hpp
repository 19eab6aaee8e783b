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

// Gives the trusted comment (the text after "trusted comment: "), verified
// with the file. Fails with a text saying what did not decode or match; the
// file is read as a stream (a legacy signature reads it whole, up to
// `max_legacy_bytes`).
Result<std::string> verify_minisign(std::string_view public_key_base64, std::string_view signature_base64,
                                    const std::filesystem::path& file, std::uint64_t max_legacy_bytes = 64ull << 20);

// Whether a verified trusted comment names `version` (a leading "v" on
// either side ignored). The comment is minisign's tab-separated "key:value"
// fields: a "version:" field names its value; otherwise the "file:" field's
// name names the version it carries whole ("app_1.2.3_amd64.tar.gz" names
// 1.2.3, not 1.2 nor 1.2.3-beta.1). A comment that names no version, or
// another one, is refused: a package signed for an older release must not
// be installed under a newer release's number. Error: "The update's
// signature is not for version <version>".
Result<void> check_signed_version(std::string_view trusted_comment, std::string_view version);

}  // namespace ql::updater
