// RecordingStatusProvider: every window mounts one at the root of its view.
// It owns this window's RecordingController, feeds it the core's recording
// events and the other windows' control states, polls the core once a
// second in the main, dashboard and transcript windows, and runs automatic
// start and stop in the main window.

import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";
import { emit, invoke } from "../shell/bridge";
import { useListen } from "../shell/listeners";
import { logFrontendEvent } from "../shell/report-error";
import { readKey } from "../shell/storage";
import { readWindowLabel } from "../shell/window-label";
import { everySecondOnTheBeat } from "../ui/second-beat";
import { createCaptureCoordinator, type CaptureCoordinator } from "./capture-coordinator";
import { openRecordingPage } from "./recording-page";
import { RecordingController } from "./recording-controller";
import type { RecordingSnapshot, StartOptions } from "./recording-snapshot";
import type { StartFailureNotice } from "./start-failure";

/** How often the polling windows read the recording's status: each second, on its beat. */
export const POLL_INTERVAL_MS = 1000;
const POLLING_WINDOWS: ReadonlySet<string> = new Set(["main", "dashboard", "transcript"]);

export interface RecordingStatusValue extends RecordingSnapshot {
  pauseAvailable: boolean;
  pauseUnavailableReason: string | null;
  start(options?: StartOptions): Promise<boolean>;
  pause(): Promise<void>;
  resume(): Promise<void>;
  stop(origin?: string, expectedRecordingId?: string | null): Promise<void>;
  setMicMuted(muted: boolean): Promise<void>;
  setSpeakerMuted(muted: boolean): Promise<void>;
  controller: RecordingController;
  /** Whether this window's controller polls the core once a second. */
  pollsStatus: boolean;
}

const RecordingStatusContext = createContext<RecordingStatusValue | null>(null);
// The same window's controller alone: its value never changes, so a view
// that reads only some fields (useRecordingField) re-renders when they
// change, not at every reading of the elapsed time.
const RecordingControllerContext = createContext<RecordingController | null>(null);

// Windows that show toasts themselves; the others reach the user through
// the dashboard's toast and, as they may be all the user sees (the bar, a
// dictation window), a desktop notification too.
const TOAST_WINDOWS: ReadonlySet<string> = new Set(["dashboard", "setup", "screen-recording"]);

/**
 * A failed start, said where the user sees it: never a blocking dialog,
 * which in the 70-pixel bar would be clipped and freeze it.
 */
export function reportStartFailure(notice: StartFailureNotice, windowLabel: string, notify: (notice: StartFailureNotice) => void = desktopNotification): void {
  console.error(`[RecordingStatus] ${notice.title}: ${notice.description}`);
  emit("recorder-toast", { level: "error", title: notice.title, description: notice.description }).catch((error) =>
    console.error("[RecordingStatus] Failed to send the start failure to the dashboard:", error),
  );
  if (!TOAST_WINDOWS.has(windowLabel)) notify(notice);
}

function desktopNotification(notice: StartFailureNotice): void {
  try {
    const N = globalThis.Notification;
    if (!N || N.permission !== "granted") {
      console.warn(`[RecordingStatus] This window may not show desktop notifications (${N ? N.permission : "none here"})`);
      return;
    }
    new N(notice.title, { body: notice.description });
  } catch (error) {
    console.error("[RecordingStatus] Failed to show a desktop notification:", error);
  }
}

export interface RecordingStatusProviderProps {
  children: ReactNode;
  /** The window label (default: the page's). */
  windowLabel?: string;
  coordinator?: CaptureCoordinator;
}

