/*
 * Carries the bridge commands from a front-end call to the dd functions that do the work. Each
 * body first fetches the bridge through bridge_of, then decodes its arguments, then awaits one dd
 * function and hands back its Result as it is. Because the bridge is looked up first, a call made
 * while there is none fails with the same text whatever its arguments hold. Nothing is stored
 * here: the bridge belongs to the DazizeDesktopServices record.
 */
#include "commands/bodies/dazize_desktop.hpp"

#include "commands/services.hpp"
#include "dazize_desktop/bridge_commands.hpp"
#include "dazize_desktop/dazize_desktop_services.hpp"

namespace ql::commands::bodies {
namespace {

namespace dd = dazize_desktop;

constexpr const char* kNoBridgeText = "The Dazize Desktop SDK bridge is not set up yet";

// The bridge, kept alive for the body's run.
Result<std::shared_ptr<dd::DazizeDesktopBridge>> bridge_of(const Call& call) {
  // Two cases end in the same error: the record has no bridge holder, or the holder has no bridge
  // to give. A successful Result therefore never holds null, and the bodies dereference it without
  // a check of their own.
  auto record = services<dd::DazizeDesktopServices>(call);
  if (auto bridge = record->bridge ? record->bridge->get() : nullptr) return bridge;
  return fail(kNoBridgeText);
}

// Decodes one argument into its record type; a value that does not fit comes back as the error.
// The pointer from call.json is dereferenced at once, so for an argument that may be absent the
// caller tests it first, as init_dazize_desktop_bridge does.
template <class R>
Result<R> record_argument(const Call& call, std::string_view key) {
  return json::from_value<R>(*call.json(key));
}

}  // namespace

Task<Result<void>> init_dazize_desktop_bridge(Call& call) {
  auto bridge = QL_CO_TRY(bridge_of(call));
  dd::BridgeInitOptions options;
  // An absent "options" and an explicit null both keep the default-built BridgeInitOptions.
  // Anything else has to decode, or the command fails before init_bridge is reached.
  if (const auto* given = call.json("options"); given && !given->is_null())
    options = QL_CO_TRY(record_argument<dd::BridgeInitOptions>(call, "options"));
  co_return co_await dd::init_bridge(*bridge, std::move(options));
}

Task<Result<void>> shutdown_dazize_desktop_bridge(Call& call) {
  auto bridge = QL_CO_TRY(bridge_of(call));
  co_return co_await dd::shutdown_bridge(*bridge);
}

Task<Result<dd::DazizeDesktopBridgeStatus>> get_dazize_desktop_bridge_status(Call& call) {
  auto bridge = QL_CO_TRY(bridge_of(call));
  co_return co_await dd::bridge_status(*bridge);
}

Task<Result<void>> start_dazize_desktop_recording(Call& call) {
  auto bridge = QL_CO_TRY(bridge_of(call));
  auto record = services<dd::DazizeDesktopServices>(call);
  auto db = call.state<db::Database>("db");
  auto request = QL_CO_TRY(record_argument<dd::DazizeDesktopStartRecordingRequest>(call, "request"));
  // The start alone also needs the cloud services and the database. A call without
  // localRecordingId passes an empty optional on and is no error here.
  co_return co_await dd::start_recording(*bridge, *record->cloud, *db, std::move(request),
                                         call.get_optional<std::string>("localRecordingId"));
}

Task<Result<void>> stop_dazize_desktop_recording(Call& call) {
  auto bridge = QL_CO_TRY(bridge_of(call));
  auto request = QL_CO_TRY(record_argument<dd::DazizeDesktopWindowRequest>(call, "request"));
  co_return co_await dd::stop_recording(*bridge, std::move(request));
}

Task<Result<void>> pause_dazize_desktop_recording(Call& call) {
  auto bridge = QL_CO_TRY(bridge_of(call));
  auto request = QL_CO_TRY(record_argument<dd::DazizeDesktopWindowRequest>(call, "request"));
  co_return co_await dd::pause_recording(*bridge, std::move(request));
}

Task<Result<void>> resume_dazize_desktop_recording(Call& call) {
  auto bridge = QL_CO_TRY(bridge_of(call));
  auto request = QL_CO_TRY(record_argument<dd::DazizeDesktopWindowRequest>(call, "request"));
  co_return co_await dd::resume_recording(*bridge, std::move(request));
}

Task<Result<void>> request_dazize_desktop_permission(Call& call) {
  auto bridge = QL_CO_TRY(bridge_of(call));
  co_return co_await dd::request_permission(*bridge, call.get<std::string>("permission"));
}

Task<Result<std::string>> prepare_dazize_desktop_audio_recording(Call& call) {
  auto bridge = QL_CO_TRY(bridge_of(call));
  co_return co_await dd::prepare_audio_recording(*bridge);
}

}  // namespace ql::commands::bodies
