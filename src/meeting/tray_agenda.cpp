#define QL_LOG_TARGET "quillory_recorder_lib::meeting::tray_agenda"
#include "meeting/tray_agenda.hpp"

#include <limits>

#include "app/background_tasks.hpp"
#include "app/process_signals.hpp"
#include "core/logger.hpp"
#include "json/time.hpp"
#include "meeting/cloud_calendar.hpp"
#include "meeting/tray_menu.hpp"

namespace ql::meeting {
namespace {

// What one refresh found: the entries with their source, or a failure text.
struct LoadedAgenda {
  std::vector<TrayAgendaEntry> entries;
  AgendaSource source = AgendaSource::None;
};

std::string event_id_text(const nlohmann::json& id) {
  return id.is_string() ? id.get<std::string>() : id.dump();
}

// Step 1: the cloud calendar; nullopt when it gives no usable answer.
Task<std::optional<LoadedAgenda>> load_from_cloud(const MeetingServices& meeting) {
  auto calendar = cloud_calendar_of(meeting);
  if (!calendar) co_return std::nullopt;
  auto context = calendar->selected_workspace(meeting.settings);
  if (!context) co_return std::nullopt;
  const SystemTime start = meeting.clock().system_now();
  const auto rfc3339 = [](SystemTime t) {
    return json::format_rfc3339(t, json::Fraction::automatic, json::UtcOffset::plus_zero);
  };
  auto answer = co_await calendar->fetch_upcoming_events(*context, rfc3339(start), rfc3339(start + kTrayAgendaWindow),
                                                          1, kTrayAgendaPageSize);
  if (!answer) {
    QL_WARN("[TrayAgenda]", "Quillory calendar refresh failed; trying Mac calendar: {}", answer.error().message);
    co_return std::nullopt;
  }
  if (!answer->authenticated) co_return std::nullopt;
  LoadedAgenda loaded{{}, AgendaSource::CloudCalendar};
  for (const auto& event : answer->events)
    if (auto entry = agenda_entry_from_cloud_event(event)) loaded.entries.push_back(std::move(*entry));
  co_return loaded;
}

Task<Result<LoadedAgenda>> load_agenda(const MeetingServices& meeting) {
  if (auto cloud = co_await load_from_cloud(meeting)) co_return std::move(*cloud);
  // Step 2: the fallback. The system calendar would serve the calendars
  // chosen in `selected_calendar_ids`; this platform has none, so the
  // fallback is an empty agenda whatever the choice.
  if (app::calendar_disconnected().load()) co_return fail(kCalendarDisconnected);
  co_return LoadedAgenda{{}, AgendaSource::SystemCalendar};
}

// Stores `loaded` when no reset came since the refresh started. The
// generation is compared under the agenda's lock: a reset moves the
// generation before it takes the lock, so whichever of the two writes
// last, a stale result never replaces a reset agenda.
void store_result(TrayAgendaState& state, std::uint64_t generation, Result<LoadedAgenda> loaded, SystemTime now) {
  std::lock_guard lock(state.agenda_mutex);
  if (state.generation.load() != generation) return;
  TrayAgenda& agenda = state.agenda;
  if (!loaded) {
    agenda.last_error = loaded.error().message;
    agenda.loading = false;
    return;
  }
  agenda = TrayAgenda{std::move(loaded->entries), std::nullopt, now, false, loaded->source};
}

// Starts a refresh task with the current generation; the caller has set
// `refresh_in_progress`.
void start_refresh(const MeetingServices& meeting, std::shared_ptr<TrayAgendaState> state) {
  const std::uint64_t generation = state->generation.load();
  spawn_detached(meeting.runtime.executor(), refresh_tray_agenda(meeting, std::move(state), generation),
                 "tray_agenda_refresh");
}

void start_background_task(Runtime& runtime, app::BackgroundTasks* tasks, Task<void> task, const char* name) {
  if (tasks) {
    tasks->add(spawn(runtime.executor(), std::move(task)));
  } else {
    spawn_detached(runtime.executor(), std::move(task), name);
  }
}

}  // namespace

TrayAgenda TrayAgendaState::snapshot() {
  std::lock_guard lock(agenda_mutex);
  return agenda;
}

std::optional<TrayAgendaEntry> agenda_entry_from_cloud_event(const cloud::RawUpcomingEvent& event) {
  auto start = json::parse_rfc3339(event.start_time);
  auto end = json::parse_rfc3339(event.end_time);
  if (!start || !end) return std::nullopt;
  return TrayAgendaEntry{event_id_text(event.id), event.title.value_or(""), start->instant, end->instant};
}

std::optional<TrayAgendaEntry> agenda_entry_from_calendar_event(const db::CalendarEvent& event) {
  using std::chrono::milliseconds;
  // Instants are counted in nanoseconds: about 292 years either side of 1970.
  constexpr auto kLimit = std::chrono::duration_cast<milliseconds>(SystemTime::duration::max()).count();
  const auto instant = [&](std::int64_t ms) -> std::optional<SystemTime> {
    if (ms > kLimit || ms < -kLimit) return std::nullopt;
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(milliseconds(ms)));
  };
  auto start = instant(event.start_time);
  auto end = instant(event.end_time);
  if (!start || !end) return std::nullopt;
  return TrayAgendaEntry{event.id, event.title, *start, *end};
}

