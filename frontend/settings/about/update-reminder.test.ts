import { beforeEach, describe, expect, it } from "vitest";
import {
  installFailureText,
  installLocationMessage,
  markPrompted,
  normalizeVersion,
  pendingReminder,
  queueReminder,
  REMINDER_INTERVAL_MS,
  UPDATE_KEYS,
} from "./update-reminder";

const HOUR = 3_600_000;
const T10 = Date.UTC(2026, 0, 5, 10);

/** One update check at `now`: queues the version and, when due, shows it (as the checker does). */
function check(version: string, now: number): boolean {
  if (!queueReminder(version, now)) return false;
  markPrompted(version, now);
  return true;
}

describe("update reminder rules", () => {
  beforeEach(() => localStorage.clear());

  it("shows a version once, then not again until 24 hours have passed", () => {
    const shown = [0, 0.5, 1, 12, 23.99, 24, 24.5].map((h) => check("1.5.0", T10 + h * HOUR));
    expect(shown).toEqual([true, false, false, false, false, true, false]);
    expect(localStorage.getItem(UPDATE_KEYS.available)).toBe("1.5.0");
  });

  it("shows a newer version at once", () => {
    expect(check("1.5.0", T10)).toBe(true);
    expect(check("1.5.1", T10 + HOUR)).toBe(true);
    expect(check("1.5.1", T10 + 2 * HOUR)).toBe(false);
  });

  it("counts a last reminder in the future (a clock set back), a bad stamp or none as due", () => {
    for (const stamp of [String(T10 + HOUR), "garbage", "0", "-5"]) {
      localStorage.setItem(UPDATE_KEYS.lastPromptedVersion, "1.5.0");
      localStorage.setItem(UPDATE_KEYS.lastPromptedAt, stamp);
      expect(queueReminder("1.5.0", T10), stamp).toBe(true);
    }
  });

  it("treats \"v1.2.3\" and \"1.2.3\" as one version", () => {
    expect(normalizeVersion("  v1.2.3 ")).toBe("1.2.3");
    expect(normalizeVersion("V1.2.3")).toBe("1.2.3");
    expect(normalizeVersion("vv1")).toBe("v1");
    expect(check("v1.2.3", T10)).toBe(true);
    expect(check("1.2.3", T10 + HOUR)).toBe(false);
    localStorage.setItem(UPDATE_KEYS.pending, "v1.2.3");
    expect(pendingReminder("1.2.3", T10 + 2 * REMINDER_INTERVAL_MS)).toBeNull();
    expect(localStorage.getItem(UPDATE_KEYS.available)).toBeNull();
  });

  it("a snoozed reminder stays available but not pending; a held-back one is given later", () => {
    check("2.0.0", T10);
    localStorage.setItem(UPDATE_KEYS.pending, "2.0.0");
    expect(pendingReminder("1.0.0", T10 + HOUR)).toBeNull();
    expect(localStorage.getItem(UPDATE_KEYS.pending)).toBeNull();
    // Found while recording: queued, not yet shown.
    expect(queueReminder("2.1.0", T10 + 2 * HOUR)).toBe(true);
    expect(pendingReminder("1.0.0", T10 + 3 * HOUR)).toBe("2.1.0");
    markPrompted("2.1.0", T10 + 3 * HOUR);
    expect(localStorage.getItem(UPDATE_KEYS.pending)).toBeNull();
  });

  it("forcing queues a snoozed version, and no version queues nothing", () => {
    check("1.5.0", T10);
    expect(queueReminder("1.5.0", T10 + HOUR, true)).toBe(true);
    expect(queueReminder("  ", T10)).toBe(false);
  });
});

describe("install texts", () => {
  it.each([
    ["The app must be in /Applications", "The app must be in /Applications"],
    ["Running from a mounted disk image", "Running from a mounted disk image"],
    ["EACCES: Permission denied", "Failed to install update: EACCES: Permission denied\n\nMake sure Quillory Dozovoza was installed with the Windows installer, then try again."],
    ["Read-only file system", "Failed to install update: Read-only file system\n\nMake sure Quillory Dozovoza was installed with the Windows installer, then try again."],
    ["failed to move the new binary", "Failed to install update: failed to move the new binary\n\nMake sure Quillory Dozovoza was installed with the Windows installer, then try again."],
    ["signature mismatch", "Failed to install update: signature mismatch"],
  ])("%s", (error, text) => {
    expect(installFailureText(error, "windows")).toBe(text);
  });

  it("names the platform's remedy and install location", () => {
    expect(installFailureText("access denied", "macos")).toMatch(/\/Applications \(not running from a DMG\), then try again\.$/);
    expect(installFailureText("access denied", "linux")).toMatch(/writable application location, then try again\.$/);
    expect(installLocationMessage(null, "windows")).toBe("Quillory Dozovoza must be installed before automatic updates can be applied.");
    expect(installLocationMessage(null, "linux")).toBe("Quillory Dozovoza must be installed in a writable application location before automatic updates can be applied.");
    expect(installLocationMessage({ message: "Read-only /opt" }, "linux")).toBe("Read-only /opt");
  });
});
