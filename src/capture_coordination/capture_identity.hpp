#pragma once
// Who sends a capture request: the installation (a UUID kept in
// "settings.json" under "capture_installation_id" across runs) and the
// running process (a UUID made at its first use and never stored). Every
// request to a capture endpoint that concerns a claim carries both, as
// "installationId" and "appSessionId".

#include <string>
#include <string_view>

#include "cloud/cloud_error.hpp"
#include "core/settings_store.hpp"

namespace ql::capture_coordination {

inline constexpr std::string_view kInstallationIdKey = "capture_installation_id";

// The stored installation id exactly as stored when it is a string that
// reads as a UUID (any of its usual spellings, either case); otherwise a
// new lower-case hyphenated version-4 UUID, stored and saved first. Fails
// with ApiError "Failed to open settings: <store error>" or "Failed to save
// capture identity: <store error>". Concurrent first uses are serialised,
// so they all answer the one id that was saved. Does the settings file's
// work on the caller's thread.
cloud::CloudResult<std::string> load_or_create_capture_installation_id(SettingsStores& settings);

// This process's id: 36 lower-case characters, the same for every caller
// from its first use on. Never fails; safe from any thread.
const std::string& app_session_id();

}  // namespace ql::capture_coordination
