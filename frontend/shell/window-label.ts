// The label of the native window this page runs in, fixed when the core
// created the window. Read once per page.

import { hostInfo } from "./bridge";

export const WINDOW_LABELS = [
  "main",
  "dashboard",
  "transcript",
  "setup",
  "screen-recording",
  "dictation",
  "meeting-prompt",
  "camera-preview",
  "meeting-debug",
  "settings",
] as const;

export type WindowLabel = (typeof WINDOW_LABELS)[number];

/** Windows whose native window is see-through. */
export const TRANSPARENT_LABELS: ReadonlySet<string> = new Set([
  "dictation",
  "meeting-prompt",
  "camera-preview",
  "meeting-debug",
]);

/**
 * Windows whose page has no background of its own: the floating bar and
 * the windows that draw only their cards. Every other page has the
 * window's page colours.
 */
export const CLEAR_PAGE_LABELS: ReadonlySet<string> = new Set([
  "main",
  "setup",
  "dictation",
  "meeting-debug",
  "meeting-prompt",
  "camera-preview",
]);

/**
 * The class that gives the page its colours (main.css): "page-window" or
 * "clear-window". Set on the root element before anything renders, so
 * every view, the window router's or not, has readable text.
 */
export function pageClassFor(label: string | null): "page-window" | "clear-window" {
  return CLEAR_PAGE_LABELS.has(label ?? "main") ? "clear-window" : "page-window";
}

let cached: string | null | undefined;

/** The label, or null when the host did not say. */
export function readWindowLabel(): string | null {
  if (cached === undefined) {
    try {
      const label = hostInfo().label;
      cached = typeof label === "string" && label.length > 0 ? label : null;
    } catch {
      cached = null;
    }
  }
  return cached;
}

/** Tests reset the cached label between pages. */
export function resetWindowLabelForTests(): void {
  cached = undefined;
}
