// The outside SDK's recording of the meeting window, as the coordinator
// drives it: the bridge's start-up and recovery, the SDK's events turned
// into the capture status, the start, pause, resume and stop of the SDK
// recording, the control state kept across a reload, and local video.

import type { DazizeDesktopBridgeStatus } from "../shell/generated/commands";
import type { Claim, EngineDeps, Json, Meeting, MeetingWindow } from "./capture-records";
import { meetingPlatform, type CaptureControlOutcome, type CaptureStatus, type RecordingControlState } from "./capture-status";
import { videoPermissionWords, videoUnconfirmedWords } from "./video-capture-words";
import type { Invoke } from "../shell/bridge";
import type { SettingsView } from "./capture-settings";

// What the SDK recording reads of the coordinator (the arrangement it
// records for and its settings), and the steps it asks of it when the SDK
// starts, stops, fails or restarts: the arrangement stays the coordinator's
// to change.
export interface SdkHost {
  readonly attached: string | null;
  readonly settings: SettingsView;
  readonly claim: Claim | null;
  readonly claimed: string | null;
  readonly controlEpoch: number;
  readonly deps: EngineDeps;
  readonly invoke: Invoke;
  readonly lostCapture: string | null;
  readonly realtimeEnabled: boolean;
  readonly hosted: { stop(): void };
  readonly identity: {
    remember(recordingId: string, meeting: Meeting): void;
    startLate(windowId: string): void;
    windowDetected(windowId: string, identified: boolean): void;
  };
  readonly lease: { clearOverlap(windowId?: string): void };
  readonly realtime: { line(payload: Record<string, unknown>): Record<string, unknown> | null };
  readonly stopped: { forget(windowId: string): void; has(windowId: string): boolean; note(windowId: string): void };
  now(): number;
  log(message: string, error?: unknown): void;
  status(): CaptureStatus;
  setStatus(next: CaptureStatus, options?: { force?: boolean }): void;
  clearSticky(): void;
  currentRecordingId(): Promise<string | null>;
  stillCurrent(recordingId: string, epoch: number): Promise<boolean>;
  tick(): Promise<void>;
  teardown(reason: string, recordingId?: string | null, workspaceId?: string | null): Promise<void>;
  dropout(reason: "recorder_dropped" | "shared_capture_ended" | "meeting_closed"): Promise<void>;
  pushRelay(event: Json): void;
  supersede(): void;
  supersedeControl(): void;
  /** A Slack huddle's window came or went. */
  slackHuddleSeen(on: boolean): void;
  /** This desktop's SDK records recording R (local video). */
  recordFor(R: string): void;
  /** The SDK's recording of the meeting began: a capture lost for R is back. */
  captureRegained(R: string): void;
  /** The SDK recording of the attached recording ended; returns that recording, now counted lost. */
  windowRecordingEnded(): string | null;
  /** The capture of recording R was lost (the SDK restarted under it). */
  captureLost(R: string): void;
  /** This window no longer works for recording R, nor holds its window lease. */
  letGo(R: string | null): void;
}

export const WINDOW_CLOSE_GRACE_MS = 15_000;
export const VIDEO_WARNING_MS = 15_000;
export const VIDEO_UNAVAILABLE = "Quillory video unavailable — recording locally";
export const CONNECTION_LOST = "Lost connection to Quillory — recording locally";
export const LOCAL_VIDEO_GONE = "Local video is no longer active. Your local recording continues.";
export const LOCAL_VIDEO_UNRECOVERABLE = "Local video state could not be recovered safely. Your local recording continues.";
export const LOCAL_VIDEO_UNVERIFIED = "Local video state could not be verified. Your local recording continues.";
export const LOCAL_VIDEO_NO_WINDOW = "Local video needs an available meeting window. Your local recording continues.";
export const LOCAL_VIDEO_FAILED = "Local video could not connect. Your local recording continues.";
export const SUPERSEDED = "The recording control request was superseded.";

