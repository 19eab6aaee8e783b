// The records the capture coordinator's parts share: a cloud answer read
// member by member, the services it is given, the claim this desktop holds,
// the resolve request it sent, the meeting window it records, what it knows
// as an observer, and the few readers and the notice every part uses.

import type { Invoke } from "../shell/bridge";
import type { ResolveCaptureResponse } from "../shell/generated/commands";
import type { CaptureStorage } from "./capture-storage";

export type Json = Record<string, unknown>;

/** What the coordinator is given: the core's calls and events, storage and the clock. */
export interface EngineDeps {
  invoke: Invoke;
  emit(event: string, payload?: unknown): Promise<void>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void | Promise<void>>;
  windowLabel: string;
  storage: CaptureStorage;
  now?: () => number;
  /** The workspace request context of a cloud call. */
  context?: () => Json;
  /** An operating-system notification; resolves true when it was shown. */
  notify?: (title: string, body: string) => Promise<boolean>;
  /** Recordings whose on-device transcript was asked for as the live source (shared with the views). */
  fallback?: Set<string>;
}


/** A resolve answer that makes this desktop the owner of the capture. */
export type OwnerAnswer = Extract<ResolveCaptureResponse, { role: "owner" }>;

export interface Claim {
  claimId: string;
  claimToken: string;
}

export interface RequestContext {
  recordingId: string;
  windowId: string | null;
  meetingUrl: string;
  requestId: string;
  request: Json;
}

export interface MeetingWindow {
  id: string;
  title: string | null;
  url: string | null;
  platform: string | null;
  pendingCloseAt: number | null;
}

export interface ObserverState {
  recordingId: string;
  lastAttempt: number;
  inFlight: boolean;
  preCanonical: boolean;
  ownerLeaseExpiresAt: number | null;
}

/**
 * A resolve, lease or notice answer as the coordinator's helpers read it,
 * member by member: those helpers serve every role of the answer.
 */
export const answerRecord = (answer: object): Json => ({ ...answer });

export interface Meeting {
  url: string;
  platform: string | null;
  title: string | null;
}

export const text = (v: unknown): string | null => (typeof v === "string" && v.trim() ? v.trim() : null);

/** A time the cloud wrote as milliseconds or as an ISO text. */
export const when = (v: unknown): number | null => {
  if (typeof v === "number" && Number.isFinite(v)) return v;
  const t = typeof v === "string" ? Date.parse(v) : Number.NaN;
  return Number.isNaN(t) ? null : t;
};

export const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** An operating-system notification, given 8 s to show; false when it could not. */
export async function notifyUser(deps: EngineDeps, title: string, body: string): Promise<boolean> {
  const notify = deps.notify;
  if (!notify) return false;
  try {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const limit = new Promise<boolean>((resolve) => (timer = setTimeout(() => resolve(false), 8000)));
    const shown = await Promise.race([notify(title, body), limit]);
    clearTimeout(timer);
    if (!shown) console.warn("[CaptureTakeoverNotification] failed to send:", title);
    return shown;
  } catch (error) {
    console.warn("[CaptureTakeoverNotification] failed to send:", error);
    return false;
  }
}
