// The desktop shell's own dialogs as pages would call them.

import { invoke } from "./bridge";

/**
 * The folder the user chose in the desktop's folder chooser (opening in
 * `start`), or null when cancelled. Where the desktop has no chooser the
 * call fails with a text that says to type the path, which callers show.
 */
export async function pickFolder(start: string | null): Promise<string | null> {
  return invoke("pick_recordings_folder", start ? { start } : {});
}

/** The web view's plain alert box; logged where a page has none. */
export function alertBox(text: string): void {
  const alert = (globalThis as { alert?: (message: string) => void }).alert;
  if (typeof alert === "function") alert(text);
  else console.warn("[Alert]", text);
}
