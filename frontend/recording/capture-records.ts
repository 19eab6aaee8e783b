// The records the capture coordinator's parts share: a cloud answer read
// member by member, the services it is given, the claim this desktop holds, the resolve request it
// sent, the meeting window it records and what it knows as an observer.

import type { Invoke } from "../shell/bridge";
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
