#pragma once
// reconcile_persisted_capture_claims: settles the claim rows a stopped
// program left behind. Rows not updated for 6 hours go (in every scope);
// then up to 64 recent rows of the selected workspace and environment,
// oldest first, are resolved again from their stored request, and by the
// cloud's fresh answer each is kept (renewed), released (an owner claim
// whose recording is no longer in progress, reason "application_exit"),
// linked to its canonical recording, or forgotten. Rows are handled one
// after another; one row's failure never stops the others. Safe from any
// task.

#include <cstdint>
#include <optional>
#include <string>

#include "capture_coordination/capture_services.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"

namespace ql::capture_coordination {

inline constexpr std::size_t kReconcileBatch = 64;

// The number of rows this call forgot one by one (the age prune is not
// counted, nor is a row whose deletion failed: that one is logged and
// looked at again next time). Fails only without a scope or when the rows
// cannot be read. `active_recording_id`: the recording in progress.
Task<Result<std::uint64_t>> reconcile_persisted_capture_claims(const CaptureServices& capture,
                                                               const db::Database& db,
                                                               std::optional<std::string> active_recording_id);

}  // namespace ql::capture_coordination
