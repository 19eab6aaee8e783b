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