void request_tray_agenda_refresh(const MeetingServices& meeting) {
  auto state = meeting.tray_parts->agenda.get();
  if (!state || !state->enabled) return;
  {
    std::lock_guard lock(state->flags_mutex);
    if (state->refresh_in_progress.exchange(true)) {
      state->refresh_pending.store(true);
      return;
    }
  }
  start_refresh(meeting, std::move(state));
}

Task<void> refresh_tray_agenda(MeetingServices meeting, std::shared_ptr<TrayAgendaState> state,
                               std::uint64_t generation) {
  Result<LoadedAgenda> loaded = fail("");
  try {
    loaded = co_await load_agenda(meeting);
  } catch (const std::exception& e) {
    // Whatever failed, the flags below must still be handled or no refresh
    // would ever run again.
    loaded = fail(e.what());
  }
  if (!loaded) QL_WARN("[TrayAgenda]", "Refresh failed: {}", loaded.error().message);
  store_result(*state, generation, std::move(loaded), meeting.clock().system_now());
  // A request that came meanwhile is answered by one more refresh, which
  // this one hands over to: the running flag stays set until then, so the
  // requests that arrive during the rebuild only add to that one.
  bool hand_over = false;
  {
    std::lock_guard lock(state->flags_mutex);
    hand_over = state->refresh_pending.exchange(false);
    if (!hand_over) state->refresh_in_progress.store(false);
  }
  if (auto rebuilt = rebuild_tray_menu(meeting); !rebuilt)
    QL_WARN("[TrayAgenda]", "Failed to rebuild menu: {}", rebuilt.error().message);
  if (hand_over) start_refresh(meeting, std::move(state));
}

Task<void> periodic_tray_agenda_task(MeetingServices meeting) {
  Interval interval(meeting.clock(), kTrayAgendaRefreshPeriod);
  co_await interval.tick();  // the immediate first tick
  for (;;) {
    co_await interval.tick();
    request_tray_agenda_refresh(meeting);
  }
}

Task<void> tray_menu_relabel_timer(MeetingServices meeting) {
  Interval interval(meeting.clock(), kTrayMenuRelabelPeriod);
  co_await interval.tick();  // the immediate first tick
  for (;;) {
    co_await interval.tick();
    relabel_tray_menu(meeting);
  }
}

void start_tray_agenda(const MeetingServices& meeting, std::shared_ptr<app::BackgroundTasks> tasks) {
  // Safe mode: the agenda stays as it was created, and no timer runs.
  if (auto state = meeting.tray_parts->agenda.get(); !state || !state->enabled) return;
  request_tray_agenda_refresh(meeting);
  start_background_task(meeting.runtime, tasks.get(), periodic_tray_agenda_task(meeting), "periodic_tray_agenda_task");
  start_background_task(meeting.runtime, tasks.get(), tray_menu_relabel_timer(meeting), "tray_menu_relabel_timer");
}

void refresh_tray_menu_after_auth_change(const MeetingServices& meeting) {
  auto state = meeting.tray_parts->agenda.get();
  if (!state || !state->enabled) return;
  state->generation.fetch_add(1);
  {
    std::lock_guard lock(state->agenda_mutex);
    state->agenda = TrayAgenda{};
  }
  relabel_tray_menu(meeting);
  request_tray_agenda_refresh(meeting);
}

}  // namespace ql::meeting