export function RecordingStatusProvider({ children, windowLabel, coordinator }: RecordingStatusProviderProps) {
  const label = windowLabel ?? readWindowLabel() ?? "main";
  const [capture] = useState(() => coordinator ?? createCaptureCoordinator(label));
  useEffect(() => {
    void capture.mount?.().catch((error) => console.error("[CaptureCoordination] Failed to start:", error));
    // A closing window gives its lease and claim back ("application_exit").
    const unload = () => capture.dispose?.();
    globalThis.addEventListener?.("beforeunload", unload);
    return () => {
      globalThis.removeEventListener?.("beforeunload", unload);
      capture.dispose?.();
    };
  }, [capture]);
  const [controller] = useState(
    () =>
      new RecordingController({
        invoke,
        emit,
        windowLabel: label,
        coordinator: capture,
        openRecordingPage: (options) => openRecordingPage(options),
        reportStartFailure: (notice) => reportStartFailure(notice, label),
        logEvent: logFrontendEvent,
        readPreference: readKey,
      }),
  );
  useEffect(() => () => controller.dispose(), [controller]);
  const snapshot = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  const isMain = label === "main";

  useEffect(() => {
    void controller.readMuteState();
    controller.refreshStatus().catch(() => {});
    if (isMain) void controller.startMeetingDetection();
  }, [controller, isMain]);

  useEffect(() => {
    if (!POLLING_WINDOWS.has(label)) return;
    // On the second's beat, as the bar's running time: the readings redraw
    // the recording's running time.
    return everySecondOnTheBeat(() => controller.refreshStatus().catch(() => {}));
  }, [controller, label]);

  const tag = "RecordingStatus";
  const onStarted = ({ payload }: { payload: unknown }) => controller.onStartedEvent(payload);
  const onPaused = () => controller.onPausedEvent();
  const onStopped = ({ payload }: { payload: unknown }) => controller.onStoppedEvent(payload);
  useListen("recording-started", onStarted, tag);
  useListen("started", onStarted, tag);
  useListen("recording-resumed", onStarted, tag);
  useListen("resumed", onStarted, tag);
  useListen("recording-paused", onPaused, tag);
  useListen("paused", onPaused, tag);
  useListen("recording-stopped", onStopped, tag);
  useListen("session-stopped", onStopped, tag);
  useListen("stopped", onStopped, tag);
  useListen("recording-control-state-changed", ({ payload }) => controller.onRemoteControl(payload), tag);
  useListen("force-status-update", () => void controller.refreshStatus().catch(() => {}), tag);
  useListen("transcription-error", ({ payload }) => controller.onTranscriptionError(payload), tag);
  useListen("mic-muted-changed", ({ payload }) => controller.onMuteEvent("mic", payload), tag);
  useListen("speaker-muted-changed", ({ payload }) => controller.onMuteEvent("speaker", payload), tag);
  useListen("meeting-detected", ({ payload }) => controller.onMeetingDetected(payload), tag);
  useListen("meeting-ended", () => controller.onMeetingEnded(), tag);
  useListen("dazize-desktop-sdk-meeting-detected", ({ payload }) => controller.onSdkMeeting("detected", payload), tag);
  useListen("dazize-desktop-sdk-meeting-updated", ({ payload }) => controller.onSdkMeeting("detected", payload), tag);
  useListen("dazize-desktop-sdk-meeting-closed", ({ payload }) => controller.onSdkMeeting("closed", payload), tag);
  useListen("auto-recording-manually-stopped", ({ payload }) => controller.onAutoRecordingManuallyStopped(payload), tag);
  useListen("auto-start-recording", ({ payload }) => void controller.onAutoStart(payload), tag, { enabled: isMain });
  useListen("auto-stop-recording", ({ payload }) => void controller.onAutoStop(payload).catch(() => {}), tag, { enabled: isMain });

  const value = useMemo<RecordingStatusValue>(
    () => ({
      ...snapshot,
      pauseAvailable: snapshot.captureMode !== "screen",
      pauseUnavailableReason: controller.pauseUnavailableReason,
      start: (options) => controller.start(options),
      pause: () => controller.pause(),
      resume: () => controller.resume(),
      stop: (origin, expected) => controller.stop(origin, expected),
      setMicMuted: (muted) => controller.setMicMuted(muted),
      setSpeakerMuted: (muted) => controller.setSpeakerMuted(muted),
      controller,
      pollsStatus: POLLING_WINDOWS.has(label),
    }),
    [snapshot, controller, label],
  );
  return (
    <RecordingControllerContext.Provider value={controller}>
      <RecordingStatusContext.Provider value={value}>{children}</RecordingStatusContext.Provider>
    </RecordingControllerContext.Provider>
  );
}

export function useRecordingStatus(): RecordingStatusValue {
  const value = useContext(RecordingStatusContext);
  if (!value) throw new Error("useRecordingStatus must be used within RecordingStatusProvider");
  return value;
}

/** The provider's value, or null outside one. */
export function useOptionalRecordingStatus(): RecordingStatusValue | null {
  return useContext(RecordingStatusContext);
}

/** The provider's controller (for its actions), or null outside one. */
export function useRecordingController(): RecordingController | null {
  return useContext(RecordingControllerContext);
}

const noSubscription = () => () => {};

/**
 * One field of the recording snapshot, or null outside a provider. The
 * elapsed time changes with every reading, once a second while recording;
 * a large view that shows none of it reads its fields this way rather than
 * re-rendering whole at each reading.
 */
export function useRecordingField<K extends keyof RecordingSnapshot>(key: K): RecordingSnapshot[K] | null {
  const controller = useRecordingController();
  return useSyncExternalStore(controller?.subscribe ?? noSubscription, () => (controller ? controller.getSnapshot()[key] : null));
}
