// useCalendar: the system calendars, the user's calendar selection and the
// upcoming meetings, kept current for the workspace views. A stored empty
// selection means "no calendar", so no meeting is asked for at all.

import { useCallback, useEffect, useRef, useState } from "react";
import { invoke, type CommandReplies } from "../shell/bridge";
import { useListen } from "../shell/listeners";
import { readFlag } from "../shell/storage";
import {
  CALENDAR_DISCONNECTED_KEY,
  readCalendars,
  readPermission,
  reconcileSelection,
  storedSelection,
  storeSelection,
  type Calendar,
  type CalendarPermission,
} from "../settings/calendar/calendar-settings";

export interface CalendarOptions {
  hoursAhead?: number;
  videoOnly?: boolean;
  /** Milliseconds between meeting reloads; 0 turns the timer off. */
  refreshInterval?: number;
}

export interface CalendarState {
  permission: CalendarPermission;
  meetings: CommandReplies["get_upcoming_meetings"];
  calendars: Calendar[];
  selectedCalendarIds: string[];
  setSelectedCalendarIds(ids: string[]): void;
  loading: boolean;
  error: string | null;
  requestPermission(): Promise<void>;
  refresh(): Promise<void>;
  getCurrentMeeting(): Promise<CommandReplies["get_current_meeting"]>;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function useCalendar({ hoursAhead = 48, videoOnly = true, refreshInterval = 300_000 }: CalendarOptions = {}): CalendarState {
  const [permission, setPermission] = useState<CalendarPermission>("notDetermined");
  const [meetings, setMeetings] = useState<CommandReplies["get_upcoming_meetings"]>([]);
  const [calendars, setCalendars] = useState<Calendar[]>([]);
  const [selected, setSelected] = useState<string[]>(() => storedSelection() ?? []);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [disconnected, setDisconnectedState] = useState(() => readFlag(CALENDAR_DISCONNECTED_KEY, false));
  const live = useRef({ permission, disconnected });
  live.current = { permission, disconnected };

  const loadCalendars = useCallback(async () => {
    try {
      const list = readCalendars(await invoke("get_calendars"));
      setCalendars(list);
      const { ids, changed } = reconcileSelection(storedSelection(), list);
      if (changed) storeSelection(ids);
      setSelected(ids);
    } catch (e) {
      console.error("Failed to fetch calendars:", e);
    }
  }, []);

  const loadMeetings = useCallback(async () => {
    const stored = storedSelection();
    if (stored !== null && stored.length === 0) {
      setMeetings([]);
      setError(null);
      return;
    }
    try {
      const args = stored === null ? { hoursAhead, videoOnly } : { hoursAhead, videoOnly, calendarIds: stored };
      setMeetings(await invoke("get_upcoming_meetings", args));
      setError(null);
    } catch (e) {
      console.error("Failed to fetch meetings:", e);
      setError(errorText(e));
    }
  }, [hoursAhead, videoOnly]);

  const checkPermission = useCallback(async (): Promise<CalendarPermission> => {
    try {
      const p = readPermission(await invoke("check_calendar_permission"));
      setPermission(p);
      return p;
    } catch (e) {
      console.error("Failed to check calendar permission:", e);
      setPermission("denied");
      return "denied";
    }
  }, []);

  useEffect(() => {
    let mounted = true;
    void (async () => {
      setLoading(true);
      const flag = readFlag(CALENDAR_DISCONNECTED_KEY, false);
      await invoke("set_calendar_disconnected", { disconnected: flag }).catch((e) => console.error("Failed to sync calendar disconnect flag to backend:", e));
      const p = await checkPermission();
      if (mounted && p === "granted" && !flag) {
        await loadCalendars();
        await loadMeetings();
      }
      if (mounted) setLoading(false);
    })();
    return () => {
      mounted = false;
    };
    // Once at mount; later loads follow the selection, the timer and focus.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const reloadMeetings = useCallback(() => {
    if (live.current.permission === "granted" && !live.current.disconnected) void loadMeetings();
  }, [loadMeetings]);

  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    reloadMeetings();
  }, [selected, reloadMeetings]);

  useEffect(() => {
    if (!refreshInterval) return;
    const t = setInterval(reloadMeetings, refreshInterval);
    return () => clearInterval(t);
  }, [refreshInterval, reloadMeetings]);

  useEffect(() => {
    globalThis.addEventListener?.("focus", reloadMeetings);
    return () => globalThis.removeEventListener?.("focus", reloadMeetings);
  }, [reloadMeetings]);

  useListen<{ disconnected?: unknown }>("calendar-connection-changed", ({ payload }) => {
    const flag = payload?.disconnected === true;
    setDisconnectedState(flag);
    live.current = { ...live.current, disconnected: flag };
    if (flag) {
      setCalendars([]);
      setMeetings([]);
    } else if (live.current.permission === "granted") {
      void loadCalendars().then(loadMeetings);
    }
  }, "Calendar");
  useListen<{ calendarIds?: unknown }>("calendar-selection-changed", ({ payload }) => {
    if (Array.isArray(payload?.calendarIds)) setSelected(payload.calendarIds.filter((v): v is string => typeof v === "string"));
  }, "Calendar");

  const requestPermission = useCallback(async () => {
    setLoading(true);
    try {
      const p = readPermission(await invoke("request_calendar_permission"));
      setPermission(p);
      if (p === "granted" && !live.current.disconnected) {
        await loadCalendars();
        await loadMeetings();
      }
    } catch (e) {
      setError(errorText(e));
    } finally {
      setLoading(false);
    }
  }, [loadCalendars, loadMeetings]);

  const refresh = useCallback(async () => {
    if (live.current.disconnected) return;
    if (live.current.permission !== "granted") {
      await checkPermission();
      return;
    }
    setLoading(true);
    await loadCalendars();
    await loadMeetings();
    setLoading(false);
  }, [checkPermission, loadCalendars, loadMeetings]);

  const getCurrentMeeting = useCallback(async () => {
    try {
      return await invoke("get_current_meeting");
    } catch (e) {
      console.error("Failed to get current meeting:", e);
      return null;
    }
  }, []);

  const setSelectedCalendarIds = useCallback((ids: string[]) => {
    storeSelection(ids);
    setSelected(ids);
  }, []);

  return { permission, meetings, calendars, selectedCalendarIds: selected, setSelectedCalendarIds, loading, error, requestPermission, refresh, getCurrentMeeting };
}
