// Who records the current meeting besides this device, and the cloud side
// of pause and resume, as RecordingStatusProvider sees it. The coordinator
// window ("main", or "dashboard" while no "main" exists) runs the real
// coordinator; every other window keeps a fixed status and routes pause and
// resume to the coordinator window by event.

import { emit, invoke, listen } from "../shell/bridge";
import { workspaceContext } from "../shell/workspace-context";
import { CaptureEngine, type EngineDeps } from "./capture-engine";
import { CaptureStorage } from "./capture-storage";
import { INITIAL_CAPTURE_STATUS, type CaptureControlOutcome, type CaptureStatus } from "./capture-status";

export type { CaptureScope, CaptureStatus } from "./capture-status";
export { captureControlState, captureScope } from "./capture-status";

export type CoordinatorAnswer = CaptureControlOutcome;

export interface CaptureCoordinator {
  status(): CaptureStatus;
  pause(localRecordingId: string): Promise<CoordinatorAnswer>;
  resume(localRecordingId: string): Promise<CoordinatorAnswer>;
  /** The meeting window's address, when the coordinator knows one. */
  meetingWindowUrl(): string | null;
  /** Called whenever the status changes; returns the release. */
  subscribe?(listener: () => void): () => void;
  /** Arranges the shared capture of a local recording; true when one was arranged. */
  startForRecording?(localRecordingId: string, retry?: boolean): Promise<boolean>;
  stopForRecording?(): Promise<void>;
  forceLocalCapture?(localRecordingId: string | null, desktop: boolean): Promise<string | null>;
  /** A forced standby probe: the meeting URL a canonical bot records, or null. */
  findCanonicalBotForAutoStart?(): Promise<string | null>;
  mount?(): Promise<void>;
  dispose?(): void;
}

/** A coordinator that controls nothing in the cloud: this device is the only capture. */
export function localOnlyCoordinator(status: "local-only" | "feature-off" = "local-only"): CaptureCoordinator {
  const fixed: CaptureStatus = { kind: "local-only", reason: status === "feature-off" ? "feature-off" : "unavailable" };
  return {
    status: () => fixed,
    pause: async () => ({ scope: "none", state: "paused", controllable: false, message: null }),
    resume: async () => ({ scope: "none", state: "recording", controllable: false, message: null }),
    meetingWindowUrl: () => null,
  };
}

/** The coordinator of one window over an engine (tests pass their own deps). */
export function engineCoordinator(engine: CaptureEngine): CaptureCoordinator {
  return {
    status: () => engine.status(),
    pause: (id) => engine.control("paused", id || null),
    resume: (id) => engine.control("recording", id || null),
    meetingWindowUrl: () => {
      const w = engine.sdk.meetingWindow;
      return w && w.pendingCloseAt === null ? (w.url?.trim() ?? null) : null;
    },
    subscribe: (listener) => engine.subscribe(listener),
    startForRecording: (id, retry = false) => engine.startForRecording(id, retry),
    stopForRecording: () => engine.sdk.stopRecording(),
    forceLocalCapture: (id, desktop) => engine.local.forceLocal(id, desktop),
    findCanonicalBotForAutoStart: () => engine.standby.run(true),
    mount: () => engine.mount(),
    dispose: () => engine.dispose(),
  };
}

function browserStore(kind: "sessionStorage" | "localStorage"): Storage | null {
  try {
    return globalThis[kind] ?? null;
  } catch {
    return null;
  }
}

async function systemNotification(title: string, body: string): Promise<boolean> {
  const N = globalThis.Notification;
  if (!N) return false;
  let permission = N.permission;
  if (permission === "default") permission = await N.requestPermission();
  if (permission !== "granted") return false;
  new N(title, { body });
  return true;
}

/** The coordinator a window's provider runs, wired to the real bridge. */
export function createCaptureCoordinator(windowLabel: string, fallback?: Set<string>): CaptureCoordinator {
  const deps: EngineDeps = {
    invoke,
    emit: (event, payload) => emit(event as never, payload ?? null),
    listen: (event, handler) => listen(event as never, ({ payload }) => handler(payload)),
    windowLabel,
    storage: new CaptureStorage(browserStore("sessionStorage"), browserStore("localStorage"), () => Date.now()),
    context: () => ({ ...workspaceContext() }),
    notify: systemNotification,
    fallback,
  };
  return engineCoordinator(new CaptureEngine(deps));
}

export { INITIAL_CAPTURE_STATUS };
