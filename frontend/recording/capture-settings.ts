// What the core says of the shared capture on this desktop: whether the
// user is signed in to a workspace, the SDK's switch, mode and
// availability, the standby takeover switch, and whether meeting detection
// sees a meeting (a Slack huddle among them). Read afresh at each start-up
// and sign-in change; only this part changes it.

import type { Invoke } from "../shell/bridge";
import type { DazizeDesktopRecordingSettings, DazizeDesktopRecordingStatus } from "../shell/generated/commands";
import { text, type Json } from "./capture-records";
import type { CaptureMode } from "./capture-status";

/** The settings as the coordinator's parts read them. */
export interface SettingsView {
  /** Signed in with a workspace: the cloud may be asked who records. */
  readonly available: boolean;
  readonly workspaceId: string | null;
  readonly sdkEnabled: boolean;
  readonly sdkAvailable: boolean;
  readonly supportsVideo: boolean;
  readonly mode: CaptureMode;
  readonly standbyEnabled: boolean;
  readonly meetingDetectionActive: boolean;
  readonly slackHuddle: boolean;
}

/** What a start-up read: the settings apply only to "ready". */
export type StartUpRead =
  | { kind: "unreadable"; error: unknown }
  | { kind: "superseded" }
  | { kind: "signed-out" | "no-workspace"; apiUrl: string | null }
  | { kind: "ready"; workspaceId: string; apiUrl: string | null };

export class CaptureSettings implements SettingsView {
  private run = 0;
  private s: { -readonly [K in keyof SettingsView]: SettingsView[K] } = {
    available: false,
    workspaceId: null,
    sdkEnabled: false,
    sdkAvailable: false,
    supportsVideo: false,
    mode: "video",
    standbyEnabled: true,
    meetingDetectionActive: false,
    slackHuddle: false,
  };

  get available(): boolean {
    return this.s.available;
  }
  get workspaceId(): string | null {
    return this.s.workspaceId;
  }
  get sdkEnabled(): boolean {
    return this.s.sdkEnabled;
  }
  get sdkAvailable(): boolean {
    return this.s.sdkAvailable;
  }
  get supportsVideo(): boolean {
    return this.s.supportsVideo;
  }
  get mode(): CaptureMode {
    return this.s.mode;
  }
  get standbyEnabled(): boolean {
    return this.s.standbyEnabled;
  }
  get meetingDetectionActive(): boolean {
    return this.s.meetingDetectionActive;
  }
  get slackHuddle(): boolean {
    return this.s.slackHuddle;
  }

  /** Reads the SDK's settings and status; a start-up begun meanwhile supersedes this one. */
  async load(invoke: Invoke): Promise<StartUpRead> {
    const run = ++this.run;
    this.s.available = false;
    this.s.workspaceId = null;
    let settings: DazizeDesktopRecordingSettings;
    let status: DazizeDesktopRecordingStatus;
    try {
      [settings, status] = await Promise.all([invoke("get_dazize_desktop_recording_settings"), invoke("get_dazize_desktop_recording_status")]);
    } catch (error) {
      return { kind: "unreadable", error };
    }
    if (run !== this.run) return { kind: "superseded" };
    this.s.sdkEnabled = settings.enabled === true;
    this.s.mode = settings.mode === "audio_only" ? "audio_only" : "video";
    this.s.sdkAvailable = status.available === true;
    this.s.supportsVideo = status.supportsVideo === true;
    this.s.standbyEnabled = settings.standbyTakeoverEnabled !== false;
    const apiUrl = text(status.apiUrl);
    if (status.authenticated !== true) return { kind: "signed-out", apiUrl };
    const workspace = text(status.workspace);
    if (!workspace) return { kind: "no-workspace", apiUrl };
    this.s.available = true;
    this.s.workspaceId = workspace;
    return { kind: "ready", workspaceId: workspace, apiUrl };
  }

  async readMeetingDetection(invoke: Invoke): Promise<void> {
    try {
      this.s.meetingDetectionActive = (await invoke("get_meeting_detection_status")) === true;
    } catch {
      this.s.meetingDetectionActive = false;
    }
  }

  /** The sign-in or workspace changed: nothing is asked of the cloud until the next start-up. */
  unavailable(): void {
    this.s.available = false;
  }

  /** "dazize-desktop-recording-settings-changed" */
  settingsChanged(payload: unknown): void {
    this.s.standbyEnabled = (payload as Json | null)?.standbyTakeoverEnabled !== false;
  }

  /** "meeting-detected" */
  meetingDetected(payload: unknown): void {
    const p = (payload ?? {}) as Json;
    this.s.meetingDetectionActive = p.is_active !== false;
    this.s.slackHuddle = p.app_name === "Slack huddle";
  }

  /** "meeting-ended" */
  meetingEnded(): void {
    this.s.meetingDetectionActive = false;
    this.s.slackHuddle = false;
  }

  /** The SDK saw a Slack huddle's window come or go. */
  slackHuddleSeen(on: boolean): void {
    this.s.slackHuddle = on;
  }
}