const windowIdOf = (payload: unknown): string | null => {
  const id = ((payload ?? {}) as { window?: { id?: unknown } }).window?.id;
  return typeof id === "string" && id ? id : typeof id === "number" ? String(id) : null;
};
const trimmed = (v: unknown): string | null => (typeof v === "string" && v.trim() ? v.trim() : null);

export class CaptureSdk {
  private seenWindow: MeetingWindow | null = null;
  private recordingWindow: string | null = null;
  private screenMissing = false;
  private accessibilityMissing = false;
  private pauseAsked = false;
  private sdkPaused: boolean | null = null;
  private lastSaved: "recording" | "paused" | "unknown" | null = null;
  private localRecording: string | null = null;
  private freshStart: string | null = null;
  private apiUrl: string | null = null;
  private initPending: Promise<void> | null = null;
  private checkPending = false;
  private startedReport: { recordingId: string } | null = null;
  private mediaReport: { windowId: string; capturing: boolean } | null = null;
  private pendingPause = new Map<string, Promise<unknown>>();
  private warningTimer: ReturnType<typeof setTimeout> | null = null;
  private warningShown = false;

  constructor(private readonly e: SdkHost) {}

  /** The SDK's meeting window, as it last said. */
  get meetingWindow(): MeetingWindow | null {
    return this.seenWindow;
  }

  /** The window whose SDK recording this desktop runs, or null. */
  get recordingWindowId(): string | null {
    return this.recordingWindow;
  }

  /** Whether the user asked the recording to pause. */
  get pauseRequested(): boolean {
    return this.pauseAsked;
  }

  /** The recording whose video this desktop records on its own, or null. */
  get localVideo(): string | null {
    return this.localRecording;
  }

  requestPause(paused: boolean): void {
    this.pauseAsked = paused;
  }

  /** The cloud address the SDK bridge starts with. */
  useApiUrl(url: string | null): void {
    this.apiUrl = url;
  }

  /** Recording R's video is recorded here; `fresh` starts it anew rather than finding the one a reload left running. */
  useLocalVideo(recordingId: string, fresh: boolean): void {
    this.localRecording = recordingId;
    if (fresh) this.freshStart = recordingId;
  }

  missingPermissions(): ("screen-capture" | "accessibility")[] {
    const list: ("screen-capture" | "accessibility")[] = [];
    if (this.screenMissing) list.push("screen-capture");
    if (this.accessibilityMissing) list.push("accessibility");
    return list;
  }

  /** The meeting window, forgotten once it has been closed for a while. */
  currentWindow(): MeetingWindow | null {
    const w = this.seenWindow;
    if (w && w.pendingCloseAt !== null && this.e.now() - w.pendingCloseAt > WINDOW_CLOSE_GRACE_MS) {
      this.seenWindow = null;
      if (!this.e.stopped.has(w.id)) void this.e.dropout("meeting_closed");
      return null;
    }
    return w;
  }

  forgetWindow(): void {
    this.seenWindow = null;
    this.recordingWindow = null;
    this.mediaReport = null;
  }

  // ---- the bridge ----

  initialise(): Promise<void> {
    if (this.initPending) return this.initPending;
    const options: Json = { acquirePermissionsOnStartup: ["accessibility", "screen-capture", "microphone", "system-audio"] };
    if (this.apiUrl) options.apiUrl = this.apiUrl;
    const pending = this.e
      .invoke("init_dazize_desktop_bridge", { options })
      .then(() => undefined)
      .catch((error) => this.e.log("Failed to initialize Dazize Desktop SDK bridge", error))
      .finally(() => (this.initPending = null));
    this.initPending = pending;
    return pending;
  }

  async checkRunning(): Promise<void> {
    try {
      const status = await this.e.invoke("get_dazize_desktop_bridge_status");
      if (status?.running === false) this.e.log("Dazize SDK agent is not running after init");
    } catch {
      // Recovery checks again.
    }
  }

  async recoveryCheck(): Promise<void> {
    const e = this.e;
    if (this.checkPending || this.initPending || !e.settings.available || !e.settings.sdkEnabled || !e.settings.sdkAvailable) return;
    this.checkPending = true;
    try {
      const status = await e.invoke("get_dazize_desktop_bridge_status");
      if (status?.running === false && status.reinitializing !== true) {
        await this.reinitializing();
        await this.initialise().catch((error) => e.log("Failed to recover Dazize Desktop SDK bridge", error));
      }
    } catch {
      // The next check tries again.
    } finally {
      this.checkPending = false;
    }
  }

