// The recording as the views see it: its status and control state, what it
// captures, its mute and meeting state, and what a start asks for; and the
// control state one window broadcasts to the others.

import type { PartialReply } from "../shell/bridge";
import type { RecordingStatusSnapshot } from "../shell/hand-built-replies";
import type { CaptureStatus } from "./capture-coordinator";

export type RecordingStatus = "idle" | "recording" | "paused";
export type ControlState = "idle" | "recording" | "paused" | "pausing" | "resuming" | "stopping" | "partial" | "uncertain";
export type CaptureMode = "audio" | "screen" | "unknown";

export interface ScreenSource {
  name?: string | null;
  appName?: string | null;
  [key: string]: unknown;
}

export interface StartOptions {
  origin?: string;
  captureMode?: "audio" | "screen";
  screenSource?: ScreenSource | null;
  screenTranscriptEnabled?: boolean;
  includeCamera?: boolean;
  cameraOverlayPosition?: string;
  mirrorCamera?: boolean;
  micMuted?: boolean;
  speakerMuted?: boolean;
  captureSystemAudio?: boolean;
  micDeviceId?: string | null;
  speakerDeviceId?: string | null;
  awaitStableState?: boolean;
  skipAutoOpenRecordingPage?: boolean;
}

export interface RecordingSnapshot {
  status: RecordingStatus;
  busy: boolean;
  controlState: ControlState;
  controlMessage: string | null;
  captureMode: CaptureMode;
  micMuted: boolean;
  speakerMuted: boolean;
  meetingDetected: boolean;
  meetingAppName: string | null;
  recordingId: string | null;
  /** Active seconds the core reported, and when (ms, the controller's clock). */
  elapsedSeconds: number | null;
  elapsedReadAt: number;
  dazizeVideo: CaptureStatus;
  /** Why the current recording has no live transcript ("transcription-error"), until it ends. */
  liveTranscriptFailure: string | null;
}

/** What a window broadcasts of its control state ("recording-control-state-changed"). */
export interface ControlPayload {
  senderId: string;
  recordingId: string | null;
  generation: number;
  state: ControlState;
  message: string | null;
}

export const CONTROL_STATES: ReadonlySet<string> = new Set(["idle", "recording", "paused", "pausing", "resuming", "stopping", "partial", "uncertain"]);

/** The recording's status and active seconds in the core's status reply; null for a reply that is not one. */
export function statusOfReply(r: PartialReply<RecordingStatusSnapshot> | null): { status: RecordingStatus; elapsed: number | null } | null {
  if (typeof r?.is_recording !== "boolean") return null;
  const status: RecordingStatus = r.is_recording ? (r.is_paused === true ? "paused" : "recording") : "idle";
  const elapsed = typeof r.active_elapsed_seconds === "number" ? r.active_elapsed_seconds : null;
  return { status, elapsed };
}
