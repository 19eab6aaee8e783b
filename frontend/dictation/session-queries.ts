// What a dictation asks the core while it runs: the application in front,
// which receives the text, and the recording under way, which tells a
// dictation during a meeting from a snippet of its own.

import { invoke } from "../shell/bridge";

/** The front application's name; null when the desktop does not say. */
export async function frontmostApp(): Promise<string | null> {
  try {
    const app = await invoke("get_frontmost_app");
    return typeof app === "string" && app.length > 0 ? app : null;
  } catch {
    return null;
  }
}

/** The id of the recording the core holds, if any; fails as the command does. */
export async function currentRecordingId(): Promise<string | null> {
  const id = await invoke("get_current_recording_id");
  return typeof id === "string" && id.length > 0 ? id : null;
}
