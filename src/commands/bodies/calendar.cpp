/*
 * Judges whether an event is a video meeting and keeps two calendar settings. Both setters return
 * early when the write fails, so the tray agenda is asked to refresh only after the new value is
 * stored.
 */
#include "commands/bodies/calendar.hpp"

#include "app/process_signals.hpp"
#include "app/settings_values.hpp"
#include "app/tray_agenda.hpp"
#include "commands/bodies/video_meeting.hpp"
#include "db/calendar_event.hpp"

namespace ql::commands::bodies {
namespace {

constexpr const char* kCalendarSettingsFile = "settings.json";

}  // namespace

bool is_video_meeting(Call& call) {
  // The argument was read whole before the body ran.
  auto event = db::calendar_event_from_value(*call.json("event")).value();
  return is_video_meeting_text(event.location, event.notes);
}

Result<void> set_selected_calendar_ids(Call& call) {
  auto store = QL_TRY(app::open_app_settings_file(call.app(), kCalendarSettingsFile));
  // An empty list is still a value and is stored as one; only a missing list removes the key.
  if (auto ids = call.get_optional<std::vector<std::string>>("calendarIds")) {
    store->set("selected_calendar_ids", *ids);
  } else {
    store->remove("selected_calendar_ids");
  }
  QL_TRY(store->save());
  app::request_tray_agenda_refresh(call.app());
  return {};
}

Result<void> set_calendar_disconnected(Call& call) {
  const bool disconnected = call.get<bool>("disconnected");
  // The flag changes before the write, so it holds the new value even when the write fails.
  app::calendar_disconnected().store(disconnected);
  QL_TRY(app::write_settings_value(call.app().settings, "calendar_disconnected", disconnected));
  app::request_tray_agenda_refresh(call.app());
  return {};
}

}  // namespace ql::commands::bodies