  events(): [string, (payload: unknown) => void][] {
    return [
      ["dazize-desktop-sdk-permission-status", (p) => this.permission(p)],
      ["dazize-desktop-sdk-meeting-detected", (p) => this.meetingDetected(p)],
      ["dazize-desktop-sdk-meeting-updated", (p) => this.meetingUpdated(p)],
      ["dazize-desktop-sdk-meeting-closed", (p) => this.meetingClosed(p)],
      ["dazize-desktop-sdk-recording-started", (p) => void this.recordingStarted(p)],
      ["dazize-desktop-sdk-media-capture-status", (p) => this.mediaCapture(p)],
      ["dazize-desktop-sdk-recording-ended", (p) => this.recordingEnded(p)],
      ["dazize-desktop-sdk-error", (p) => void this.failure(errorText(p))],
      ["dazize-desktop-sdk-network-status", (p) => ((p as Json | null)?.status === "disconnected" ? void this.failure(CONNECTION_LOST) : undefined)],
      ["dazize-desktop-sdk-reinitializing", () => void this.reinitializing()],
      ["dazize-desktop-sdk-reinitialized", () => this.reinitialized()],
      ["dazize-desktop-sdk-realtime-event", (p) => this.realtimeEvent(p)],
    ];
  }

  private permission(payload: unknown): void {
    const p = (payload ?? {}) as Json;
    if (typeof p.granted !== "boolean" || (p.permission !== "screen-capture" && p.permission !== "accessibility")) return;
    const missing = !p.granted;
    if (p.permission === "screen-capture") {
      if (this.screenMissing === missing) return;
      this.screenMissing = missing;
    } else {
      if (this.accessibilityMissing === missing) return;
      this.accessibilityMissing = missing;
    }
    const s = this.e.status();
    if (s.kind === "undetected") this.e.setStatus({ ...s, missingPermissions: this.missingPermissions() });
    else if (s.kind === "recording" && s.mode === "video" && this.screenMissing) this.setRecording({ videoCapturing: false, videoWarning: "permission" });
  }

  private meetingDetected(payload: unknown): void {
    const win = ((payload ?? {}) as { window?: Json }).window ?? {};
    const id = windowIdOf(payload);
    if (!id) return;
    this.e.stopped.forget(id);
    const platform = trimmed(win.platform);
    const slack = /slack/i.test(platform ?? "");
    if (slack) this.e.slackHuddleSeen(true);
    const prev = this.seenWindow;
    const url = trimmed(win.url);
    const sameUrl = prev !== null && prev.url === url;
    this.seenWindow = {
      id,
      title: trimmed(win.title) ?? (sameUrl ? prev.title : null),
      url,
      platform: platform ?? (sameUrl ? prev.platform : null),
      pendingCloseAt: null,
    };
    this.e.identity.windowDetected(id, url !== null || slack);
    void this.e.tick();
  }

  private meetingUpdated(payload: unknown): void {
    const w = this.seenWindow;
    const id = windowIdOf(payload);
    if (!w || id !== w.id) return;
    const win = ((payload ?? {}) as { window?: Json }).window ?? {};
    const url = trimmed(win.url);
    const platform = trimmed(win.platform);
    const changed = (url !== null && url !== w.url) || (platform !== null && platform !== w.platform);
    this.seenWindow = { ...w, title: trimmed(win.title) ?? w.title, url: url ?? w.url, platform: platform ?? w.platform };
    if (changed) this.e.identity.startLate(id);
  }

  private meetingClosed(payload: unknown): void {
    const w = this.seenWindow;
    if (!w || windowIdOf(payload) !== w.id) return;
    if (/slack/i.test(w.platform ?? "")) this.e.slackHuddleSeen(false);
    this.seenWindow = { ...w, pendingCloseAt: this.e.now() };
  }

