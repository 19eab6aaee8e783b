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
