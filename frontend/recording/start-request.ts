// What a start of the recording sends the core ("start_recording"), and
// the record of it the recording page reads while the core starts: both
// from the start's options, with the defaults a start takes.

import type { CommandArgs } from "../shell/bridge";
import type { PendingRecordingStart } from "./recording-page";
import type { StartOptions } from "./recording-snapshot";

/** What the start settled before it asked: its origin, mode, mute states and devices. */
export interface StartChoice {
  origin: string;
  captureMode: "audio" | "screen";
  micMuted: boolean;
  speakerMuted: boolean;
  micDeviceId: string | null;
  speakerDeviceId: string | null;
}

export function startRecordingArgs(options: StartOptions, choice: StartChoice): CommandArgs["start_recording"] {
  const { origin, captureMode, micMuted, speakerMuted, micDeviceId, speakerDeviceId } = choice;
  return {
    micDeviceId,
    speakerDeviceId,
    micMuted,
    speakerMuted,
    captureMode,
    screenSource: options.screenSource ?? null,
    screenTranscriptEnabled: options.screenTranscriptEnabled ?? false,
    includeCamera: options.includeCamera ?? false,
    cameraOverlayPosition: options.cameraOverlayPosition ?? "bottom-left",
    mirrorCamera: options.mirrorCamera ?? true,
    origin,
    ...(options.captureSystemAudio !== undefined ? { captureSystemAudio: options.captureSystemAudio } : {}),
  };
}

/** The pending start of recording `id`, made at `now`. */
export function pendingStartOf(id: string, captureMode: "audio" | "screen", options: StartOptions, now: number): PendingRecordingStart {
  return {
    recordingId: id,
    captureMode,
    sourceName: options.screenSource?.name ?? null,
    sourceAppName: options.screenSource?.appName ?? null,
    includeCamera: options.includeCamera ?? false,
    cameraOverlayPosition: options.cameraOverlayPosition ?? "bottom-left",
    mirrorCamera: options.mirrorCamera ?? true,
    createdAt: now,
  };
}
