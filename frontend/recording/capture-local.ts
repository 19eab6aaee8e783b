// Taking a recording local: the user's choice that this desktop records the
// meeting on its own (audio, or the SDK's video with "desktop"), kept by the
// core across a reload and read back once per recording, and the release of
// the shared capture it asks of the cloud.

import type { Invoke } from "../shell/bridge";
import { text, type EngineDeps, type Json, type MeetingWindow } from "./capture-records";
import type { StreamPlan } from "./capture-hosted";
import type { CaptureStatus } from "./capture-status";
import type { SettingsView } from "./capture-settings";

// What taking a recording local reads of the coordinator, and the steps it asks of it.
export interface LocalHost {
  readonly attached: string | null;
  readonly claimed: string | null;
  readonly deps: EngineDeps;
  readonly settings: SettingsView;
  readonly invoke: Invoke;
  readonly hosted: { activeStream(): { plan: StreamPlan; recordingId: string } | null; useDeviceLines(recordingId: string): Promise<void> };
  readonly lease: { takeOverlapWindow(): string | null };
  readonly sdk: {
    readonly pauseRequested: boolean;
    readonly recordingWindowId: string | null;
    currentWindow(): MeetingWindow | null;
    useLocalVideo(recordingId: string, fresh: boolean): void;
    stopRecordingOf(windowId: string, options?: { keepStatus?: boolean }): Promise<void>;
  };
  log(message: string, error?: unknown): void;
  status(): CaptureStatus;
  setStatus(next: CaptureStatus, options?: { force?: boolean }): void;
  clearSticky(): void;
  supersede(): void;
  supersedeControl(): void;
  currentRecordingId(): Promise<string | null>;
  waitForStart(): Promise<void>;
  /** Attaches recording R again and starts its local video. */
  attachForLocalVideo(R: string): Promise<void>;
}

export const VIDEO_UNAVAILABLE_LOCAL = "Video capture is unavailable. Your local audio recording continues.";
export const RESUME_FIRST = "Resume the current recording before recording video locally.";
export const NOT_RELEASED = "The shared recording could not be released. Your local recording continues.";

export class LocalOverride {
  private forced: string | null = null;
  private readonly overridesRead = new Set<string>();
  private overrideBusy = false;

  constructor(private readonly e: LocalHost) {}

  /** The recording the user took local, or null. */
  get forcedLocal(): string | null {
    return this.forced;
  }

  events(): [string, (payload: unknown) => void][] {
    return [["quillory-force-local-capture", (p) => void this.forceLocalRequest(p)]];
  }

  async restoreOverride(R: string): Promise<void> {
    const e = this.e;
    if (this.overridesRead.has(R)) return;
    this.overridesRead.add(R);
    try {
      const answer = await e.invoke("is_quillory_local_capture_forced", { localRecordingId: R });
      if (answer?.forced !== true) return;
      this.forced = R;
      e.clearSticky();
      if (answer.desktop === true) e.sdk.useLocalVideo(R, false);
      else e.setStatus({ kind: "local-only", reason: "forced-local", uploadReleased: answer.uploadReleased === true, localRecordingId: R });
    } catch (error) {
      this.overridesRead.delete(R);
      e.log("Failed to restore the local-capture override", error);
    }
  }

  private async forceLocalRequest(payload: unknown): Promise<void> {
    const p = (payload ?? {}) as Json;
    const id = text(p.localRecordingId);
    const desktop = p.desktop === true;
    if (this.overrideBusy || (desktop && !id)) return;
    this.overrideBusy = true;
    try {
      await this.forceLocal(id, desktop);
    } catch (error) {
      await this.e.deps.emit("dazize-desktop-fallback-error", { localRecordingId: id, message: error instanceof Error ? error.message : String(error) });
    } finally {
      this.overrideBusy = false;
    }
  }

  async forceLocal(requested: string | null, desktop: boolean): Promise<string | null> {
    const e = this.e;
    const s = e.status();
    let active = e.hosted.activeStream()?.recordingId ?? e.attached ?? e.claimed ?? (s.kind === "local-only" && s.reason === "missing-meeting-link" ? (s.localRecordingId ?? null) : null);
    if (!active) active = requested && (await e.currentRecordingId()) === requested ? requested : null;
    if (!active) return null;
    if (requested && requested !== active) {
      e.log("Ignoring a local-capture request for a recording that is no longer active");
      return null;
    }
    if (desktop) {
      const w = e.sdk.currentWindow();
      if (!e.settings.sdkEnabled || !e.settings.sdkAvailable || !e.settings.supportsVideo || !w || w.pendingCloseAt !== null) throw new Error(VIDEO_UNAVAILABLE_LOCAL);
      const control = s.kind === "shared-capture" ? s.recordingControlState : null;
      const can = (s.kind === "shared-capture" || s.kind === "local-only") && s.canRecordVideoLocally === true;
      if (!can || e.sdk.pauseRequested || (control !== null && control !== "recording")) throw new Error(RESUME_FIRST);
      if ((await e.currentRecordingId()) !== active) return null;
    }
    this.forced = active;
    e.supersede();
    e.supersedeControl();
    const overlapWindow = e.lease.takeOverlapWindow();
    const sdkWindow = e.sdk.recordingWindowId ?? overlapWindow;
    let released = false;
    try {
      released = (await e.invoke("force_local_capture", desktop ? { localRecordingId: active, desktop: true } : { localRecordingId: active })) === true;
    } catch (error) {
      e.log("Failed to release the shared capture link", error);
    }
    const still = e.attached === active || e.claimed === active || (await e.currentRecordingId()) === active;
    if (!still) {
      e.log("The recording ended while its shared capture was being released; leaving the new session untouched");
      return null;
    }
    if (sdkWindow) await e.sdk.stopRecordingOf(sdkWindow, { keepStatus: true }).catch((error) => e.log("Failed to stop cloud capture for the local override", error));
    await e.hosted.useDeviceLines(active);
    e.clearSticky();
    e.setStatus({ kind: "local-only", reason: "forced-local", uploadReleased: released, localRecordingId: active }, { force: true });
    if (desktop) {
      if (!released) throw new Error(NOT_RELEASED);
      e.sdk.useLocalVideo(active, true);
      await e.waitForStart();
      if ((await e.currentRecordingId()) === active) await e.attachForLocalVideo(active);
    }
    return active;
  }
}
