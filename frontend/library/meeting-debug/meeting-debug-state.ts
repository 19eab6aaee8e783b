// What the meeting detector is doing now, for the developer's meeting debug
// plate and the auto-trigger history: the core's debug state read as
// untrusted JSON, the detector's status, and the shared formatting of event
// names and times. `useMeetingDebugState` keeps the state fresh while it is
// enabled: on the detector's events and every 5 seconds.

import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, invoke, type CommandReplies, type PartialReply } from "../../shell/bridge";
import type { MeetingDebugEvent as CoreMeetingDebugEvent } from "../../shell/hand-built-replies";
import { useListen } from "../../shell/listeners";

export interface MeetingDebugEvent {
  eventType: string;
  recordingId: string | null;
  recordingIdBefore: string | null;
  reason: string;
  recordedAt: string;
  /** The event as the core sent it, for copying. */
  raw: PartialReply<CoreMeetingDebugEvent>;
}

export interface MeetingDebugState {
  /** Newest first. */
  events: MeetingDebugEvent[];
  currentRecordingId: string | null;
  autoRecordEnabled: boolean;
  meetingDetected: boolean;
  /** The detector's settings now; null where the core did not say. */
  detectionMode: string | null;
  detectionThreshold: number | null;
  autoRecordThreshold: number | null;
  autoStopEnabled: boolean | null;
}

const text = (v: string | null | undefined): string => (typeof v === "string" ? v : "");
const optText = (v: string | null | undefined): string | null => (typeof v === "string" && v ? v : null);
const optNumber = (v: number | null | undefined): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

export function asMeetingDebugState(value: PartialReply<CommandReplies["get_meeting_debug_state"]> | null): MeetingDebugState {
  const v = value && typeof value === "object" ? value : {};
  const events: MeetingDebugEvent[] = [];
  if (Array.isArray(v.events))
    for (const r of v.events) {
      if (!r || typeof r !== "object") continue;
      events.push({ eventType: text(r.eventType), recordingId: optText(r.recordingId), recordingIdBefore: optText(r.recordingIdBefore), reason: text(r.reason), recordedAt: text(r.recordedAt), raw: r });
    }
  return {
    events,
    currentRecordingId: optText(v.currentRecordingId),
    autoRecordEnabled: v.autoRecordEnabled === true,
    meetingDetected: v.meetingDetected === true,
    detectionMode: optText(v.detectionMode),
    detectionThreshold: optNumber(v.detectionSensitivityThreshold),
    autoRecordThreshold: optNumber(v.autoRecordThresholdValue),
    autoStopEnabled: typeof v.autoStopEnabled === "boolean" ? v.autoStopEnabled : null,
  };
}

export type DetectorStatusKey = "recording" | "meeting" | "watching" | "off";

export interface DetectorStatus {
  key: DetectorStatusKey;
  label: string;
  description: string;
}

const STATUSES: Record<DetectorStatusKey, DetectorStatus> = {
  recording: { key: "recording", label: "Auto recording", description: "This recording was started by the meeting detector." },
  meeting: { key: "meeting", label: "Meeting detected", description: "A meeting signal is active. The history shows whether it crossed the auto-record threshold." },
  watching: { key: "watching", label: "Watching", description: "Waiting for a meeting signal." },
  off: { key: "off", label: "Auto trigger off", description: "Meeting detection is running, but automatic recording is disabled." },
};

/**
 * Whether the recording in progress was started by the detector: an
 * "auto-start" names it, and no newer "auto-stop" names it as the recording
 * or as the recording before.
 */
export function startedByDetector(state: MeetingDebugState): boolean {
  const id = state.currentRecordingId;
  if (!id) return false;
  const start = state.events.findIndex((e) => e.eventType === "auto-start" && e.recordingId === id);
  if (start < 0) return false;
  return !state.events.slice(0, start).some((e) => e.eventType === "auto-stop" && (e.recordingId === id || e.recordingIdBefore === id));
}

export function detectorStatus(state: MeetingDebugState): DetectorStatus {
  if (startedByDetector(state)) return STATUSES.recording;
  if (state.autoRecordEnabled && state.meetingDetected) return STATUSES.meeting;
  if (state.autoRecordEnabled) return STATUSES.watching;
  return STATUSES.off;
}

/** "auto-start" reads "Auto Start"; empty reads "Unknown". */
export function eventLabel(type: string): string {
  const parts = type.split(/[_-]/).filter(Boolean);
  if (parts.length === 0) return "Unknown";
  return parts.map((p) => p.charAt(0).toUpperCase() + p.slice(1)).join(" ");
}

/** The local time (hours, minutes, seconds), or the full local date and time; a text that is no time as it is. */
export function eventTime(value: string, full = false): string {
  const t = Date.parse(value);
  if (!value || !Number.isFinite(t)) return value;
  const d = new Date(t);
  return full ? d.toLocaleString() : d.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", second: "2-digit" });
}

/** The count badge: hidden at 0, "9+" above 9. */
export function eventCountBadge(count: number): string | null {
  if (count <= 0) return null;
  return count > 9 ? "9+" : String(count);
}

export const MEETING_DEBUG_POLL_MS = 5_000;
const REFRESH_EVENTS = ["meeting-debug-event", "meeting-debug-events-cleared", "meeting-detected", "meeting-ended", "recording-started", "recording-stopped"] as const;

export interface MeetingDebugStateHook {
  state: MeetingDebugState | null;
  loading: boolean;
  error: string | null;
  clearing: boolean;
  refresh(): void;
  clear(): Promise<void>;
}

/** The detector's debug state while `enabled`; forgotten when disabled. */
export function useMeetingDebugState(enabled: boolean): MeetingDebugStateHook {
  const [state, setState] = useState<MeetingDebugState | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [clearing, setClearing] = useState(false);
  const request = useRef(0);

  const refresh = useCallback(() => {
    if (!enabled) return;
    const mine = ++request.current;
    setLoading(true);
    invoke("get_meeting_debug_state")
      .then((reply) => {
        if (mine !== request.current) return;
        setState(asMeetingDebugState(reply));
        setError(null);
      })
      .catch((e) => mine === request.current && setError(errorText(e)))
      .finally(() => mine === request.current && setLoading(false));
  }, [enabled]);

  useEffect(() => {
    if (!enabled) {
      // A reply still on its way belongs to the enabled time: drop it.
      request.current += 1;
      setState(null);
      setError(null);
      setLoading(false);
      return;
    }
    refresh();
    const timer = setInterval(refresh, MEETING_DEBUG_POLL_MS);
    return () => clearInterval(timer);
  }, [enabled, refresh]);

  for (const event of REFRESH_EVENTS) {
    // The list of events is fixed, so the hooks run in the same order every render.
    // eslint-disable-next-line react-hooks/rules-of-hooks
    useListen(event, refresh, "MeetingDebugState", { enabled });
  }

  const clear = useCallback(async () => {
    setClearing(true);
    try {
      await invoke("clear_meeting_debug_events");
      refresh();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setClearing(false);
    }
  }, [refresh]);

  return { state, loading, error, clearing, refresh, clear };
}
