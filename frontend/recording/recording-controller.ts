// The front end's model of the one recording the core runs at a time, and
// the only place from which views start, pause, resume and stop it. One
// controller lives in every window (inside RecordingStatusProvider); the
// copies keep in step through the core's recording events, the windows'
// "recording-control-state-changed" broadcasts and a poll of the core.
//
// Every asynchronous step takes the control generation at its start and
// gives up silently when another action, an idle transition or a remote
// "idle"/"stopping" has moved it on.

import { errorText, type AppEventName, type CommandReplies, type Invoke } from "../shell/bridge";
import type { RecordingRow } from "../shell/hand-built-replies";
import { withTimeout } from "../shell/time-limit";
import { userWords } from "../shell/user-words";
import { normalizeMeetingUrl } from "./auto-capture-budget";
import { AutoCapturePolicy } from "./auto-capture-policy";
import { AutoMeetingRecording } from "./auto-meeting-recording";
import { captureControlState, captureScope, type CaptureCoordinator, type CoordinatorAnswer } from "./capture-coordinator";
import { TRANSITIONS } from "./pause-transitions";
import { writePendingStart } from "./recording-page";
import {
  CONTROL_STATES,
  type CaptureMode,
  type ControlPayload,
  type ControlState,
  type RecordingSnapshot,
  type RecordingStatus,
  type StartOptions,
  statusOfReply,
} from "./recording-snapshot";
import { SCREEN_PAUSE_UNAVAILABLE, SHARED_PAUSED, STOP_INCOMPLETE, STOP_INCOMPLETE_NO_ID, STOP_UNCONFIRMED } from "./recording-texts";
import { startFailureNotice, type StartFailureNotice } from "./start-failure";
import { pendingStartOf, startRecordingArgs } from "./start-request";

export const REMOTE_TRANSITION_MS = 20_000;
export const START_STABLE_MS = 4_000;
export const COORDINATOR_RESTORE_MS = 10_000;

export interface ControllerDeps {
  invoke: Invoke;
  emit: (event: AppEventName, payload?: unknown) => Promise<void>;
  windowLabel: string;
  coordinator: CaptureCoordinator;
  now?: () => number;
  /** The recording page after a start (default: none). */
  openRecordingPage?: (options: { focus: boolean; skip: boolean; recordingId: string }) => Promise<unknown>;
  /** Tells the user that a manual start failed (never a blocking dialog in the window). */
  reportStartFailure?: (notice: StartFailureNotice) => void;
  /** A line in the core's log ("auto-start: ..."). */
  logEvent?: (message: string) => void;
  readPreference?: (key: string) => string | null;
  random?: () => string;
}

/** How far a reading of the elapsed seconds may be from the views' own count before they take it. */
export const ELAPSED_TOLERANCE_S = 1.5;

function text(value: unknown): string | null {
  return typeof value === "string" && value.length > 0 ? value : null;
}

export class RecordingController {
  private snapshot: RecordingSnapshot;
  private readonly subscribers = new Set<() => void>();
  private readonly readingListeners = new Set<(reply: CommandReplies["get_recording_status"]) => void>();
  private generation = 0;
  readonly senderId: string;
  private readonly seenGenerations = new Map<string, number>();
  private startLock = false;
  private waiters: { status: RecordingStatus; resolve: () => void }[] = [];
  private pendingRemote: { senderId: string; generation: number; state: ControlState; timer: ReturnType<typeof setTimeout> } | null = null;
  private readonly auto: AutoCapturePolicy;
  private slackWindowId: string | null = null;
  private disposed = false;
  private readonly now: () => number;

