// How a dictation's text reaches the user's application: the clean-up
// (skipped in the "raw" mode), raced against its time-out, then a paste into
// the front-most application, or only a copy with pasting turned off; a
// paste that needs the Accessibility permission asks for it now and then.

import { errorText, invoke, listen } from "../shell/bridge";
import { readKey, removeKey, writeKey } from "../shell/storage";
import { withTimeout } from "../shell/time-limit";
import { normalizeText } from "./text-rules";

export const CLEANUP_TIMEOUT_MS = 13_000;
export const ACCESSIBILITY_PROMPT_INTERVAL_MS = 1_800_000;

const TAG = "[DictationBar]";

function pastingOn(): boolean {
  const stored = readKey("dictation_auto_paste");
  if (stored === null) {
    writeKey("dictation_auto_paste", "true");
    return true;
  }
  return stored !== "false";
}

export function cleanupMode(): "raw" | "blocking" {
  // This window has no in-place correction, so "fast" cleans up before pasting.
  return readKey("dictation_cleanup_mode") === "raw" ? "raw" : "blocking";
}

/**
 * The clean-up's text, and why the core did not run it when it was skipped
 * for its model's speed (its words, for the bar to say beside the text).
 */
export type CleanedUp = { text: string; skipped: string | null };

/** The clean-up, raced against its time-out; the raw text on any failure. */
export async function cleanUp(text: string, targetApp: string | null, profile: string): Promise<CleanedUp> {
  // The core says so before its answer: a text pasted as said would
  // otherwise look cleaned up.
  let skipped: string | null = null;
  const unlisten = await listen<{ reason?: unknown }>("dictation-cleanup-skipped", ({ payload }) => {
    if (typeof payload?.reason === "string" && payload.reason.trim()) skipped = payload.reason.trim();
  }).catch(() => null);
  try {
    const result = await withTimeout(invoke("cleanup_dictation_text", { text, targetApp, profile, extraInstructions: null }), CLEANUP_TIMEOUT_MS, "cleanup timeout");
    const cleaned = normalizeText(typeof result === "string" ? result : "");
    if (!cleaned) {
      console.warn(`${TAG} Cleanup failed, using raw transcript:`, "empty result");
      return { text, skipped };
    }
    return { text: cleaned, skipped };
  } catch (error) {
    console.warn(`${TAG} Cleanup failed/timed out, using raw transcript:`, errorText(error));
    return { text, skipped };
  } finally {
    unlisten?.();
  }
}

/** The bar's feedback for a text delivered as `feedback` says, with a skipped clean-up's reason. */
export function withCleanupNote(feedback: string, skipped: string | null): string {
  return skipped ? `${feedback} (not cleaned up: ${skipped})` : feedback;
}

async function promptForAccessibility(): Promise<void> {
  try {
    if ((await invoke("check_accessibility_access")) === true) {
      removeKey("dictation_accessibility_prompted_at");
      return;
    }
    const last = Number(readKey("dictation_accessibility_prompted_at"));
    if (Number.isFinite(last) && last > 0 && Date.now() - last < ACCESSIBILITY_PROMPT_INTERVAL_MS) return;
    writeKey("dictation_accessibility_prompted_at", String(Date.now()));
    await invoke("request_accessibility_access");
  } catch (error) {
    console.error(`${TAG} Accessibility prompt failed:`, error);
  }
}

/** Pastes into the front-most application, or only copies with pasting off; the feedback text. */
export async function pasteOrCopy(text: string, app: string | null): Promise<{ feedback: string; pasteFailed: boolean }> {
  if (!pastingOn()) {
    try {
      await invoke("set_clipboard_text", { text });
      return { feedback: "Copied", pasteFailed: false };
    } catch (error) {
      console.error("Clipboard write failed:", error);
      return { feedback: `Copy failed (${errorText(error)})`, pasteFailed: true };
    }
  }
  try {
    await invoke("paste_text_to_frontmost_app", { text, appName: app });
    return { feedback: "Pasted", pasteFailed: false };
  } catch (error) {
    const message = errorText(error);
    if (/accessibility/i.test(message)) {
      void promptForAccessibility();
      return { feedback: "Enable Accessibility to auto-paste", pasteFailed: true };
    }
    console.error(`${TAG} Paste failed:`, message);
    return { feedback: "Auto-paste failed", pasteFailed: true };
  }
}
