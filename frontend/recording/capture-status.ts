// Who records the current meeting for the workspace: the status value the
// coordinator keeps (replaced as a whole, never patched in place), the
// outcome of a pause or resume, and the small rules shared by the
// coordinator, the status chip and the bot pieces.

export type CaptureMode = "video" | "audio_only";
export type RecordingControlState = "recording" | "paused" | "pausing" | "resuming" | "uncertain";

export type LocalOnlyReason =
  | "feature-off"
  | "signed-out"
  | "no-workspace"
  | "unavailable"
  | "forced-local"
  | "slack-huddle"
  | "no-meeting"
  | "meeting-ended"
  | "unsupported-window"
  | "missing-meeting-link"
  // Shown by the chip only, while its own sign-in recheck says the cloud is reachable.
  | "checking-cloud";

export interface CaptureOwner {
  deviceLabel: string | null;
  displayName: string | null;
}

export type CaptureStatus =
  | {
      kind: "local-only";
      reason: LocalOnlyReason;
      localRecordingId?: string | null;
      recordingPublicId?: string | null;
      canRecordVideoLocally?: boolean;
      uploadReleased?: boolean;
    }
  | { kind: "idle"; mode: CaptureMode }
  | { kind: "starting"; mode: CaptureMode; recordingControlState?: RecordingControlState | null }
  | {
      kind: "recording";
      mode: CaptureMode;
      videoCapturing: boolean;
      videoWarning: "permission" | "not-capturing" | null;
      recordingControlState: RecordingControlState;
      recordingPausedAt: number | null;
    }
  | { kind: "uploading" }
  | { kind: "failed"; reason: string }
  | { kind: "undetected"; lostCapture: boolean; needsMeetingLink: boolean; missingPermissions: ("screen-capture" | "accessibility")[] }
  | SharedCaptureStatus
  | { kind: "lease-lost" }
  | { kind: "takeover" };

export interface SharedCaptureStatus {
  kind: "shared-capture";
  source: "desktop" | "bot";
  meetingUrl: string | null;
  recordingId: string | null;
  recordingPublicId: string | null;
  localRecordingId: string | null;
  owner: CaptureOwner | null;
  botStatus: string | null;
  botStatusConfirmedAtMs: number | null;
  recordingControlState: RecordingControlState | null;
  recordingPausedAt: number | null;
  liveTranscriptAvailable: boolean;
  liveTranscriptStreaming: boolean;
  canRecordVideoLocally: boolean;
  sharedCaptureEndedAtMs: number | null;
}

export type CaptureKind = CaptureStatus["kind"];

export const INITIAL_CAPTURE_STATUS: CaptureStatus = { kind: "local-only", reason: "feature-off" };

export type CaptureScope = "none" | "owned-desktop" | "shared-desktop" | "hosted-bot";

/** The answer of a pause or resume, for the cloud side of the recording. */
export interface CaptureControlOutcome {
  scope: CaptureScope;
  state: string;
  controllable: boolean;
  recordingPublicId?: string | null;
  pausedAt?: number | null;
  message: string | null;
}

/** The scope of the current capture, as pause and resume see it. */
export function captureScope(status: CaptureStatus): CaptureScope {
  if (status.kind === "shared-capture") return status.source === "bot" ? "hosted-bot" : "shared-desktop";
  if (status.kind === "recording" || status.kind === "lease-lost") return "owned-desktop";
  return "none";
}

/** The cloud side's control state, when the status carries one. */
export function captureControlState(status: CaptureStatus): RecordingControlState | null {
  if (status.kind === "recording" || status.kind === "shared-capture" || status.kind === "starting") return status.recordingControlState ?? null;
  return null;
}

export type MeetingPlatform = "zoom" | "google_meet" | "microsoft_teams" | "webex";

const PLATFORM_HOSTS: readonly [string, MeetingPlatform, boolean][] = [
  ["zoom.us", "zoom", true],
  ["meet.google.com", "google_meet", false],
  ["teams.microsoft.com", "microsoft_teams", true],
  ["teams.live.com", "microsoft_teams", true],
  ["webex.com", "webex", true],
];

const PLATFORM_HINTS: Record<string, MeetingPlatform> = {
  zoom: "zoom",
  meet: "google_meet",
  google_meet: "google_meet",
  googlemeet: "google_meet",
  teams: "microsoft_teams",
  microsoft_teams: "microsoft_teams",
  microsoftteams: "microsoft_teams",
  ms_teams: "microsoft_teams",
  msteams: "microsoft_teams",
  webex: "webex",
  cisco_webex: "webex",
};

/** The meeting platform of a URL (its host decides first) or of a platform hint; null means not coordinated. */
export function meetingPlatform(url: string | null | undefined, hint?: string | null): MeetingPlatform | null {
  if (url) {
    try {
      const host = new URL(url.trim()).hostname.toLowerCase();
      for (const [base, platform, subdomains] of PLATFORM_HOSTS) {
        if (host === base || (subdomains && host.endsWith(`.${base}`))) return platform;
      }
    } catch {
      // Not a URL: the hint may still name the platform.
    }
  }
  if (typeof hint !== "string") return null;
  const key = hint.trim().toLowerCase().replace(/[\s-]+/g, "_");
  return PLATFORM_HINTS[key] ?? null;
}

export const MEETING_APP_NAMES: Record<MeetingPlatform, string> = {
  zoom: "Zoom",
  google_meet: "Google Meet",
  microsoft_teams: "Microsoft Teams",
  webex: "Webex",
};

export function meetingAppName(platform: string | null | undefined): string {
  return (platform && MEETING_APP_NAMES[platform as MeetingPlatform]) || "your meeting app";
}

/** How long to wait before resolving again after a "waiting" answer. */
export function retryWait(retryAfterMs: unknown): number {
  if (typeof retryAfterMs === "number" && Number.isFinite(retryAfterMs) && retryAfterMs > 0) return Math.min(300_000, Math.max(5_000, retryAfterMs));
  return 12_000;
}

/** Whether two statuses differ in anything a view shows (the bot confirmation time aside). */
export function sameStatus(a: CaptureStatus, b: CaptureStatus): boolean {
  const strip = (s: CaptureStatus) => {
    if (s.kind !== "shared-capture") return s;
    const { botStatusConfirmedAtMs: _ignored, ...rest } = s;
    return rest;
  };
  return stableJson(strip(a)) === stableJson(strip(b));
}

function stableJson(value: unknown): string {
  if (value === undefined) return "null";
  if (value === null || typeof value !== "object") return JSON.stringify(value);
  if (Array.isArray(value)) return `[${value.map(stableJson).join(",")}]`;
  const record = value as Record<string, unknown>;
  const keys = Object.keys(record)
    .filter((k) => record[k] !== undefined && record[k] !== null)
    .sort();
  return `{${keys.map((k) => `${JSON.stringify(k)}:${stableJson(record[k])}`).join(",")}}`;
}

/** A status read from another window's mirror, or null when it does not look like one. */
export function asCaptureStatus(value: unknown): CaptureStatus | null {
  if (!value || typeof value !== "object") return null;
  const kind = (value as { kind?: unknown }).kind;
  const kinds: CaptureKind[] = ["local-only", "idle", "starting", "recording", "uploading", "failed", "undetected", "shared-capture", "lease-lost", "takeover"];
  return typeof kind === "string" && (kinds as string[]).includes(kind) ? (value as CaptureStatus) : null;
}

export function randomId(): string {
  try {
    if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  } catch {
    // Falls through to the clock and a random suffix.
  }
  return `${Date.now()}-${Math.random().toString(36).slice(2, 10)}`;
}
