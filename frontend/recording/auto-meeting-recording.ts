// The main window's recording started by itself for a detected meeting: the
// core's "auto-start-recording" starts one unless the policy declines or a
// recording is under way or starting, and "auto-stop-recording" stops the
// one it started (or one the core marks as started for a meeting) when the
// meeting ends.

import type { AppEventName, Invoke } from "../shell/bridge";
import type { RecordingRow } from "../shell/hand-built-replies";
import { normalizeMeetingUrl } from "./auto-capture-budget";
import type { AutoCapturePolicy } from "./auto-capture-policy";
import type { RecordingSnapshot, StartOptions } from "./recording-snapshot";
import { AUTO_RECORDING_PAUSED_TOAST, AUTO_RECORDING_STARTED_TOAST } from "./recording-texts";

/** What it reads and asks of the window's recording controller. */
export interface AutoRecordingHost {
  invoke: Invoke;
  emit: (event: AppEventName, payload?: unknown) => Promise<void>;
  /** A line in the core's log. */
  logEvent(message: string): void;
  /** The meeting window's address the capture coordinator knows, if any. */
  meetingWindowUrl(): string | null;
  snapshot(): RecordingSnapshot;
  /** Whether a start is under way. */
  starting(): boolean;
  coreRecordingId(): Promise<string | null>;
  recordingRow(id: string): Promise<RecordingRow | null>;
  start(options: StartOptions): Promise<boolean>;
  stop(origin: string, expectedRecordingId: string | null): Promise<void>;
}

function text(value: unknown): string | null {
  return typeof value === "string" && value.length > 0 ? value : null;
}

export class AutoMeetingRecording {
  constructor(
    private readonly host: AutoRecordingHost,
    private readonly auto: AutoCapturePolicy,
  ) {}

  private logAuto(message: string): void {
    console.info(`auto-start: ${message}`);
    this.host.logEvent(`auto-start: ${message}`);
  }

  async onAutoStart(payload: unknown): Promise<void> {
    const p = (payload ?? {}) as { meeting_url?: unknown; meetingUrl?: unknown };
    const rawUrl = text(p.meeting_url) ?? text(p.meetingUrl) ?? this.host.meetingWindowUrl();
    const url = normalizeMeetingUrl(rawUrl);
    const declined = this.auto.declines(url);
    if (declined) {
      this.logAuto(`declined: ${declined}`);
      return;
    }
    const backendId = await this.host.coreRecordingId();
    const s = this.host.snapshot();
    this.logAuto(`received: status=${s.status}, busy=${s.busy}, starting=${this.host.starting()}, backendRecordingId=${backendId}`);
    if (s.status !== "idle" || s.busy || this.host.starting() || backendId) {
      this.logAuto("declined: app already has an active or pending recording");
      return;
    }
    this.auto.lastAutoStartUrl = url;
    try {
      await this.host.start({ origin: "auto-meeting" });
      this.auto.budget.reset();
      // A takeover said so itself, with its own words.
      if ((payload as { origin?: unknown } | null)?.origin !== "capture-standby-takeover") this.sayAutoStarted();
    } catch {
      if (this.auto.budget.recordFailure(url)) {
        this.host.emit("recorder-toast", { ...AUTO_RECORDING_PAUSED_TOAST }).catch(() => {});
      }
    }
  }

  /** The bar comes up and the page says why a recording began by itself. */
  private sayAutoStarted(): void {
    this.host.invoke("show_main_window", { focus: false }).catch(() => {});
    this.host.emit("recorder-toast", { ...AUTO_RECORDING_STARTED_TOAST }).catch(() => {});
  }

  async onAutoStop(payload: unknown): Promise<void> {
    const p = (payload ?? {}) as { recording_id?: unknown; recordingId?: unknown };
    const expected = text(p.recording_id) ?? text(p.recordingId);
    const active = await this.host.coreRecordingId();
    let rowAuto = false;
    if (active) {
      try {
        const row = await this.host.recordingRow(active);
        rowAuto = row?.recording_origin === "auto-meeting";
      } catch {
        rowAuto = false;
      }
    }
    const idsMatch = !active || !expected || active === expected;
    const status = this.host.snapshot().status;
    if ((status === "recording" || status === "paused") && idsMatch && (this.auto.wasAutoStarted || rowAuto)) {
      await this.host.stop("auto-meeting", active ?? expected);
    }
  }

  async startMeetingDetection(): Promise<void> {
    let enabled = true;
    try {
      enabled = (await this.host.invoke("get_meeting_detection_enabled")) !== false;
    } catch {
      enabled = true;
    }
    if (enabled) await this.host.invoke("start_meeting_detection").catch(() => {});
  }
}