  constructor(private readonly deps: ControllerDeps) {
    this.now = deps.now ?? (() => Date.now());
    this.auto = new AutoCapturePolicy(this.now);
    this.autoMeeting = new AutoMeetingRecording(
          {
        invoke: this.deps.invoke,
        emit: this.deps.emit,
        logEvent: (message) => this.deps.logEvent?.(message),
        meetingWindowUrl: () => this.deps.coordinator.meetingWindowUrl(),
        snapshot: () => this.snapshot,
        starting: () => this.startLock,
        coreRecordingId: () => this.coreRecordingId(),
        recordingRow: (id) => this.recordingRow(id),
        start: (options) => this.start(options),
        stop: (origin, id) => this.stop(origin, id),
      },
      this.auto,
    );
    const random = deps.random ?? (() => Math.random().toString(36).slice(2, 10));
    this.senderId = `${deps.windowLabel || "main"}-${this.now()}-${random()}`;
    this.snapshot = {
      status: "idle",
      busy: false,
      controlState: "idle",
      controlMessage: null,
      captureMode: "unknown",
      micMuted: false,
      speakerMuted: false,
      meetingDetected: false,
      meetingAppName: null,
      recordingId: null,
      elapsedSeconds: null,
      elapsedReadAt: 0,
      dazizeVideo: deps.coordinator.status(),
      liveTranscriptFailure: null,
    };
    // The coordinator's status changes on its own (the cloud answers, the SDK
    // reports); the views see it through this window's snapshot.
    this.releaseCoordinator =
      deps.coordinator.subscribe?.(() => {
        if (this.disposed) return;
        this.patch({ dazizeVideo: deps.coordinator.status() });
        if (this.snapshot.status !== "idle") this.reconcile();
      }) ?? null;
  }

  private readonly releaseCoordinator: (() => void) | null;
  private readonly autoMeeting: AutoMeetingRecording;

  // ---- store ----

  get state(): RecordingSnapshot {
    return this.snapshot;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.subscribers.add(listener);
    return () => this.subscribers.delete(listener);
  };

  getSnapshot = (): RecordingSnapshot => this.snapshot;

  /**
   * Calls `listener` with every answer of `get_recording_status` this
   * controller reads, as it came, so that a view of the same window needs
   * no poll of its own. Returns the release.
   */
  onStatusReading = (listener: (reply: CommandReplies["get_recording_status"]) => void): (() => void) => {
    this.readingListeners.add(listener);
    return () => this.readingListeners.delete(listener);
  };

