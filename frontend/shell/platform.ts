import { hostInfo } from "./bridge";

export type PlatformName = "macos" | "windows" | "linux" | "unknown";

/** From the browser's platform or user-agent text. */
export function detectPlatform(text: string = `${navigator.platform ?? ""} ${navigator.userAgent ?? ""}`): PlatformName {
  const t = text.toLowerCase();
  if (t.includes("mac") || t.includes("darwin")) return "macos";
  if (t.includes("win")) return "windows";
  if (t.includes("linux")) return "linux";
  return "unknown";
}

export function pasteShortcut(platform: PlatformName = detectPlatform()): string {
  return platform === "macos" ? "⌘V" : "Ctrl+V";
}

/** How the texts name this computer: "PC" on Windows, "Mac" on macOS, "device" elsewhere. */
export function deviceWord(platform: PlatformName = detectPlatform()): string {
  if (platform === "windows") return "PC";
  if (platform === "macos") return "Mac";
  return "device";
}

/**
 * Whether the system's settings pages can be opened from a view (a
 * "Settings" button beside a microphone or sound notice): always on Windows
 * and macOS; on Linux only where the desktop host found a settings program.
 */
export function systemSettingsAvailable(platform: PlatformName = detectPlatform(), settingsPages: boolean = hostInfo().settingsPages === true): boolean {
  if (platform === "windows" || platform === "macos") return true;
  return settingsPages;
}