  private async recordingStarted(payload: unknown): Promise<void> {
    const e = this.e;
    const id = windowIdOf(payload);
    const R = e.claimed;
    if (!R || (!e.claim && this.localRecording !== R) || id === null || id !== this.recordingWindow) return;
    this.mediaReport = null;
    e.captureRegained(R);
    if (e.claim) {
      this.startedReport = { recordingId: R };
      e.invoke("report_capture_recording_event", { request: { ...e.claim, localRecordingId: R, event: "started" } }).catch(() => {});
    }
    const control: RecordingControlState = this.pauseAsked ? "pausing" : this.sdkPaused === true ? "resuming" : this.sdkPaused === false ? "recording" : "uncertain";
    e.setStatus({
      kind: "recording",
      mode: this.localRecording === R ? "video" : e.settings.mode,
      videoCapturing: false,
      videoWarning: this.screenMissing ? "permission" : null,
      recordingControlState: control,
      recordingPausedAt: null,
    });
    this.armVideoWarning();
    if (this.pauseAsked) {
      const epoch = e.controlEpoch;
      try {
        await this.pendingPauseOf(id);
        if (epoch !== e.controlEpoch || this.recordingWindow !== id) return;
        this.sdkPaused = true;
        this.save(R, id, "paused", "paused");
        this.setRecording({ recordingControlState: "paused", recordingPausedAt: e.now() });
      } catch (error) {
        e.log("Failed to honor pause requested during start", error);
        this.sdkPaused = null;
        this.save(R, id, "unknown", "paused");
        this.setRecording({ recordingControlState: "uncertain" });
      }
    }
  }

  private mediaCapture(payload: unknown): void {
    const p = (payload ?? {}) as Json;
    const id = windowIdOf(payload);
    if (p.type !== "video" || !id || id !== this.recordingWindow) return;
    const capturing = p.capturing === true;
    this.mediaReport = { windowId: id, capturing };
    const s = this.e.status();
    if (s.kind !== "recording") return;
    this.setRecording({
      videoCapturing: capturing && !this.screenMissing,
      videoWarning: this.screenMissing ? "permission" : capturing ? null : s.videoWarning,
    });
  }

  private recordingEnded(payload: unknown): void {
    const e = this.e;
    const id = windowIdOf(payload);
    if (!id || id !== this.recordingWindow) return;
    this.mediaReport = null;
    e.lease.clearOverlap(id);
    const started = this.startedReport;
    if (started && e.claim) e.invoke("report_capture_recording_event", { request: { ...e.claim, localRecordingId: started.recordingId, event: "stopped" } }).catch(() => {});
    this.startedReport = null;
    this.recordingWindow = null;
    const attached = e.windowRecordingEnded();
    if (attached && this.localRecording === attached) {
      e.deps.storage.removeControlState();
      this.localRecording = null;
    }
    const s = e.status();
    if (s.kind === "failed" || (s.kind === "local-only" && s.reason === "forced-local")) return;
    e.setStatus(attached ? { kind: "starting", mode: e.settings.mode } : { kind: "uploading" });
  }

  async failure(message: string): Promise<void> {
    const e = this.e;
    if (this.localRecording) e.deps.storage.removeControlState();
    e.supersede();
    await e.dropout("recorder_dropped");
    const s = e.status();
    if (s.kind === "recording" || s.kind === "starting") e.setStatus({ kind: "failed", reason: message });
  }

  private async reinitializing(): Promise<void> {
    const e = this.e;
    e.supersede();
    const R = e.attached ?? e.claimed;
    const w = this.seenWindow;
    if (R && w?.url && w.pendingCloseAt === null && meetingPlatform(w.url, w.platform)) e.identity.remember(R, { url: w.url, platform: w.platform, title: w.title });
    const heldWindow = this.recordingWindow !== null || e.claim !== null;
    const local = R !== null && this.localRecording === R;
    this.forgetWindow();
    e.lease.clearOverlap();
    if (local) {
      e.deps.storage.removeControlState();
      this.freshStart = R;
    }
    if (e.status().kind !== "shared-capture" && (heldWindow || local)) {
      if (heldWindow) {
        await e.teardown("error", R);
        if (R) e.captureLost(R);
      }
      e.letGo(R);
      e.setStatus({ kind: "starting", mode: local ? "video" : e.settings.mode });
    }
  }

