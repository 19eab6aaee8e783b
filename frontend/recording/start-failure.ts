// What a failed manual start tells the user, chosen by the core's error
// text: the message, and the same as a notice (title and description).

import { detectPlatform, type PlatformName } from "../shell/platform";

/**
 * How the core begins the two failures of a start at the library: its file
 * could not be opened when the program started, or the recording's entry
 * could not be written. Each already says what happened and what to do.
 */
const LIBRARY_FAILURES = ["Your library could not be opened:", "Failed to create recording:"] as const;

/** Whether a start failed at the library rather than at a device. */
function isLibraryFailure(error: string): boolean {
  return LIBRARY_FAILURES.some((start) => error.startsWith(start));
}

/**
 * The message for a failed manual start, chosen by the error text; its
 * paragraphs are separated by an empty line. What to do is said for the
 * platform: Windows names its Settings pages, elsewhere the system's
 * settings are named in general.
 */
export function startFailureMessage(error: string, captureMode: "audio" | "screen", platform: PlatformName = detectPlatform()): string {
  // The library's own words come first: they may name the recordings'
  // audio files or a file's access permission, and no device failed.
  if (isLibraryFailure(error)) return `Failed to start recording: ${error}`;
  const text = error.toLowerCase();
  const windows = platform === "windows";
  if (text.includes("camera") || text.includes("webcam")) {
    return (
      windows
        ? [
            "⚠️ Camera Error",
            "Please allow camera access in Windows Settings.",
            "Go to: Windows Settings → Privacy & security → Camera",
            "If you just approved access, restart the app and try again.",
          ]
        : [
            "⚠️ Camera Error",
            "Please allow camera access in your system's privacy settings, and check that no other app is using the camera.",
            "If you just approved access, restart the app and try again.",
          ]
    ).join("\n\n");
  }
  if (captureMode === "screen" && (text.includes("screen") || text.includes("capture"))) {
    return [
      "⚠️ Screen Recording Error",
      windows
        ? "Windows screen capture could not start. Make sure Windows is up to date, close protected or exclusive full-screen content, and try another screen or window."
        : "Screen capture could not start. Close protected or exclusive full-screen content, and try another screen or window.",
      `Error: ${error}`,
    ].join("\n\n");
  }
  if (text.includes("permission") || text.includes("access") || text.includes("denied")) {
    return [
      "⚠️ Permission Error",
      windows
        ? "Please allow microphone access in Windows Settings → Privacy & security → Microphone, then check your input and output devices in System → Sound."
        : "Please allow microphone access in your system's privacy settings, then check your input and output devices in its sound settings.",
    ].join("\n\n");
  }
  if (text.includes("device") || text.includes("audio")) {
    return [
      "⚠️ Audio Device Error",
      "Failed to access audio devices. Please check:",
      ["• Microphone is connected", "• System audio permissions are granted", "• Audio devices are not in use by another app"].join("\n"),
    ].join("\n\n");
  }
  return `Failed to start recording: ${error}`;
}

/** A failed start's message as a notice: its first paragraph (without the warning sign) titles the rest. */
export interface StartFailureNotice {
  title: string;
  description: string;
}

export function startFailureNotice(error: string, captureMode: "audio" | "screen", platform: PlatformName = detectPlatform()): StartFailureNotice {
  const message = startFailureMessage(error, captureMode, platform);
  const fallback = "Failed to start recording: ";
  if (message.startsWith(fallback)) return { title: "Failed to start recording", description: message.slice(fallback.length) };
  const [first, ...rest] = message.split("\n\n");
  return { title: first.replace(/^⚠️\s*/u, ""), description: rest.join("\n\n") };
}
