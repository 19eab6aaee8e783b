// When the user is reminded of an available update, kept in local storage
// so that reminders survive restarts: a version is shown at once, then not
// again for 24 hours, unless a newer one turns up. Also the texts for an
// install location that cannot be updated and for failed installs.

import { detectPlatform, type PlatformName } from "../../shell/platform";
import { readKey, removeKey, writeKey } from "../../shell/storage";

export const REMINDER_INTERVAL_MS = 86_400_000;
export const UPDATE_CHECK_PERIOD_MS = 1_800_000;
export const INSTALL_WARNING_INTERVAL_MS = 86_400_000;

export const UPDATE_KEYS = {
  available: "update_available_version",
  pending: "update_prompt_pending_version",
  lastPromptedVersion: "update_last_prompted_version",
  lastPromptedAt: "update_last_prompted_at",
  notified: "update_notified_version",
  installWarningSeenAt: "update_install_location_warning_last_seen_at",
  pendingRestart: "update_pending_restart",
  pendingVersion: "update_pending_version",
} as const;

/** Trimmed, without one leading "v" or "V"; empty means no version. */
export function normalizeVersion(version: unknown): string {
  if (typeof version !== "string") return "";
  const trimmed = version.trim();
  return /^[vV]/.test(trimmed) ? trimmed.slice(1) : trimmed;
}

export function sameVersion(a: unknown, b: unknown): boolean {
  return normalizeVersion(a) === normalizeVersion(b);
}

/** Whether a reminder for `version` may be shown at `now`. */
export function reminderDue(version: string, now: number): boolean {
  const v = normalizeVersion(version);
  if (!v) return false;
  if (normalizeVersion(readKey(UPDATE_KEYS.lastPromptedVersion)) !== v) return true;
  const at = Number(readKey(UPDATE_KEYS.lastPromptedAt));
  // A clock set back puts the last reminder in the future: show it again.
  if (!Number.isFinite(at) || at <= 0 || at > now) return true;
  return now - at >= REMINDER_INTERVAL_MS;
}

/** Notes `version` as available; true when its reminder should be shown now. */
export function queueReminder(version: string, now: number, force = false): boolean {
  const v = normalizeVersion(version);
  if (!v) return false;
  writeKey(UPDATE_KEYS.available, v);
  removeKey(UPDATE_KEYS.notified);
  if (!force && !reminderDue(v, now)) return false;
  writeKey(UPDATE_KEYS.pending, v);
  return true;
}

/** The reminder waiting to be shown, if any, for a program running `appVersion`. */
export function pendingReminder(appVersion: string, now: number): string | null {
  const pending = normalizeVersion(readKey(UPDATE_KEYS.pending));
  if (!pending) return null;
  if (sameVersion(pending, appVersion)) {
    clearUpdateKeys();
    return null;
  }
  if (reminderDue(pending, now)) return pending;
  removeKey(UPDATE_KEYS.pending);
  return null;
}

export function markPrompted(version: string, now: number): void {
  const v = normalizeVersion(version);
  writeKey(UPDATE_KEYS.lastPromptedVersion, v);
  writeKey(UPDATE_KEYS.lastPromptedAt, String(now));
  if (normalizeVersion(readKey(UPDATE_KEYS.pending)) === v) removeKey(UPDATE_KEYS.pending);
  removeKey(UPDATE_KEYS.notified);
}

export function clearUpdateKeys(): void {
  removeKey(UPDATE_KEYS.available);
  removeKey(UPDATE_KEYS.pending);
}

export interface InstallLocationStatus {
  canUpdate?: boolean;
  shouldWarn?: boolean;
  appPath?: string | null;
  executablePath?: string | null;
  expectedDirectory?: string | null;
  message?: string | null;
}

export function installLocationMessage(status: InstallLocationStatus | null, platform: PlatformName = detectPlatform()): string {
  if (status?.message) return status.message;
  if (platform === "windows") return "Quillory Dozovoza must be installed before automatic updates can be applied.";
  if (platform === "macos") return "Quillory Dozovoza must be moved to /Applications before automatic updates can be installed.";
  return "Quillory Dozovoza must be installed in a writable application location before automatic updates can be applied.";
}

/** What the alert says when installing an update failed with `error`. */
export function installFailureText(error: string, platform: PlatformName = detectPlatform()): string {
  const lower = error.toLowerCase();
  if (["applications", "mounted disk image", "apptranslocation"].some((w) => lower.includes(w))) return error;
  const base = `Failed to install update: ${error}`;
  if (["read-only", "permission denied", "operation not permitted", "access denied", "failed to move"].some((w) => lower.includes(w))) {
    const advice =
      platform === "windows"
        ? "Make sure Quillory Dozovoza was installed with the Windows installer, then try again."
        : platform === "macos"
          ? "Make sure the app is installed in /Applications (not running from a DMG), then try again."
          : "Make sure Quillory Dozovoza is installed in a writable application location, then try again.";
    return `${base}\n\n${advice}`;
  }
  return base;
}
