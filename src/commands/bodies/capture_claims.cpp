/*
 * Hands the capture claim commands to the capture coordination, with the services and the database
 * taken from the call. Three of them decode a "request" record first. The reconciliation instead
 * asks the recorder state which recording is in progress, so that its claim can be kept. A failure
 * in either step ends the command before the coordination is called.
 */
#include "commands/bodies/capture_claims.hpp"

#include "capture_coordination/capture_claim_resolve.hpp"
#include "app/app_state.hpp"
#include "capture_coordination/capture_lease.hpp"
#include "capture_coordination/claim_reconciliation.hpp"
#include "capture_coordination/force_local_capture.hpp"
#include "capture_coordination/capture_services.hpp"
#include "commands/services.hpp"
#include "db/database.hpp"
#include "json/codec.hpp"
#include "recording_flows/recording_controls.hpp"

namespace ql::commands::bodies {
namespace {

// The table has read the argument whole; reading it again cannot fail.
template <class R>
Result<R> capture_claim_argument(const Call& call, std::string_view key) {
  // The pointer is dereferenced unchecked, so `key` must name an argument that the command's table
  // entry requires.
  return json::from_value<R>(*call.json(key));
}

}  // namespace

Task<Result<capture_coordination::ResolveCaptureResponse>> resolve_quillory_capture(Call& call) {
  auto capture = services<capture_coordination::CaptureServices>(call);
  // This is a coroutine, so the early exit on an error has to be a co_return; that is why
  // QL_CO_TRY stands here and not QL_TRY.
  auto request = QL_CO_TRY(capture_claim_argument<capture_coordination::ResolveCaptureRequest>(call, "request"));
  auto& db = *call.state<db::Database>("db");
  co_return co_await capture_coordination::resolve_capture_claim(*capture, db, std::move(request));
}

Task<Result<capture_coordination::CaptureLeaseResponse>> heartbeat_quillory_capture(Call& call) {
  auto capture = services<capture_coordination::CaptureServices>(call);
  auto request = QL_CO_TRY(capture_claim_argument<capture_coordination::CaptureLeaseRequest>(call, "request"));
  auto& db = *call.state<db::Database>("db");
  // The local recording id travels beside the request record and stays an empty optional when the
  // caller gives none.
  co_return co_await capture_coordination::heartbeat_capture_claim(
      *capture, db, std::move(request), call.get_optional<std::string>("localRecordingId"));
}

Task<Result<capture_coordination::CaptureReleaseResponse>> release_quillory_capture(Call& call) {
  auto capture = services<capture_coordination::CaptureServices>(call);
  auto request = QL_CO_TRY(capture_claim_argument<capture_coordination::CaptureReleaseRequest>(call, "request"));
  auto& db = *call.state<db::Database>("db");
  co_return co_await capture_coordination::release_capture_claim(*capture, db, std::move(request));
}

Task<Result<std::uint64_t>> reconcile_persisted_capture_claims(Call& call) {
  auto capture = services<capture_coordination::CaptureServices>(call);
  auto& db = *call.state<db::Database>("db");
  // Empty means that no recording is in progress, which is also what a program without recorder
  // state passes on. A failed read must not end up as empty too: the running recording would then
  // look like any other, and its claim could be released.
  std::optional<std::string> active;
  if (auto state = call.app().state.try_get<app::SharedAppState>()) {
    // An owner claim is released when its recording is not this one: a
    // recording whose state cannot be read must not lose its claim.
    auto current = co_await recording_flows::get_current_recording_id(call.app().runtime.clock(), state);
    if (!current) co_return std::unexpected(current.error());
    active = std::move(*current);
  }
  co_return co_await capture_coordination::reconcile_persisted_capture_claims(*capture, db, std::move(active));
}

Task<Result<bool>> force_local_capture(Call& call) {
  auto capture = services<capture_coordination::CaptureServices>(call);
  auto& db = *call.state<db::Database>("db");
  // Without a "desktop" argument the call counts as not coming with that flag: the value is false.
  co_return co_await capture_coordination::force_local_capture(
      *capture, db, call.get<std::string>("localRecordingId"), call.get_optional<bool>("desktop").value_or(false));
}

}  // namespace ql::commands::bodies
