/*
 * Connects the front end's meeting commands to the meeting subsystem. The coroutine bodies look
 * for AppState before anything else, through a macro that ends them with the shell's refusal when
 * it is not managed. They then fetch the wired services or their settings stores where needed,
 * read the arguments and await the matching subsystem function. The last three bodies are plain
 * functions that work without AppState and reach the capture mark or the settings directly.
 */
#include "commands/bodies/meeting.hpp"

#include "app/app_state.hpp"
#include "commands/services.hpp"
#include "db/database.hpp"
#include "meeting/debug_events.hpp"
#include "meeting/detection_control.hpp"
#include "meeting/detection_settings.hpp"
#include "meeting/meeting_end_settings.hpp"
#include "meeting/meeting_services.hpp"
#include "meeting/note_prompt_commands.hpp"
#include "meeting/sdk_observations.hpp"
#include "meeting/virtual_mic_setting.hpp"

namespace ql::commands::bodies {
namespace {

// The command's name goes into the lookup so that a refusal can tell which command asked.
Result<std::shared_ptr<app::SharedAppState>> meeting_state_of(Call& call) {
  return call.app().state.get<app::SharedAppState>("state", call.command());
}

// The record the program wired (a copy refers to the same services), and
// its settings stores. Asked for after AppState, whose absence is the
// reply the front end knows.
meeting::MeetingServices meeting_services_of(Call& call) { return *services<meeting::MeetingServices>(call); }
// A reference into the wired record and not a copy, so a setter works on the stores the rest of
// the program uses.
SettingsStores& meeting_settings_of(Call& call) { return services<meeting::MeetingServices>(call)->settings; }

}  // namespace

// Finds AppState, or replies the shell's refusal.
#define QL_MEETING_STATE(call)                                             \
  auto meeting_state_ = meeting_state_of(call);                            \
  if (!meeting_state_) co_return std::unexpected(meeting_state_.error()); \
  auto state = std::move(*meeting_state_)

// The macro either leaves the coroutine or declares a local named state. That local is a shared
// pointer in the coroutine's frame, so AppState stays alive while the subsystem call is suspended.
// It fits only a coroutine body, and once per scope, because it declares names of its own.
Task<Result<bool>> get_meeting_detection_enabled(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::get_meeting_detection_enabled(state);
}
// This switch is given the whole services record, where simpler setters below get just the
// settings stores. The copy is a temporary that lasts until the awaited call has finished.
Task<Result<void>> set_meeting_detection_enabled(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::set_meeting_detection_enabled(meeting_services_of(call), state,
                                                            call.get<bool>("enabled"));
}
Task<Result<bool>> get_auto_record_on_meeting(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::get_auto_record_on_meeting(state);
}
// Takes the settings stores and AppState together, as the setting has a stored side and a side in
// the running program.
Task<Result<void>> set_auto_record_on_meeting(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::set_auto_record_on_meeting(meeting_settings_of(call), state, call.get<bool>("enabled"));
}
Task<Result<bool>> get_meeting_note_prompt_enabled(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::get_meeting_note_prompt_enabled(state);
}
Task<Result<void>> set_meeting_note_prompt_enabled(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::set_meeting_note_prompt_enabled(meeting_services_of(call), state,
                                                              call.get<bool>("enabled"));
}
// Asked separately from the enabled switch above, so the front end can tell the setting from the
// state of the loop.
Task<Result<bool>> get_meeting_detection_status(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::get_meeting_detection_status(state);
}
Task<Result<void>> start_meeting_detection(Call& call) {
  QL_MEETING_STATE(call);
  // The loop reads the recording's row from the library, when it is open.
  co_await meeting::start_meeting_detection(meeting_services_of(call), state, call.app().state.try_get<db::Database>());
  // Nothing from the start is examined, so once AppState was found the reply is success. Stopping,
  // below, passes on the result it gets.
  co_return Result<void>{};
}
Task<Result<void>> stop_meeting_detection(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::stop_meeting_detection(meeting_services_of(call), state);
}

Task<Result<std::string>> get_detection_sensitivity(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::get_detection_sensitivity(state);
}
// The level goes on as the text received. This body does not check it, so a refusal of an unknown
// level would have to come from the subsystem.
Task<Result<void>> set_detection_sensitivity(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::set_detection_sensitivity(meeting_settings_of(call), state,
                                                        call.get<std::string>("level"));
}
Task<Result<std::string>> get_auto_record_threshold(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::get_auto_record_threshold(state);
}
Task<Result<void>> set_auto_record_threshold(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::set_auto_record_threshold(meeting_settings_of(call), state,
                                                        call.get<std::string>("level"));
}
Task<Result<bool>> get_advanced_detection(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::get_advanced_detection(state);
}
Task<Result<void>> set_advanced_detection(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::set_advanced_detection(meeting_settings_of(call), state, call.get<bool>("enabled"));
}
Task<Result<bool>> get_auto_stop_enabled(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::get_auto_stop_enabled(state);
}
Task<Result<void>> set_auto_stop_enabled(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::set_auto_stop_enabled(meeting_settings_of(call), state, call.get<bool>("enabled"));
}
Task<Result<meeting::MeetingInfoReply>> check_meeting_now(Call& call) {
  QL_MEETING_STATE(call);
  // An error of the check ends the coroutine here with that error, so the conversion below always
  // has a meeting info to work on.
  auto info = QL_CO_TRY(co_await meeting::run_manual_meeting_check(meeting_services_of(call), state));
  co_return meeting::meeting_info_reply(info);
}

Task<Result<std::string>> get_meeting_end_behavior(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::get_meeting_end_behavior(state);
}
// Sets the behaviour and, if given, the grace period in one call. A missing "graceSeconds" is
// passed on as an empty optional, which keeps it apart from a period of 0 seconds.
Task<Result<void>> set_meeting_end_option(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::set_meeting_end_option(meeting_settings_of(call), state,
                                                     call.get<std::string>("behavior"),
                                                     call.get_optional<std::uint64_t>("graceSeconds"));
}
Task<Result<std::uint64_t>> get_meeting_end_grace_period(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::get_meeting_end_grace_period(state);
}
// The argument is unsigned, so a negative period has no form here; limits on its size are left to
// the subsystem.
Task<Result<void>> set_meeting_end_grace_period(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::set_meeting_end_grace_period(meeting_settings_of(call), state,
                                                           call.get<std::uint64_t>("seconds"));
}
// This grace period and the covered one below have their own getters and setters, so changing one
// through its command does not name the others.
Task<Result<std::uint64_t>> get_auto_meeting_end_fallback_grace_period(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::get_auto_meeting_end_fallback_grace_period(state);
}
Task<Result<void>> set_auto_meeting_end_fallback_grace_period(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::set_auto_meeting_end_fallback_grace_period(meeting_settings_of(call), state,
                                                                         call.get<std::uint64_t>("seconds"));
}
Task<Result<std::uint64_t>> get_covered_meeting_end_grace_period(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::get_covered_meeting_end_grace_period(state);
}
Task<Result<void>> set_covered_meeting_end_grace_period(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::set_covered_meeting_end_grace_period(meeting_settings_of(call), state,
                                                                   call.get<std::uint64_t>("seconds"));
}
// Takes no arguments from the front end: the defaults come from the subsystem, which gets the
// stores and AppState.
Task<Result<void>> initialize_meeting_automation_defaults(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::initialize_meeting_automation_defaults(meeting_settings_of(call), state);
}

Task<Result<meeting::MeetingDebugStateReply>> get_meeting_debug_state(Call& call) {
  QL_MEETING_STATE(call);
  // The state is read first, under await, and the result is then turned into the form that the
  // front end receives.
  co_return meeting::meeting_debug_state_reply(co_await meeting::read_meeting_debug_state(state));
}
Task<Result<void>> clear_meeting_debug_events(Call& call) {
  QL_MEETING_STATE(call);
  // The events come from a temporary copy of the services record. It lives until the end of this
  // statement, and so across the await, and refers to the same services as the original.
  co_await meeting::clear_meeting_debug_events(meeting_services_of(call).events, state);
  co_return Result<void>{};
}

// An empty optional is a normal answer and means that no prompt is active; an error is kept for a
// missing AppState or a failed lookup.
Task<Result<std::optional<meeting::MeetingNotePrompt>>> get_active_meeting_note_prompt(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::active_meeting_note_prompt(state);
}
Task<Result<void>> dismiss_meeting_note_prompt(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::dismiss_meeting_note_prompt(meeting_services_of(call), state);
}
// Uses the same services and AppState as the dismissal above, but the wanted visibility comes from
// the caller.
Task<Result<void>> set_debug_meeting_note_prompt_visible(Call& call) {
  QL_MEETING_STATE(call);
  co_return co_await meeting::set_debug_meeting_note_prompt_visible(meeting_services_of(call), state,
                                                                    call.get<bool>("visible"));
}

#undef QL_MEETING_STATE

void set_meeting_capture_completion(Call& call) {
  // The mark is reached without the call or AppState, so it is shared by the whole program. The
  // time stored with it is read from the runtime's clock, so that a replaced clock governs it too.
  meeting::meeting_capture_completion_mark().set(call.get<std::string>("localRecordingId"), call.get<bool>("completed"),
                                                 call.app().runtime.clock().now());
}

// Needs the settings stores alone, so it answers even when AppState is not managed.
Result<bool> get_avoid_virtual_meeting_mics(Call& call) {
  return meeting::get_avoid_virtual_meeting_mics(meeting_settings_of(call));
}

Result<void> set_avoid_virtual_meeting_mics(Call& call) {
  return meeting::set_avoid_virtual_meeting_mics(meeting_settings_of(call), call.get<bool>("enabled"));
}

}  // namespace ql::commands::bodies