  private reinitialized(): void {
    const e = this.e;
    void e.currentRecordingId().then((current) => {
      if (current && current === this.localRecording) this.freshStart = current;
      void e.tick();
    });
  }

  private realtimeEvent(payload: unknown): void {
    const e = this.e;
    if (!e.realtimeEnabled || this.sdkPaused === true || !e.attached || !payload || typeof payload !== "object") return;
    const window = windowIdOf(payload);
    if (window !== null && window !== this.recordingWindow) return;
    const line = e.realtime.line(payload as Json);
    if (!line) return;
    void e.deps.emit("transcript", { ...line, recording_id: e.attached });
    e.pushRelay({ utteranceKey: line.utterance_key, text: line.text, speakerName: line.speakerLabel, startSeconds: line.start, endSeconds: (line.start as number) + (line.duration as number), isFinal: line.is_final, ...(typeof line.revision === "number" && line.revision > 0 ? { revision: line.revision } : {}) });
  }

  // ---- the control state ----

  loadControlState(recordingId: string): void {
    const saved = this.e.deps.storage.readControlState();
    if (!saved || saved.recordingId !== recordingId) {
      if (this.lastSaved !== null && saved) {
        this.lastSaved = null;
        this.pauseAsked = false;
        this.sdkPaused = null;
      }
      return;
    }
    this.lastSaved = saved.state;
    this.pauseAsked = saved.desiredState === "paused";
    this.sdkPaused = saved.state === "paused" ? true : saved.state === "recording" ? false : null;
  }

  private save(recordingId: string, windowId: string, state: "recording" | "paused" | "unknown", desiredState: "recording" | "paused"): void {
    this.lastSaved = state;
    this.e.deps.storage.writeControlState({ recordingId, windowId, scope: this.localRecording === recordingId ? "forced-desktop" : "coordinated", state, desiredState });
  }

  resetPause(): void {
    this.pauseAsked = false;
    this.sdkPaused = null;
    this.lastSaved = null;
  }

  private setRecording(patch: Partial<Extract<ReturnType<SdkHost["status"]>, { kind: "recording" }>>): void {
    const s = this.e.status();
    if (s.kind !== "recording") return;
    this.e.setStatus({ ...s, ...patch });
    this.armVideoWarning();
  }

  /** The recording ended: its video warning goes with it, shown or pending. */
  endVideoWarning(): void {
    if (this.warningTimer) clearTimeout(this.warningTimer);
    this.warningTimer = null;
    if (!this.warningShown) return;
    this.warningShown = false;
    void this.e.deps.emit("recorder-toast", { level: "dismiss", id: "recorder-video-capture-warning", title: "" });
  }

  /** The warning toast of a video recording that does not capture. */
  private armVideoWarning(): void {
    const s = this.e.status();
    const watching = s.kind === "recording" && s.mode === "video" && s.recordingControlState !== "paused" && s.recordingControlState !== "pausing";
    if (watching && s.videoWarning) {
      if (this.warningTimer) clearTimeout(this.warningTimer);
      this.warningTimer = null;
      this.warningShown = true;
      const permission = s.videoWarning === "permission";
      void this.e.deps.emit("recorder-toast", {
        level: "warning",
        id: "recorder-video-capture-warning",
        persistent: true,
        title: permission ? "Video capture needs permission" : "Video capture is not confirmed",
        description: permission
          ? videoPermissionWords("toast")
          : videoUnconfirmedWords("toast"),
      });
      return;
    }
    if (this.warningShown && !(watching && s.videoWarning)) {
      this.warningShown = false;
      void this.e.deps.emit("recorder-toast", { level: "dismiss", id: "recorder-video-capture-warning", title: "" });
    }
    if (watching && !s.videoCapturing && !this.warningTimer) {
      this.warningTimer = setTimeout(() => {
        this.warningTimer = null;
        const now = this.e.status();
        if (now.kind === "recording" && now.mode === "video" && !now.videoCapturing && !now.videoWarning) this.setRecording({ videoWarning: this.screenMissing ? "permission" : "not-capturing" });
      }, VIDEO_WARNING_MS);
    } else if (!watching || (s.kind === "recording" && s.videoCapturing)) {
      if (this.warningTimer) clearTimeout(this.warningTimer);
      this.warningTimer = null;
    }
  }

