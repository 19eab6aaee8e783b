#pragma once
// The tray agenda: a shared record of the user's upcoming meetings that a
// background refresh fills from the cloud calendar, with the rules that
// start, merge and discard refreshes and the timers that drive them. At
// most one refresh runs at a time; any number of requests during a run
// give exactly one more run after it; a reset (account change) makes a
// running refresh drop its result.
//
// The menu shows no agenda entries: a refresh only brings the menu's labels
// up to date. The record is kept current all the same.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloud/calendar_records.hpp"
#include "core/clock.hpp"
#include "core/runtime.hpp"
#include "db/calendar_event.hpp"
#include "meeting/meeting_services.hpp"

namespace ql::app {
class BackgroundTasks;
}  // namespace ql::app

namespace ql::meeting {

inline constexpr std::chrono::seconds kTrayAgendaRefreshPeriod{300};
inline constexpr std::chrono::seconds kTrayMenuRelabelPeriod{60};
// How far ahead the agenda looks: seven days.
inline constexpr std::chrono::seconds kTrayAgendaWindow{604800};
inline constexpr std::uint32_t kTrayAgendaPageSize = 50;
inline constexpr const char* kCalendarDisconnected = "Calendar is disconnected";

struct TrayAgendaEntry {
  std::string id;
  std::string title;  // empty when the event has none
  SystemTime start;   // UTC
  SystemTime end;
  bool operator==(const TrayAgendaEntry&) const = default;
};

// Where the entries came from. On this platform the system calendar holds
// no events: it is the fallback when the cloud gives no answer.
enum class AgendaSource { None, CloudCalendar, SystemCalendar };

struct TrayAgenda {
  std::vector<TrayAgendaEntry> entries;
  // The text of the last failed refresh; cleared by a good one.
  std::optional<std::string> last_error;
  std::optional<SystemTime> refreshed_at;
  // True until the first refresh after creation or a reset has finished.
  bool loading = true;
  AgendaSource source = AgendaSource::None;
  bool operator==(const TrayAgenda&) const = default;
};

// In the record's tray parts from the tray's creation to the process's
// end. Safe for concurrent use: `agenda` behind its mutex (held only to store a result or
// reset, never across a network call), the flags and the counter atomic.
struct TrayAgendaState {
  explicit TrayAgendaState(bool enabled_) : enabled(enabled_) {}

  std::mutex agenda_mutex;
  TrayAgenda agenda;
  // The two flags below change together under this mutex (held for the
  // flag updates only): a request then either starts a refresh or leaves a
  // mark that the running one is sure to see, never a mark that lands
  // after the running one looked.
  std::mutex flags_mutex;
  // True from the moment a refresh is started until it has stored or
  // dropped its result and no request came meanwhile (then it stays set
  // for the one more refresh that follows).
  std::atomic<bool> refresh_in_progress{false};
  // A request came while a refresh ran: one more follows it.
  std::atomic<bool> refresh_pending{false};
  // Increased by each reset; a refresh stores its result only while the
  // counter still holds the value it started with.
  std::atomic<std::uint64_t> generation{0};
  // False in safe mode: no refresh ever runs.
  const bool enabled;

  // A copy of the agenda, under its lock.
  TrayAgenda snapshot();
};

// The entry of a cloud event: both times RFC 3339 with an offset, made UTC;
// none when either does not parse. A missing title becomes empty; the id is
// the event's id text (another JSON id as its JSON text).
std::optional<TrayAgendaEntry> agenda_entry_from_cloud_event(const cloud::RawUpcomingEvent& event);
// The entry of a system-calendar event (milliseconds since the epoch); none
// when a time lies outside what the clock can represent.
std::optional<TrayAgendaEntry> agenda_entry_from_calendar_event(const db::CalendarEvent& event);

// Starts a refresh, or marks one pending while one runs. Nothing before the
// tray made its TrayAgendaState, or when that is not enabled. Returns at
// once; safe from any thread.
void request_tray_agenda_refresh(const MeetingServices& meeting);

// The refresh task, started only by request_tray_agenda_refresh (or by
// the refresh before it) with the generation it read: loads the coming
// seven days from the cloud calendar (or falls back), stores or drops the
// result, rebuilds the menu, then, when a request came meanwhile, starts
// one more refresh; otherwise `refresh_in_progress` is cleared before the
// rebuild.
Task<void> refresh_tray_agenda(MeetingServices meeting, std::shared_ptr<TrayAgendaState> state,
                               std::uint64_t generation);

// At set-up on a normal start, after the tray exists: a first refresh, a
// request every 300 s and a menu relabel every 60 s (each timer's
// immediate first tick is skipped). The two timer tasks join `tasks` (the
// program's BackgroundTasks) when given; otherwise they run detached.
void start_tray_agenda(const MeetingServices& meeting, std::shared_ptr<app::BackgroundTasks> tasks = nullptr);
Task<void> periodic_tray_agenda_task(MeetingServices meeting);
Task<void> tray_menu_relabel_timer(MeetingServices meeting);

// After a sign-in, sign-out, workspace or environment change, when the
// agenda exists and is enabled: the generation moves on, the agenda goes
// back to its initial values, the menu is relabelled and a refresh asked
// for. A refresh running meanwhile stores nothing.
void refresh_tray_menu_after_auth_change(const MeetingServices& meeting);

}  // namespace ql::meeting
