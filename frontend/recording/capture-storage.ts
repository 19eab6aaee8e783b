// What the capture coordinator keeps outside its own memory: the SDK
// recording's control state in the window's session storage (so a reload
// during local video finds the recording it left running), the lease that
// lets one window at a time work for a local recording (local storage,
// shared by every window), and the windows this desktop stopped itself.

import { randomId } from "./capture-status";

export const CONTROL_STATE_KEY = "ql-recall-desktop-control-state";
export const ACTIVE_RECORDING_KEY = "ql-recall-active-recording-id";
export const CONTROLLER_ID_KEY = "ql-recall-controller-session-id";
export const CONTROL_STATE_MAX_AGE_MS = 43_200_000;
export const LEASE_FRESH_MS = 15_000;

export interface SavedControlState {
  recordingId: string;
  windowId: string;
  scope: "coordinated" | "forced-desktop";
  state: "recording" | "paused" | "unknown";
  desiredState: "recording" | "paused";
  updatedAt: number;
}

type Store = Pick<Storage, "getItem" | "setItem" | "removeItem">;

function safe<T>(action: () => T, fallback: T): T {
  try {
    return action();
  } catch {
    return fallback;
  }
}

export class CaptureStorage {
  constructor(
    private readonly session: Store | null,
    private readonly local: Store | null,
    private readonly now: () => number,
  ) {}

  /** The saved control state; a record of another shape or past its age is removed. */
  readControlState(): SavedControlState | null {
    const raw = safe(() => this.session?.getItem(CONTROL_STATE_KEY) ?? null, null);
    if (raw === null) return null;
    const value = safe(() => JSON.parse(raw) as unknown, null);
    const record = value && typeof value === "object" ? (value as Record<string, unknown>) : null;
    const scope = record?.scope ?? "coordinated";
    const ok =
      record &&
      typeof record.recordingId === "string" &&
      typeof record.windowId === "string" &&
      (scope === "coordinated" || scope === "forced-desktop") &&
      (record.state === "recording" || record.state === "paused" || record.state === "unknown") &&
      (record.desiredState === "recording" || record.desiredState === "paused") &&
      typeof record.updatedAt === "number" &&
      this.now() - record.updatedAt <= CONTROL_STATE_MAX_AGE_MS;
    if (!ok) {
      this.removeControlState();
      return null;
    }
    return { ...(record as unknown as SavedControlState), scope: scope as SavedControlState["scope"] };
  }

  writeControlState(state: Omit<SavedControlState, "updatedAt">): void {
    safe(() => this.session?.setItem(CONTROL_STATE_KEY, JSON.stringify({ ...state, updatedAt: this.now() })), undefined);
  }

  removeControlState(): void {
    safe(() => this.session?.removeItem(CONTROL_STATE_KEY), undefined);
  }

  controllerId(): string {
    const kept = safe(() => this.session?.getItem(CONTROLLER_ID_KEY) ?? null, null);
    if (kept) return kept;
    const id = randomId();
    safe(() => this.session?.setItem(CONTROLLER_ID_KEY, id), undefined);
    return id;
  }

  /** Takes or renews the lease on a local recording; false while another window holds it. */
  takeLease(recordingId: string): boolean {
    const own = this.controllerId();
    const current = this.readLease();
    if (current && current.controllerId !== own && this.now() - current.updatedAt < LEASE_FRESH_MS) return false;
    safe(() => this.local?.setItem(ACTIVE_RECORDING_KEY, JSON.stringify({ recordingId, controllerId: own, updatedAt: this.now() })), undefined);
    return true;
  }

  giveUpLease(recordingId: string | null): void {
    if (!recordingId) return;
    const current = this.readLease();
    if (current && current.recordingId === recordingId && current.controllerId === this.controllerId()) {
      safe(() => this.local?.removeItem(ACTIVE_RECORDING_KEY), undefined);
    }
  }

  private readLease(): { recordingId: string; controllerId: string; updatedAt: number } | null {
    const raw = safe(() => this.local?.getItem(ACTIVE_RECORDING_KEY) ?? null, null);
    const value = raw === null ? null : safe(() => JSON.parse(raw) as Record<string, unknown>, null);
    if (!value || typeof value.controllerId !== "string" || typeof value.updatedAt !== "number") return null;
    return { recordingId: String(value.recordingId), controllerId: value.controllerId, updatedAt: value.updatedAt };
  }
}

export const STOPPED_WINDOW_MS = 300_000;
const STOPPED_WINDOW_LIMIT = 16;

/** The SDK windows this desktop stopped itself, so that their closing is no dropout. */
export class StoppedWindows {
  private readonly stops = new Map<string, number>();
  constructor(private readonly now: () => number) {}

  note(windowId: string): void {
    this.stops.delete(windowId);
    this.stops.set(windowId, this.now());
    while (this.stops.size > STOPPED_WINDOW_LIMIT) this.stops.delete(this.stops.keys().next().value as string);
  }

  forget(windowId: string): void {
    this.stops.delete(windowId);
  }

  has(windowId: string): boolean {
    const at = this.stops.get(windowId);
    if (at === undefined) return false;
    if (this.now() - at > STOPPED_WINDOW_MS) {
      this.stops.delete(windowId);
      return false;
    }
    return true;
  }
}