  // ---- start, stop, pause, resume ----

  async startAsOwner(R: string, w: MeetingWindow, uploadToken: string | null): Promise<void> {
    this.recordingWindow = w.id;
    if (this.lastSaved === null) {
      this.lastSaved = "recording";
      this.sdkPaused = false;
    }
    await this.e.invoke("start_dazize_desktop_recording", { request: { windowId: w.id, uploadToken }, localRecordingId: R });
    if (this.lastSaved === "recording") this.save(R, w.id, "recording", "recording");
  }

  /** An SDK recording kept under the overlap cap becomes the owner's again. */
  ownerRecordingContinues(): void {
    this.e.setStatus({
      kind: "recording",
      mode: this.e.settings.mode,
      videoCapturing: this.mediaReport?.capturing === true,
      videoWarning: null,
      recordingControlState: this.sdkPaused ? "paused" : "recording",
      recordingPausedAt: null,
    });
  }

  /** Stops the SDK recording of a window this desktop let record under the overlap. */
  stopRecordingOf(windowId: string, options: { keepStatus?: boolean } = {}): Promise<void> {
    this.recordingWindow = windowId;
    return this.stopRecording(options);
  }

  /** Stops the SDK recording of the capture; the status goes back to "idle" where that fits. */
  async stopRecording(options: { keepStatus?: boolean } = {}): Promise<void> {
    const e = this.e;
    this.endVideoWarning();
    e.supersedeControl();
    this.resetPause();
    e.supersede();
    e.lease.clearOverlap();
    e.clearSticky();
    e.hosted.stop();
    const windowId = this.recordingWindow;
    this.recordingWindow = null;
    const s = e.status();
    const keep = s.kind === "local-only" || (s.kind === "failed" && e.lostCapture === null) || options.keepStatus;
    if (windowId) {
      e.stopped.note(windowId);
      await e.invoke("stop_dazize_desktop_recording", { request: { windowId } }).catch((error) => e.log("Failed to stop cloud capture", error));
      if (!keep && e.status().kind !== "uploading") e.setStatus({ kind: "idle", mode: e.settings.mode });
    } else if (!keep) e.setStatus({ kind: "idle", mode: e.settings.mode });
  }

  private pendingPauseOf(windowId: string): Promise<unknown> {
    const pending = this.pendingPause.get(windowId);
    if (pending) return pending;
    const call = this.e.invoke("pause_dazize_desktop_recording", { request: { windowId } }).finally(() => this.pendingPause.delete(windowId));
    this.pendingPause.set(windowId, call);
    return call;
  }

  async control(desired: "paused" | "recording", epoch: number, afterLostLease: boolean): Promise<CaptureControlOutcome> {
    const e = this.e;
    const windowId = this.recordingWindow!;
    const R = e.claimed ?? e.attached;
    const s = e.status();
    const scope = afterLostLease
      ? { scope: "shared-desktop" as const, controllable: false, message: "This device capture changed state, but another team capture may continue." }
      : { scope: "owned-desktop" as const, controllable: true, message: null };
    if (s.kind === "recording" && s.recordingControlState === desired && this.sdkPaused === (desired === "paused")) return { ...scope, state: desired };
    this.setRecording({ recordingControlState: desired === "paused" ? "pausing" : "resuming" });
    this.sdkPaused = null;
    if (R) this.save(R, windowId, "unknown", desired);
    try {
      if (desired === "paused") await this.pendingPauseOf(windowId);
      else await e.invoke("resume_dazize_desktop_recording", { request: { windowId } });
    } catch (error) {
      this.sdkPaused = null;
      if (R) this.save(R, windowId, "unknown", desired);
      this.setRecording({ recordingControlState: "uncertain" });
      throw error;
    }
    if (epoch !== e.controlEpoch) throw new Error(SUPERSEDED);
    this.sdkPaused = desired === "paused";
    if (R) this.save(R, windowId, desired, desired);
    this.setRecording({ recordingControlState: desired, recordingPausedAt: desired === "paused" ? e.now() : null });
    return { ...scope, state: desired };
  }

