// Opening a recording's page in the dashboard, the dashboard navigation
// payload, and the pending-start record a new recording leaves for the
// recording page (shared by every window through local storage).

import { emit, invoke } from "../shell/bridge";
import { readKey, removeKey, writeKey } from "../shell/storage";

export type FocusSection = "notes" | "transcript" | "summary" | "chat" | string;

export interface DashboardNavigation {
  tab: string;
  recordingId?: string;
  focusSection?: FocusSection;
  focusRequestId?: string;
}

function randomBase36(): string {
  return Math.random().toString(36).slice(2, 10);
}

export function newFocusRequestId(recordingId: string, now: number = Date.now()): string {
  const uuid = globalThis.crypto?.randomUUID?.();
  return uuid ?? `${recordingId}:${now}:${randomBase36()}`;
}

export function recordingNavigation(recordingId: string, focusSection: FocusSection = "notes"): DashboardNavigation {
  return { tab: "recordings", recordingId, focusSection, focusRequestId: newFocusRequestId(recordingId) };
}

async function currentRecordingId(): Promise<string | null> {
  try {
    const id = await invoke("get_current_recording_id");
    return typeof id === "string" && id.length > 0 ? id : null;
  } catch {
    return null;
  }
}

/**
 * Opens the recording page of `recordingId` (else the current recording).
 * Returns false when skipped, switched off ("auto_open_notes" "false"), when
 * there is no recording, or when the window could not be opened.
 */
export async function openRecordingPage(options: { focus?: boolean; skip?: boolean; recordingId?: string | null } = {}): Promise<boolean> {
  const { focus = true, skip = false } = options;
  if (skip || readKey("auto_open_notes") === "false") return false;
  try {
    const id = options.recordingId ?? (await currentRecordingId());
    if (!id) return false;
    const payload = recordingNavigation(id, "notes");
    await invoke("set_pending_dashboard_navigation", { payload }).catch(() => {});
    let opened = true;
    try {
      await invoke("open_recording_page_window", {
        focus,
        recordingId: id,
        compact: readKey("recording_window_behavior") === "compact",
      });
    } catch (error) {
      opened = false;
      console.error("[RecordingPage] Failed to foreground the recording workspace:", error);
    }
    await emit("navigate-dashboard", payload);
    return opened;
  } catch {
    return false;
  }
}

/** Opens the dashboard at the current recording; returns whether there was one. */
export async function openDashboardAtCurrentRecording(section: FocusSection = "notes"): Promise<boolean> {
  const id = await currentRecordingId();
  const payload = id ? recordingNavigation(id, section) : null;
  if (payload) await invoke("set_pending_dashboard_navigation", { payload }).catch(() => {});
  await invoke("open_dashboard_window").catch((error) => console.error("[RecordingPage] Failed to open the dashboard:", error));
  if (payload) await emit("navigate-dashboard", payload).catch(() => {});
  return payload !== null;
}

/** As above, but does nothing without a current recording. */
export async function openDashboardAtActiveRecording(section: FocusSection = "notes"): Promise<boolean> {
  if (!(await currentRecordingId())) return false;
  return openDashboardAtCurrentRecording(section);
}

// ---- focus de-duplication ----

export const FOCUS_MEMORY = 100;

export type FocusTarget = "notes" | "transcript";

/**
 * Remembers the navigation requests already applied, so one request focuses
 * the page once however often it arrives. A request without id is keyed by
 * "transcript:" (transcript focus) or "legacy:" (notes) and the recording id.
 */
export class FocusRequestMemory {
  private readonly applied: string[] = [];

  /** The part of the page to focus, or null when this request was applied before. */
  focusFor(recordingId: string, focusSection: string | null | undefined, requestId: string | null | undefined): FocusTarget | null {
    const target: FocusTarget = focusSection === "transcript" ? "transcript" : "notes";
    const key = requestId ?? `${target === "transcript" ? "transcript" : "legacy"}:${recordingId}`;
    if (this.applied.includes(key)) return null;
    if (this.applied.length >= FOCUS_MEMORY) this.applied.shift();
    this.applied.push(key);
    return target;
  }
}

// ---- pending recording start ----

export const PENDING_START_KEY = "ql_pending_recording_start";
export const PENDING_START_MAX_AGE_MS = 300_000;

export interface PendingRecordingStart {
  recordingId: string;
  captureMode: "audio" | "screen";
  sourceName: string | null;
  sourceAppName: string | null;
  includeCamera: boolean;
  cameraOverlayPosition: string;
  mirrorCamera: boolean;
  createdAt: number;
}

export function writePendingStart(record: PendingRecordingStart): void {
  writeKey(PENDING_START_KEY, JSON.stringify(record));
}

/** The valid, fresh record (for `recordingId` when given); removes a bad or stale one. */
export function readPendingStart(recordingId?: string, now: number = Date.now()): PendingRecordingStart | null {
  const raw = readKey(PENDING_START_KEY);
  if (raw === null) return null;
  let value: Partial<PendingRecordingStart> | null = null;
  try {
    value = JSON.parse(raw) as Partial<PendingRecordingStart>;
  } catch {
    value = null;
  }
  const valid =
    value !== null &&
    typeof value === "object" &&
    typeof value.recordingId === "string" &&
    (value.captureMode === "audio" || value.captureMode === "screen") &&
    typeof value.createdAt === "number" &&
    now - value.createdAt <= PENDING_START_MAX_AGE_MS;
  if (!valid) {
    removeKey(PENDING_START_KEY);
    return null;
  }
  const record = value as PendingRecordingStart;
  if (recordingId !== undefined && record.recordingId !== recordingId) return null;
  return record;
}

export function clearPendingStart(recordingId?: string): void {
  if (recordingId !== undefined) {
    const record = readPendingStart();
    if (record && record.recordingId !== recordingId) return;
  }
  removeKey(PENDING_START_KEY);
}

const MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];

/** "MMMM dd, yyyy 'at' hh:mm a" in local time. */
export function formatProvisionalDate(ms: number): string {
  const d = new Date(ms);
  const two = (n: number) => String(n).padStart(2, "0");
  const hours12 = d.getHours() % 12 === 0 ? 12 : d.getHours() % 12;
  return `${MONTHS[d.getMonth()]} ${two(d.getDate())}, ${d.getFullYear()} at ${two(hours12)}:${two(d.getMinutes())} ${d.getHours() < 12 ? "AM" : "PM"}`;
}

/** The screen recording's title until the core names it, or null. */
export function provisionalScreenTitle(recordingId?: string): string | null {
  const record = readPendingStart(recordingId);
  const name = record?.sourceName?.trim() ?? "";
  if (!record || record.captureMode !== "screen" || name.length === 0) return null;
  return `${name} ${formatProvisionalDate(record.createdAt)}`;
}