  private patch(change: Partial<RecordingSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...change };
    for (const listener of [...this.subscribers]) listener();
  }

  get pauseAvailable(): boolean {
    return this.snapshot.captureMode !== "screen";
  }

  get pauseUnavailableReason(): string | null {
    return this.snapshot.captureMode === "screen" ? SCREEN_PAUSE_UNAVAILABLE : null;
  }

  dispose(): void {
    this.disposed = true;
    this.releaseCoordinator?.();
    if (this.pendingRemote) clearTimeout(this.pendingRemote.timer);
    this.auto.dispose();
    this.pendingRemote = null;
    this.subscribers.clear();
  }

  // ---- status, waiters and the control state ----

  private setStatus(status: RecordingStatus): void {
    // A live-transcription failure is the recording's: it goes when the recording does.
    if (status === "idle" && this.snapshot.liveTranscriptFailure !== null) this.patch({ liveTranscriptFailure: null });
    if (this.snapshot.status !== status) this.patch({ status });
    const ready = this.waiters.filter((w) => w.status === status);
    this.waiters = this.waiters.filter((w) => w.status !== status);
    for (const w of ready) w.resolve();
  }

  waitForStatus(status: RecordingStatus, limitMs = 2000): Promise<void> {
    if (this.snapshot.status === status) return Promise.resolve();
    return new Promise<void>((resolve, reject) => {
      const waiter = {
        status,
        resolve: () => {
          clearTimeout(timer);
          resolve();
        },
      };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== waiter);
        reject(new Error(`Timeout waiting for status: ${status}`));
      }, limitMs);
      this.waiters.push(waiter);
    });
  }

  private setControl(state: ControlState, message: string | null = null): void {
    this.patch({ controlState: state, controlMessage: message });
    if (state !== "pausing" && state !== "resuming") this.cancelPendingRemote();
    const payload: ControlPayload = {
      senderId: this.senderId,
      recordingId: this.snapshot.recordingId,
      generation: this.generation,
      state,
      message,
    };
    this.deps.emit("recording-control-state-changed", payload).catch(() => {});
  }

  private cancelPendingRemote(): void {
    if (this.pendingRemote) clearTimeout(this.pendingRemote.timer);
    this.pendingRemote = null;
  }

  /** An incoming status from an event or the core. */
  applyStatus(status: RecordingStatus): void {
    const control = this.snapshot.controlState;
    if (control === "stopping") return;
    if ((control === "pausing" || control === "resuming") && status !== "idle") return;
    this.setStatus(status);
    if (status === "idle") {
      this.patch({ busy: false });
      this.setControl("idle");
    } else if (status === "paused" && this.isSharedDesktopCapture()) {
      this.setControl("partial", SHARED_PAUSED);
    } else {
      this.setControl(status);
    }
    if (status !== "idle" && this.snapshot.captureMode === "unknown") void this.resolveActiveRecording();
  }

  private isSharedDesktopCapture(): boolean {
    return captureScope(this.snapshot.dazizeVideo) === "shared-desktop";
  }

  /** Reconciles the control state with the capture status; true when settled. */
  reconcile(forced = false): boolean {
    const control = this.snapshot.controlState;
    if (control === "stopping") return false;
    if (this.snapshot.status === "idle") {
      if (control !== "idle") this.setControl("idle");
      return true;
    }
    if (!forced && (control === "pausing" || control === "resuming")) return false;
    const capture = this.snapshot.dazizeVideo;
    if (captureScope(capture) === "shared-desktop") {
      if (this.snapshot.status === "paused") this.setControl("partial", SHARED_PAUSED);
      else this.setControl("recording");
      return true;
    }
    const cloud = captureControlState(capture);
    if (cloud === "uncertain") {
      this.setControl("uncertain", "Quillory could not confirm whether every recording source is paused.");
      return true;
    }
    if (cloud === "pausing" || cloud === "resuming") {
      if (forced) this.setControl("uncertain", "A cloud recording transition did not reach a confirmed final state.");
      else if (this.snapshot.status === "paused") this.setControl("partial", `Paused on this device while cloud capture is ${cloud}.`);
      else this.setControl("partial", `This device is recording while cloud capture is ${cloud}.`);
      return true;
    }
    if (forced && (control === "pausing" || control === "resuming")) return false;
    return cloud !== "paused";
  }

  /** The idle transition, optionally for the recording that stopped. */
  private idleTransition(recordingId: string | null): void {
    this.generation += 1;
    this.patch({ captureMode: "unknown", busy: false, elapsedSeconds: null });
    if (recordingId) this.patch({ recordingId });
    this.setStatus("idle");
    this.setControl("idle");
    this.patch({ recordingId: null });
    this.setStatus("idle");
  }

  // ---- events ----

  onStartedEvent(payload: unknown): void {
    const id = text(payload);
    if (id && id !== this.snapshot.recordingId) this.patch({ liveTranscriptFailure: null });
    if (id) this.patch({ recordingId: id });
    this.applyStatus("recording");
  }

  /** "transcription-error": the live transcript of the recording under way failed; shown until it ends. */
  onTranscriptionError(payload: unknown): void {
    if (this.snapshot.status === "idle" && !this.snapshot.busy) return;
    // The socket's or the HTTP client's own text is for the log.
    const reason = typeof payload === "string" && payload.trim() ? userWords(payload.trim()) : "Live transcription failed.";
    this.patch({ liveTranscriptFailure: reason });
  }

  onPausedEvent(): void {
    this.applyStatus("paused");
  }

  onStoppedEvent(payload: unknown): void {
    const id = text(payload);
    if (id && this.snapshot.recordingId && id !== this.snapshot.recordingId) return;
    this.idleTransition(id ?? this.snapshot.recordingId);
  }

  onMuteEvent(which: "mic" | "speaker", payload: unknown): void {
    const muted = (payload as { muted?: unknown } | null)?.muted;
    if (typeof muted !== "boolean") return;
    this.patch(which === "mic" ? { micMuted: muted } : { speakerMuted: muted });
  }

  /** Adoption of another window's control state. */
  onRemoteControl(payload: unknown): void {
    if (typeof payload !== "object" || payload === null) return;
    const p = payload as Partial<ControlPayload>;
    if (typeof p.senderId !== "string" || p.senderId === this.senderId) return;
    if (typeof p.state !== "string" || !CONTROL_STATES.has(p.state) || typeof p.generation !== "number") return;
    const state = p.state as ControlState;
    const id = text(p.recordingId);
    const localIdle = this.snapshot.controlState === "idle" && this.snapshot.status === "idle";
    if (state !== "idle" && !id) return;
    if (state === "idle" && !id && !localIdle) return;
    if (localIdle && state !== "idle") return;
    if (id && id !== this.snapshot.recordingId) {
      if (this.snapshot.recordingId || localIdle) return;
      this.patch({ recordingId: id });
    }
    const last = this.seenGenerations.get(p.senderId);
    if (last !== undefined && p.generation < last) return;
    this.seenGenerations.set(p.senderId, p.generation);
    if (state === "idle" || state === "stopping") this.generation += 1;
    this.patch({
      controlState: state,
      controlMessage: typeof p.message === "string" ? p.message : null,
      busy: state === "pausing" || state === "resuming" || state === "stopping",
    });
    this.cancelPendingRemote();
    if (state === "pausing" || state === "resuming") {
      const pending = {
        senderId: p.senderId,
        generation: p.generation,
        state,
        timer: setTimeout(() => {
          if (this.pendingRemote !== pending || this.disposed) return;
          this.pendingRemote = null;
          this.patch({ busy: false });
          if (!this.reconcile(true)) {
            this.setControl("uncertain", "A recording control window closed before the final state was confirmed.");
          }
        }, REMOTE_TRANSITION_MS),
      };
      this.pendingRemote = pending;
    }
  }

  onMeetingDetected(payload: unknown): void {
    const p = (payload ?? {}) as { meeting_url?: unknown; meetingUrl?: unknown; app_name?: unknown };
    this.auto.meetingDetected(normalizeMeetingUrl(p.meeting_url ?? p.meetingUrl));
    this.patch({ meetingDetected: true, meetingAppName: text(p.app_name) });
  }

  onMeetingEnded(): void {
    this.slackWindowId = null;
    this.patch({ meetingDetected: false, meetingAppName: null });
    this.auto.meetingEnded();
  }

  onSdkMeeting(kind: "detected" | "closed", payload: unknown): void {
    const win = (payload as { window?: { id?: unknown; platform?: unknown } } | null)?.window;
    const id = win?.id === undefined || win?.id === null ? null : String(win.id);
    if (kind === "detected") {
      if (typeof win?.platform === "string" && win.platform.toLowerCase() === "slack") {
        this.slackWindowId = id;
        this.patch({ meetingAppName: "Slack huddle" });
      }
    } else if (id !== null && id === this.slackWindowId) {
      this.slackWindowId = null;
      if (this.snapshot.meetingAppName === "Slack huddle") this.patch({ meetingAppName: null });
    }
  }

  onAutoRecordingManuallyStopped(payload: unknown): void {
    const p = (payload ?? {}) as { reason?: unknown; meeting_url?: unknown; meetingUrl?: unknown };
    this.auto.manuallyStopped(p.reason, normalizeMeetingUrl(p.meeting_url ?? p.meetingUrl));
  }

  // ---- the core's status ----

  async refreshStatus(): Promise<void> {
    const answer = await this.deps.invoke("get_recording_status");
    for (const listener of [...this.readingListeners]) listener(answer);
    const reply = statusOfReply(answer);
    if (!reply) return;
    // Views count the seconds on from the last reading: a reading that agrees
    // with that count changes nothing on screen, and is not a new snapshot
    // (every view of the window would draw again for it, once a second).
    const statusChanged = reply.status !== this.snapshot.status;
    if (reply.elapsed !== null && (statusChanged || !this.elapsedAgrees(reply.elapsed))) {
      this.patch({ elapsedSeconds: reply.elapsed, elapsedReadAt: this.now() });
    }
    if (statusChanged) this.applyStatus(reply.status);
  }

  /** Whether `elapsed` (whole seconds from the core) is what the views count from the last reading. */
  private elapsedAgrees(elapsed: number): boolean {
    const { elapsedSeconds, elapsedReadAt, status } = this.snapshot;
    if (elapsedSeconds === null) return false;
    const counted = elapsedSeconds + (status === "recording" ? Math.max(0, this.now() - elapsedReadAt) / 1000 : 0);
    return Math.abs(counted - elapsed) < ELAPSED_TOLERANCE_S;
  }

  async readMuteState(): Promise<void> {
    try {
      const muted = await this.deps.invoke("get_mic_muted");
      if (typeof muted === "boolean") this.patch({ micMuted: muted });
    } catch (error) {
      console.error("[RecordingStatus] Failed to read the microphone mute state:", error);
    }
    try {
      const muted = await this.deps.invoke("get_speaker_muted");
      if (typeof muted === "boolean") this.patch({ speakerMuted: muted });
    } catch (error) {
      console.error("[RecordingStatus] Failed to read the speaker mute state:", error);
    }
  }

  private async coreRecordingId(): Promise<string | null> {
    try {
      return text(await this.deps.invoke("get_current_recording_id"));
    } catch {
      return null;
    }
  }

  private async recordingRow(id: string): Promise<RecordingRow | null> {
    const row = await this.deps.invoke("get_recording", { id });
    return typeof row === "object" && row !== null ? row : null;
  }

  /** The active recording's id and capture mode. */
  async resolveActiveRecording(): Promise<{ id: string | null; mode: CaptureMode }> {
    const id = (await this.coreRecordingId()) ?? this.snapshot.recordingId;
    let mode: CaptureMode = "audio";
    if (id) {
      try {
        const row = await this.recordingRow(id);
        const value = row?.capture_mode;
        mode = value === "screen" ? "screen" : "audio";
      } catch {
        mode = "unknown";
      }
    }
    if (this.snapshot.captureMode !== "unknown") mode = this.snapshot.captureMode;
    if (mode !== "unknown") this.patch({ captureMode: mode });
    if (id && id !== this.snapshot.recordingId) this.patch({ recordingId: id });
    return { id, mode };
  }

  // ---- start ----

  async start(options: StartOptions = {}): Promise<boolean> {
    const s = this.snapshot;
    if (s.controlState === "stopping" || this.startLock || (s.busy && s.status !== "idle")) return false;
    this.startLock = true;
    const origin = options.origin ?? "manual";
    const captureMode = options.captureMode ?? "audio";
    const micMuted = options.micMuted ?? s.micMuted;
    const speakerMuted = options.speakerMuted ?? s.speakerMuted;
    const pref = this.deps.readPreference ?? (() => null);
    const micDeviceId = options.micDeviceId !== undefined ? options.micDeviceId : pref("preferred_mic_device");
    const speakerDeviceId = options.speakerDeviceId !== undefined ? options.speakerDeviceId : pref("preferred_speaker_device");
    this.generation += 1;
    this.patch({ busy: true, captureMode, micMuted, speakerMuted });
    this.setControl("recording");
    this.auto.wasAutoStarted = origin === "auto-meeting";
    try {
      this.setStatus("recording");
      await this.deps.emit("recording-start-intent", { captureMode, origin }).catch((error) =>
        console.error("[RecordingStatus] Failed to announce the recording start:", error),
      );
      const args = startRecordingArgs(options, { origin, captureMode, micMuted, speakerMuted, micDeviceId, speakerDeviceId });
      const id = await this.deps.invoke("start_recording", args);
      if (typeof id === "string" && id.length > 0) {
        this.patch({ recordingId: id });
        writePendingStart(pendingStartOf(id, captureMode, options, this.now()));
      }
      if (options.awaitStableState === false) return true;
      await this.waitForStatus("recording", START_STABLE_MS);
      const status = statusOfReply(await this.deps.invoke("get_recording_status"));
      if (status?.status !== "recording" && status?.status !== "paused") throw new Error("Backend did not enter recording state");
      if (status.elapsed !== null) this.patch({ elapsedSeconds: status.elapsed, elapsedReadAt: this.now() });
      if (this.deps.openRecordingPage && this.snapshot.recordingId) {
        void this.deps
          .openRecordingPage({ focus: true, skip: options.skipAutoOpenRecordingPage ?? false, recordingId: this.snapshot.recordingId })
          .catch(() => {});
      }
      if (origin !== "auto-meeting") this.auto.budget.reset();
      return true;
    } catch (error) {
      this.auto.wasAutoStarted = false;
      if (origin !== "auto-meeting") this.deps.reportStartFailure?.(startFailureNotice(errorText(error), captureMode));
      this.setStatus("idle");
      this.patch({ captureMode: "unknown", recordingId: null });
      this.setControl("idle");
      throw error;
    } finally {
      this.startLock = false;
      this.patch({ busy: false });
    }
  }

  // ---- pause and resume ----

  private async coordinatorRestore(action: "pause" | "resume", id: string): Promise<CoordinatorAnswer | null> {
    try {
      return await withTimeout(this.deps.coordinator[action](id), COORDINATOR_RESTORE_MS, "Timed out restoring the cloud recording state.");
    } catch {
      return null;
    }
  }

  pause(): Promise<void> {
    return this.transition("pause");
  }

  resume(): Promise<void> {
    return this.transition("resume");
  }

  /**
   * Pauses or resumes: the cloud capture first, then the local one. When
   * either refuses, the cloud is put back as it was and the control state
   * says whether that worked; a step another action overtook gives up.
   */
  private async transition(direction: "pause" | "resume"): Promise<void> {
    const t = TRANSITIONS[direction];
    if (this.snapshot.busy || this.snapshot.status !== t.from) return;
    const g = ++this.generation;
    this.patch({ busy: true });
    const live = () => this.generation === g;
    let cloudBegun = false;
    let id: string | null = null;
    try {
      const active = await this.resolveActiveRecording();
      if (!live()) return;
      id = active.id;
      if (!id) {
        const message = `Quillory could not identify the active recording to ${direction} safely.`;
        this.setControl(t.from, message);
        throw new Error(message);
      }
      if (direction === "pause") this.refusePause(active.mode);
      this.setControl(t.during);
      cloudBegun = true;
      const answer = await this.deps.coordinator[direction](id);
      if (!live()) return;
      if (answer.controllable && answer.state !== t.to) {
        const m = answer.message ?? t.unconfirmed;
        const back = await this.coordinatorRestore(t.undo, id);
        if (!live()) return;
        if (back?.controllable && back.state === t.from) this.setControl(t.from, `${m} ${t.kept}`);
        else this.setControl("uncertain", `${m} The final cloud state is uncertain.`);
        cloudBegun = false;
        throw new Error(m);
      }
      try {
        await this.deps.invoke(t.command, { expectedRecordingId: id });
      } catch (error) {
        const back = await this.coordinatorRestore(t.undo, id);
        if (live()) {
          if (back?.state === t.from) this.setControl(t.from, `${t.localFailed} ${t.kept}`);
          else this.setControl("uncertain", t.notRestored);
        }
        cloudBegun = false;
        throw error;
      }
      if (!live()) return;
      this.setStatus(t.to);
      if (direction === "resume") this.setControl("recording");
      else if (answer.scope === "shared-desktop") this.setControl("partial", SHARED_PAUSED);
      else if (answer.scope === "hosted-bot" && answer.state !== "paused") {
        this.setControl("partial", answer.message ?? "Paused on this device. The bot keeps recording.");
      } else this.setControl("paused");
    } catch (error) {
      if (live() && this.snapshot.controlState === t.during && cloudBegun && id) {
        const back = await this.coordinatorRestore(t.undo, id);
        if (back?.state === t.from) this.setControl(t.from, `${errorText(error)} ${t.kept}`);
        else this.setControl("uncertain", `${errorText(error)} The final cloud state is uncertain.`);
      }
      throw error;
    } finally {
      if (this.generation === g) this.patch({ busy: false });
    }
  }

  /** A screen recording cannot pause (its video would go on), nor one whose capture is not known. */
  private refusePause(mode: CaptureMode): void {
    if (mode === "screen") {
      this.setControl("recording", SCREEN_PAUSE_UNAVAILABLE);
      throw new Error(SCREEN_PAUSE_UNAVAILABLE);
    }
    if (mode === "unknown") {
      const message = "Quillory could not confirm what this recording captures, so pause is unavailable for now.";
      this.setControl("recording", message);
      throw new Error(message);
    }
  }

  // ---- stop ----

  /** Never fails towards the caller. */
  async stop(origin = "manual", expectedRecordingId?: string | null): Promise<void> {
    if (this.snapshot.controlState === "stopping") return;
    const g = ++this.generation;
    const live = () => this.generation === g && this.snapshot.controlState === "stopping";
    if (expectedRecordingId) this.patch({ recordingId: expectedRecordingId });
    this.patch({ busy: true });
    this.setControl("stopping", "Stopping recording…");
    if (!this.snapshot.recordingId) {
      const id = await this.coreRecordingId();
      if (this.generation !== g) return;
      if (id) {
        this.patch({ recordingId: id });
        this.setControl("stopping", "Stopping recording…");
      }
    }
    if (origin === "manual") this.auto.stoppedByUser();
    let screenToSelect: string | null = null;
    if (origin === "manual" && this.deps.windowLabel === "main" && this.snapshot.recordingId) {
      try {
        const row = await this.recordingRow(this.snapshot.recordingId);
        if (row?.capture_mode === "screen") screenToSelect = this.snapshot.recordingId;
      } catch {
        // not a screen recording we can tell
      }
    }
    const expected = expectedRecordingId || this.snapshot.recordingId || undefined;
    let succeeded = true;
    try {
      await this.deps.invoke("stop_recording", expected ? { origin, expectedRecordingId: expected } : { origin });
    } catch (error) {
      succeeded = false;
      console.error("[RecordingStatus] Stop failed:", error);
    }
    if (screenToSelect) void this.selectScreenRecording(screenToSelect);
    this.auto.wasAutoStarted = false;
    this.auto.lastAutoStartUrl = null;
    if (!live()) return;
    let status: { status: RecordingStatus } | null = null;
    try {
      status = statusOfReply(await this.deps.invoke("get_recording_status"));
    } catch {
      status = null;
    }
    if (!live()) return;
    if (!status) {
      if (!succeeded) this.setControl("stopping", STOP_UNCONFIRMED);
      return;
    }
    if (status.status === "idle") {
      const id = this.snapshot.recordingId;
      this.idleTransition(id);
      this.deps.emit("recording-stopped", id).catch(() => {});
      return;
    }
    const id = await this.coreRecordingId();
    if (this.generation !== g) return;
    this.patch({ recordingId: id, busy: false });
    this.setStatus(status.status);
    this.setControl(status.status, id ? STOP_INCOMPLETE : STOP_INCOMPLETE_NO_ID);
  }

  private async selectScreenRecording(id: string): Promise<void> {
    await this.deps.invoke("open_dashboard_window").catch(() => {});
    const payload = { id, preferredTab: "screen", forceNotLive: true };
    await this.deps.emit("select-recording", payload).catch(() => {});
    setTimeout(() => void this.deps.emit("select-recording", payload).catch(() => {}), 180);
  }

  // ---- mute ----

  async setMicMuted(muted: boolean): Promise<void> {
    const before = this.snapshot.micMuted;
    this.patch({ micMuted: muted });
    try {
      await this.deps.invoke("set_mic_muted", { muted });
    } catch (error) {
      this.patch({ micMuted: before });
      throw error;
    }
  }

  async setSpeakerMuted(muted: boolean): Promise<void> {
    const before = this.snapshot.speakerMuted;
    this.patch({ speakerMuted: muted });
    try {
      await this.deps.invoke("set_speaker_muted", { muted });
    } catch (error) {
      this.patch({ speakerMuted: before });
      throw error;
    }
  }

  // ---- automatic start and stop (main window) ----

  onAutoStart(payload: unknown): Promise<void> {
    return this.autoMeeting.onAutoStart(payload);
  }

  onAutoStop(payload: unknown): Promise<void> {
    return this.autoMeeting.onAutoStop(payload);
  }

  startMeetingDetection(): Promise<void> {
    return this.autoMeeting.startMeetingDetection();
  }
}
