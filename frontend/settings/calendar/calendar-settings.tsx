// CalendarSettings: the Calendar tab. Whether meetings are detected from
// calendar events, the take-notes pop-up, and the calendars whose events the
// app reads. Local calendar access exists on macOS only; elsewhere the tab
// shows the calendars the Quillory workspace manages (signed in with a
// workspace) or says local calendar sync is not available.

import { RefreshCw } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { emit, invoke, type CommandReplies } from "../../shell/bridge";
import { joinUrl, webAppBase } from "../../shell/cloud-links";
import { useListen } from "../../shell/listeners";
import { detectPlatform } from "../../shell/platform";
import { readFlag, readJson, readKey, removeKey, writeFlag, writeKey } from "../../shell/storage";
import { currentEnvironment } from "../../shell/workspace-context";
import { cn } from "../../ui/cn";
import { Notice, Pill, SecondaryButton, SettingRow, SettingSwitch, SettingsBlock, SwitchRow } from "../settings-controls";

export const SELECTED_CALENDARS_KEY = "ql-selected-calendars";
export const CALENDAR_DISCONNECTED_KEY = "ql-calendar-disconnected";
export const CALENDAR_DETECTION_KEY = "use_calendar_detection";
const CALENDAR_PRIVACY_URL = "x-apple.systempreferences:com.apple.preference.security?Privacy_Calendars";

export interface Calendar {
  id: string;
  title: string;
  color: [number, number, number];
}

export type CalendarPermission = "notDetermined" | "granted" | "denied" | "restricted";

/** A permission as the core names it; a request that answers nothing grants nothing. */
export function readPermission(value: string | null): CalendarPermission {
  return value === "granted" || value === "denied" || value === "restricted" ? value : "notDetermined";
}

const GREY: [number, number, number] = [128, 128, 128];

/** The calendars of the core's list that can be chosen: each by its id, in its colour (grey when the colour is not three channels). */
export function readCalendars(list: CommandReplies["get_calendars"]): Calendar[] {
  return list.flatMap((c): Calendar[] => {
    if (!c.id) return [];
    const [r = NaN, g = NaN, b = NaN] = c.color;
    const rgb: [number, number, number] = c.color.length === 3 && [r, g, b].every(Number.isFinite) ? [r, g, b] : GREY;
    return [{ id: c.id, title: c.title || c.id, color: rgb }];
  });
}

export function storedSelection(): string[] | null {
  const value = readJson(SELECTED_CALENDARS_KEY);
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : null;
}

/** Stores the selection and tells every window. */
export function storeSelection(ids: string[]): void {
  writeKey(SELECTED_CALENDARS_KEY, JSON.stringify(ids));
  emit("calendar-selection-changed", { calendarIds: ids }).catch(() => {});
}

/**
 * The selection after a load: every calendar when none was stored, the
 * stored one without calendars that are gone. `changed` says whether it
 * must be stored (and announced).
 */
export function reconcileSelection(stored: string[] | null, calendars: readonly Pick<Calendar, "id">[]): { ids: string[]; changed: boolean } {
  if (stored === null) return calendars.length > 0 ? { ids: calendars.map((c) => c.id), changed: true } : { ids: [], changed: false };
  const known = new Set(calendars.map((c) => c.id));
  const kept = stored.filter((id) => known.has(id));
  return { ids: kept, changed: kept.length !== stored.length };
}

/** Sets the disconnected flag here and in the core. */
async function setDisconnected(disconnected: boolean): Promise<void> {
  writeFlag(CALENDAR_DISCONNECTED_KEY, disconnected);
  try {
    await invoke("set_calendar_disconnected", { disconnected });
  } catch (error) {
    console.error("Failed to sync calendar disconnect flag to backend:", error);
  }
}

/** Signed in for the current environment with a workspace chosen; null until known. */
function useManagedMode(): boolean | null {
  const [managed, setManaged] = useState<boolean | null>(null);
  const check = useCallback(() => {
    invoke("get_auth_status")
      .then((status) => {
        setManaged(status.authenticated && status.environment === currentEnvironment() && (readKey("selected_workspace") ?? "").length > 0);
      })
      .catch(() => setManaged(false));
  }, []);
  useEffect(check, [check]);
  useListen("auth-completed", check, "CalendarSettings");
  useListen("quillory-auth-changed", check, "CalendarSettings");
  useListen("quillory-workspace-changed", check, "CalendarSettings");
  useListen("quillory-environment-changed", check, "CalendarSettings");
  return managed;
}

async function openManageInQuillory(): Promise<void> {
  try {
    await invoke("open_url", { url: joinUrl(await webAppBase(), "/settings/account/integrations") });
  } catch (error) {
    console.error("Failed to open Quillory integrations:", error);
  }
}

function TakeNotesRow() {
  const [enabled, setEnabled] = useState(true);
  useEffect(() => {
    invoke("get_meeting_note_prompt_enabled")
      .then(setEnabled)
      .catch((error: unknown) => console.error("Failed to load take-notes pop-up setting:", error));
  }, []);
  const change = (next: boolean) => {
    setEnabled(next);
    invoke("set_meeting_note_prompt_enabled", { enabled: next }).catch((error: unknown) => {
      console.error("Failed to set take-notes pop-up setting:", error);
      setEnabled(!next);
    });
  };
  return <SwitchRow settingId="take-notes-popup" label="Show take-notes pop-up" description="Display a take-notes prompt when a detected meeting starts" checked={enabled} onChange={change} />;
}

