// What a video recording's warnings tell the user to do. The permission
// they name is the macOS privacy setting; Windows keeps the same words. A
// Linux desktop has no such switch: under X11 any program may read the
// screen, and under Wayland the desktop asks the user itself when the
// helper starts, so the texts there say only what the user can do.

import { detectPlatform, type PlatformName } from "../shell/platform";

/** How the warning ends: the chip's description and the toast word it apart. */
export type WarningEnd = "chip" | "toast";

const ENDING: Record<WarningEnd, string> = {
  chip: "Local audio recording is not stopped.",
  toast: "This warning does not stop local audio recording.",
};

/** The helper could not read the screen for want of the user's leave. */
export function videoPermissionWords(end: WarningEnd, platform: PlatformName = detectPlatform()): string {
  if (platform === "linux") {
    return `Allow screen sharing for Dozovoza Dazize Helper (Quillory’s video capture helper) when your desktop asks, then restart video capture. ${ENDING[end]}`;
  }
  return `Allow Screen & System Audio Recording for Dozovoza Dazize Helper (Quillory’s video capture helper) in System Settings, then restart video capture. ${ENDING[end]}`;
}

/** The helper is recording but no frames confirm it. */
export function videoUnconfirmedWords(end: WarningEnd, platform: PlatformName = detectPlatform()): string {
  if (end === "chip") {
    return platform === "linux"
      ? `Video capture has not been confirmed. Bring the meeting window into view, then restart video capture if it does not recover. ${ENDING.chip}`
      : `Video capture has not been confirmed. Bring the meeting window into view and check Screen & System Audio Recording permission. ${ENDING.chip}`;
  }
  return platform === "linux"
    ? `Bring the meeting window into view. If video does not recover, restart video capture. ${ENDING.toast}`
    : `Bring the meeting window into view. If video does not recover, check Screen & System Audio Recording permission and restart video capture. ${ENDING.toast}`;
}
