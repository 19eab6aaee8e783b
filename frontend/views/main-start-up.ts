// Start-up duties of the floating bar window ("main"): its dark theme, the
// calendar selection and content protection handed to the core, the camera
// preview closed after a session, the first-run check and the meeting
// detector's status plate.

import { useEffect } from "react";
import { invoke } from "../shell/bridge";
import { meetingDebugFlagsOn } from "../shell/feature-flags";
import { useListen } from "../shell/listeners";
import { readKey, writeKey } from "../shell/storage";
import { applyAppearance, applyStyleThemeAttribute, normalizeStyleTheme } from "../shell/theme";

/**
 * The floating bar stays dark whatever the appearance setting says, on a
 * see-through page; it follows the style theme like every window.
 */
export function useAlwaysDark(): void {
  useEffect(() => {
    applyAppearance("dark");
    applyStyleThemeAttribute(readKey("ql-recorder-theme") ?? "classic");
    document.body.style.background = "transparent";
  }, []);
  useListen("theme-changed", () => applyAppearance("dark"), "AppTheme", {
    failureMessage: "[AppTheme] Failed to listen for theme changes:",
  });
  useListen<{ theme?: unknown }>(
    "style-theme-changed",
    ({ payload }) => {
      const theme = normalizeStyleTheme(payload?.theme);
      if (!theme) return;
      writeKey("ql-recorder-theme", theme);
      applyStyleThemeAttribute(theme);
    },
    "AppTheme",
    { failureMessage: "[AppTheme] Failed to listen for style theme changes:" },
  );
}

/** "ql-selected-calendars" as a list of texts, or null. */
export function readSelectedCalendars(): string[] | null {
  const raw = readKey("ql-selected-calendars");
  if (raw === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!Array.isArray(value)) return null;
  return value.filter((v): v is string => typeof v === "string");
}

function sendCalendars(calendarIds: unknown): void {
  // Anything but a list of texts clears the selection, as an absent list does.
  const list = Array.isArray(calendarIds) ? calendarIds.filter((v): v is string => typeof v === "string") : null;
  invoke("set_selected_calendar_ids", { calendarIds: list }).catch(() => {});
}

export function useCalendarHandOver(): void {
  useEffect(() => {
    sendCalendars(readSelectedCalendars());
  }, []);
  useListen<{ calendarIds?: unknown }>(
    "calendar-selection-changed",
    ({ payload }) => sendCalendars(payload?.calendarIds ?? null),
    "MainWindow",
  );
}

export function useContentProtection(): void {
  useEffect(() => {
    let stored: string | null;
    try {
      stored = globalThis.localStorage.getItem("contentProtected");
    } catch {
      return;
    }
    if (stored !== "false") return;
    invoke("set_content_protected", { protected: false }).catch((error) =>
      console.error("Failed to re-apply content protection preference:", error),
    );
  }, []);
}

function closeCameraPreview(): void {
  invoke("close_camera_preview_window").catch(() => {});
}

export function useCameraPreviewClosing(): void {
  useEffect(closeCameraPreview, []);
  useListen("recording-stopped", closeCameraPreview, "MainWindow");
  useListen("session-stopped", closeCameraPreview, "MainWindow");
}

export const FIRST_RUN_CHECK_DELAY_MS = 500;

export async function runFirstRunCheck(): Promise<void> {
  try {
    let state = await invoke("get_onboarding_state");
    if (!state?.completed && readKey("hasSeenOnboarding") !== null) {
      state = await invoke("mark_onboarding_migrated");
    }
    if (!state?.completed) await invoke("open_setup_window");
  } catch (error) {
    console.error("Failed to check first run status:", error);
  }
}

export function useFirstRunCheck(): void {
  useEffect(() => {
    const timer = setTimeout(() => void runFirstRunCheck(), FIRST_RUN_CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);
}

function syncMeetingDebugWindow(): void {
  const open = meetingDebugFlagsOn();
  invoke(open ? "open_meeting_debug_window" : "close_meeting_debug_window").catch((error) =>
    console.error(`[MeetingDebug] Failed to ${open ? "open" : "close"} meeting debug window:`, error),
  );
}

export function useMeetingDebugIndicator(): void {
  useEffect(() => {
    syncMeetingDebugWindow();
    const onStorage = (event: StorageEvent) => {
      if (event.key === "devMode" || event.key === "meetingDebugIndicatorVisible") syncMeetingDebugWindow();
    };
    window.addEventListener("storage", onStorage);
    window.addEventListener("feature-flags-changed", syncMeetingDebugWindow);
    return () => {
      window.removeEventListener("storage", onStorage);
      window.removeEventListener("feature-flags-changed", syncMeetingDebugWindow);
    };
  }, []);
  useListen("feature-flags-changed", syncMeetingDebugWindow, "MeetingDebug");
}