  // ---- local video ----

  async startLocalVideo(R: string, epoch: number): Promise<boolean> {
    const e = this.e;
    if (this.freshStart !== R) {
      const saved = e.deps.storage.readControlState();
      // A failed restore is said once: the recording stays taken local, and
      // later ticks do not try (and word) it again.
      const fail = (reason: string) => {
        this.localRecording = null;
        e.setStatus({ kind: "failed", reason });
        return false;
      };
      if (!saved || saved.recordingId !== R || saved.scope !== "forced-desktop") return fail(LOCAL_VIDEO_UNRECOVERABLE);
      let bridge: DazizeDesktopBridgeStatus | null;
      try {
        bridge = await e.invoke("get_dazize_desktop_bridge_status");
      } catch {
        bridge = null;
      }
      if (!bridge) return fail(LOCAL_VIDEO_UNVERIFIED);
      if (bridge.running !== true || bridge.activeRecordingWindowId !== saved.windowId) {
        e.deps.storage.removeControlState();
        return fail(LOCAL_VIDEO_GONE);
      }
      e.recordFor(R);
      this.recordingWindow = saved.windowId;
      this.loadControlState(R);
      const control: RecordingControlState =
        saved.desiredState === "paused" ? (saved.state === "paused" ? "paused" : "pausing") : saved.state === "recording" ? "recording" : saved.state === "paused" ? "resuming" : "uncertain";
      e.setStatus({ kind: "recording", mode: "video", videoCapturing: false, videoWarning: null, recordingControlState: control, recordingPausedAt: null });
      return true;
    }
    const w = this.currentWindow();
    if (!e.settings.sdkEnabled || !e.settings.sdkAvailable || !e.settings.supportsVideo || !w) {
      e.setStatus({ kind: "failed", reason: LOCAL_VIDEO_NO_WINDOW });
      return false;
    }
    e.recordFor(R);
    e.setStatus({ kind: "starting", mode: "video" });
    let started = false;
    try {
      const upload = await e.invoke("create_dazize_desktop_sdk_upload", { request: { localRecordingId: R, meetingUrl: w.url, meetingTitle: w.title, mode: "video" } });
      if (!upload || typeof upload.uploadToken !== "string" || (upload.recordingMode !== undefined && upload.recordingMode !== "video")) {
        throw new Error("Video capture is unavailable. Keeping local audio transcription.");
      }
      const now = this.currentWindow();
      if (!now || now.id !== w.id || now.pendingCloseAt !== null) return false;
      this.recordingWindow = w.id;
      this.sdkPaused = false;
      this.lastSaved = "recording";
      started = true;
      await e.invoke("start_dazize_desktop_recording", { request: { windowId: w.id, uploadToken: upload.uploadToken }, localRecordingId: R });
      if (await e.stillCurrent(R, epoch)) {
        this.freshStart = null;
        this.save(R, w.id, "recording", "recording");
        return true;
      }
      await this.stopRecording();
      return false;
    } catch (error) {
      e.log("Desktop fallback failed", error);
      this.localRecording = null;
      this.freshStart = null;
      e.invoke("clear_quillory_desktop_capture_request", { localRecordingId: R }).catch((err) => e.log("Could not clear the rejected desktop request", err));
      if (started) await this.stopRecording({ keepStatus: true });
      e.setStatus({ kind: "failed", reason: LOCAL_VIDEO_FAILED });
      return false;
    }
  }
}

function errorText(payload: unknown): string {
  const message = trimmed((payload as Json | null)?.message) ?? "";
  return !message || /dazize/i.test(message) ? VIDEO_UNAVAILABLE : message;
}
