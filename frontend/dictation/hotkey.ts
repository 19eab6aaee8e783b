// Shared dictation facts: the hot-key's names and labels, the tone profile
// chosen for an application, and which speech engines stream.

import { detectPlatform, type PlatformName } from "../shell/platform";
import { readKey } from "../shell/storage";

/** A microphone level (0 to 1) above this counts as voice. */
export const VOICE_LEVEL = 0.015;

/** Streamed engines transcribe while the user speaks, so no tail is needed after a stop. */
export function isStreamedEngine(backend: string | null | undefined): boolean {
  if (!backend) return false;
  return backend.startsWith("ql_transcription") || backend === "apple_speech" || backend === "deepgram";
}

/** The tone profile for an application: its own entry, else the default profile, else "default". */
export function toneProfileFor(app: string | null | undefined): string {
  if (app) {
    const raw = readKey("dictation_profile_by_app");
    if (raw !== null) {
      try {
        const map: unknown = JSON.parse(raw);
        if (typeof map === "object" && map !== null && !Array.isArray(map)) {
          const entry = (map as Record<string, unknown>)[app];
          if (typeof entry === "string" && entry.length > 0) return entry;
        }
      } catch {
        // an unreadable map counts as empty
      }
    }
  }
  return readKey("dictation_default_profile") || "default";
}

const LABELS: Record<string, [other: string, mac: string, macShort: string]> = {
  fn: ["Fn", "Fn", "fn"],
  option: ["Alt", "Option", "⌥"],
  left_option: ["Left Alt", "Left Option", "Left ⌥"],
  right_option: ["Right Alt", "Right Option", "Right ⌥"],
  control: ["Ctrl", "Control", "⌃"],
  left_control: ["Left Ctrl", "Left Control", "Left ⌃"],
  shift: ["Shift", "Shift", "⇧"],
  command: ["Windows", "Command", "⌘"],
};

export function hotkeyLabel(name: string | null | undefined, platform: PlatformName = detectPlatform()): string | null {
  if (!name) return null;
  const entry = LABELS[name];
  if (!entry) return name;
  if (platform === "macos") return entry[1];
  if (name === "command" && platform === "linux") return "Meta";
  return entry[0];
}

export function hotkeyShortLabel(name: string | null | undefined, platform: PlatformName = detectPlatform()): string | null {
  if (!name) return null;
  if (platform === "macos") return LABELS[name]?.[2] ?? name;
  return hotkeyLabel(name, platform);
}