function CalendarList({ calendars, selected, loading, onRefresh, onChange }: { calendars: Calendar[]; selected: string[]; loading: boolean; onRefresh(): void; onChange(ids: string[]): void }) {
  const all = calendars.length > 0 && calendars.every((c) => selected.includes(c.id));
  const toggle = (id: string) => onChange(selected.includes(id) ? selected.filter((s) => s !== id) : [...selected, id]);
  return (
    <section data-setting-id="calendar-selection" aria-label="Your calendars" className="flex flex-col gap-3">
      <div className="flex items-start justify-between gap-4">
        <div className="flex flex-col gap-0.5">
          <h2 className="t-title-md">Your calendars</h2>
          <p className="t-body-sm text-[var(--ql-fg-secondary)]">Choose which calendars the app reads for meetings and upcoming events</p>
        </div>
        <SecondaryButton onClick={onRefresh} disabled={loading}>
          <RefreshCw aria-hidden className={cn("size-3.5", loading && "animate-spin")} />
          Refresh
        </SecondaryButton>
      </div>
      <div className="flex items-center justify-between">
        <span className="t-body-sm text-[var(--ql-fg-secondary)]">
          {selected.length} of {calendars.length} selected
        </span>
        <span className="t-body-sm flex items-center gap-2">
          Select all
          <SettingSwitch label="Select all" checked={all} onChange={() => onChange(all ? [] : calendars.map((c) => c.id))} />
        </span>
      </div>
      <div className="flex flex-col divide-y divide-[var(--ql-border-subtle)] rounded-[var(--ql-radius-lg)] border border-[var(--ql-border-subtle)]">
        {calendars.map((c) => (
          <div
            key={c.id}
            role="button"
            tabIndex={0}
            onClick={(e) => {
              // The switch toggles by itself.
              if (!(e.target instanceof Element && e.target.closest('[role="switch"]'))) toggle(c.id);
            }} onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && (e.preventDefault(), toggle(c.id))} className="flex cursor-pointer items-center gap-3 px-4 py-2.5 hover:bg-[var(--ql-surface-hover)]">
            <span aria-hidden className="size-3 shrink-0 rounded-[3px]" style={{ background: `rgb(${c.color.join(",")})` }} />
            <span className="t-body min-w-0 flex-1 truncate">{c.title}</span>
            <SettingSwitch label={c.title} checked={selected.includes(c.id)} onChange={() => toggle(c.id)} />
          </div>
        ))}
      </div>
      <p className="t-caption text-[var(--ql-fg-tertiary)]">Only events from selected calendars will appear in Upcoming Meetings.</p>
    </section>
  );
}

export function CalendarSettings() {
  const platform = detectPlatform();
  const mac = platform === "macos";
  const managed = useManagedMode();
  const [permission, setPermission] = useState<CalendarPermission>("notDetermined");
  const [calendars, setCalendars] = useState<Calendar[]>([]);
  const [selected, setSelected] = useState<string[]>(() => storedSelection() ?? []);
  const [disconnected, setDisconnectedState] = useState(() => readFlag(CALENDAR_DISCONNECTED_KEY, false));
  const [detection, setDetection] = useState(() => readFlag(CALENDAR_DETECTION_KEY, true));
  const [loading, setLoading] = useState(false);
  const [requesting, setRequesting] = useState(false);
  const loadedOnce = useRef(false);

  const load = useCallback(async (disconnectedNow: boolean) => {
    // Local calendars exist on macOS only.
    if (!mac) {
      setPermission("denied");
      setCalendars([]);
      return;
    }
    setLoading(true);
    try {
      const answer = readPermission(await invoke("check_calendar_permission"));
      setPermission(answer);
      if (answer !== "granted" || disconnectedNow) return;
      const list = readCalendars(await invoke("get_calendars"));
      setCalendars(list);
      const { ids, changed } = reconcileSelection(storedSelection(), list);
      if (changed) storeSelection(ids);
      setSelected(ids);
    } catch (error) {
      console.error("Failed to load calendar data:", error);
    } finally {
      setLoading(false);
    }
  }, [mac]);

  useEffect(() => {
    if (managed === false && !loadedOnce.current) {
      loadedOnce.current = true;
      void load(readFlag(CALENDAR_DISCONNECTED_KEY, false));
    }
  }, [managed, load]);

  const changeSelection = (ids: string[]) => {
    setSelected(ids);
    storeSelection(ids);
  };
  const grant = async () => {
    setRequesting(true);
    try {
      const answer = readPermission(await invoke("request_calendar_permission"));
      setPermission(answer);
      if (answer === "granted") {
        await setDisconnected(false);
        setDisconnectedState(false);
        await emit("calendar-connection-changed", { disconnected: false });
        await load(false);
      }
    } catch (error) {
      console.error("Failed to request calendar permission:", error);
    } finally {
      setRequesting(false);
    }
  };
  const disconnect = async () => {
    await setDisconnected(true);
    setDisconnectedState(true);
    setCalendars([]);
    removeKey(SELECTED_CALENDARS_KEY);
    setSelected([]);
    emit("calendar-selection-changed", { calendarIds: [] }).catch(() => {});
    await emit("calendar-connection-changed", { disconnected: true });
    writeFlag(CALENDAR_DETECTION_KEY, false);
    setDetection(false);
  };
  const connect = async () => {
    await setDisconnected(false);
    setDisconnectedState(false);
    await emit("calendar-connection-changed", { disconnected: false });
    await load(false);
  };

  const granted = permission === "granted";
  const connected = !disconnected;
  let notice: string;
  if (managed) notice = "Quillory calendar events are active in Dozovoza. Local app-based detection remains available from General settings.";
  else if (mac && detection && granted && connected) notice = "Calendar-based detection is active. Meetings with video call links will trigger auto-recording when enabled.";
  else if (mac) notice = "Using app-based detection: monitors running meeting apps (Zoom, Teams, etc.) and microphone activity.";
  // Linux has no local calendar, but detects meetings from the apps,
  // windows and network the General tab's detection watches.
  else if (platform === "linux") notice = "Calendar-based detection is not available on this platform yet. Meetings are detected from running meeting apps, visible meeting windows, and network activity: see Meeting detection in General settings.";
  else notice = "Automatic local meeting detection is not available on this platform yet. You can still start recordings manually.";

  let detectionRow = null;
  if (managed) {
    detectionRow = <SettingRow settingId="calendar-detection" label="Calendar-based detection" description="Upcoming meetings and recording bots follow the calendars connected to your Quillory account" control={<Pill>Managed by Quillory</Pill>} />;
  } else if (managed === false && mac) {
    detectionRow = (
      <SwitchRow
        settingId="calendar-detection"
        label="Use calendar for meeting detection"
        description="Detect meetings based on calendar events with video call links (Zoom, Meet, Teams, etc.)"
        checked={detection}
        disabled={!(granted && connected)}
        onChange={(next) => {
          writeFlag(CALENDAR_DETECTION_KEY, next);
          setDetection(next);
        }}
      />
    );
  }
  // Off macOS there is no local detection row: one that could only say
  // "macOS only" offers a user nothing to turn on.

  const manageButton = <SecondaryButton onClick={() => void openManageInQuillory()}>Manage in Quillory</SecondaryButton>;
  let calendarBlock = null;
  if (managed) {
    calendarBlock = (
      <SettingsBlock title={<span className="flex items-center gap-2">Calendar <Pill>Managed by Quillory</Pill></span>} settingId="calendar-access">
        <SettingRow label="Calendar" description="Connected calendars, event syncing, and bot routing are managed in your Quillory workspace" control={manageButton} />
      </SettingsBlock>
    );
  } else if (managed === false && !mac) {
    const text = platform === "windows" ? "Local Windows calendar sync is not available yet. Connect a calendar to Quillory for scheduled meetings and bot routing." : "Local calendar sync is not available on this platform yet.";
    calendarBlock = (
      <SettingsBlock title="Calendar" settingId="calendar-access">
        <SettingRow label="Calendar" description={text} control={manageButton} />
      </SettingsBlock>
    );
  } else if (managed === false) {
    const text =
      permission === "restricted"
        ? "Calendar access is restricted by a system policy (parental controls or your organization)."
        : permission === "denied"
          ? "Calendar access is denied. Open System Settings to grant it."
          : "View upcoming meetings and auto-record scheduled calls";
    let button = null;
    if (!loading) {
      if (granted) button = <SecondaryButton onClick={() => void (disconnected ? connect() : disconnect())}>{disconnected ? "Connect" : "Disconnect"}</SecondaryButton>;
      else if (permission === "denied") button = <SecondaryButton onClick={() => void invoke("open_url", { url: CALENDAR_PRIVACY_URL }).catch(() => {})}>Open System Settings</SecondaryButton>;
      else if (permission !== "restricted")
        button = (
          <SecondaryButton disabled={requesting} onClick={() => void grant()}>
            {requesting ? "Requesting…" : "Grant Calendar Access"}
          </SecondaryButton>
        );
    }
    calendarBlock = (
      <>
        <SettingsBlock title="Calendar access" settingId="calendar-access">
          <SettingRow label="Calendar access" description={text} control={button} />
        </SettingsBlock>
        {granted && connected && calendars.length > 0 && <CalendarList calendars={calendars} selected={selected} loading={loading} onRefresh={() => void load(false)} onChange={changeSelection} />}
      </>
    );
  }

  return (
    <div data-testid="calendar-settings" className="flex flex-col gap-8">
      <div className="flex flex-col gap-3">
        <SettingsBlock title="Meeting detection" text="How to detect when meetings start">
          {detectionRow}
          <TakeNotesRow />
        </SettingsBlock>
        {managed !== null && <Notice tone="info">{notice}</Notice>}
      </div>
      {calendarBlock}
    </div>
  );
}
