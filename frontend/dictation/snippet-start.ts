// The one way a dictation snippet starts, from the bar or the hot-key: the
// preferred microphone alone (system audio muted and not captured), as a
// "snippet" so the core files it among the snippets, not the meetings.

import { invoke } from "../shell/bridge";
import { readKey } from "../shell/storage";

export interface SnippetStart {
  origin: "dictation-bar" | "dictation-hotkey";
  triggerContext: string;
  sourceApp: string | null;
  dictationTone: string | null;
}

/** Starts the snippet and resolves to the id the core gave it. */
export async function startSnippetRecording(start: SnippetStart): Promise<string> {
  const id = await invoke("start_recording", {
    micDeviceId: readKey("preferred_mic_device"),
    speakerDeviceId: null,
    micMuted: false,
    speakerMuted: true,
    kind: "snippet",
    origin: start.origin,
    captureSystemAudio: false,
    triggerContext: start.triggerContext,
    sourceApp: start.sourceApp,
    dictationTone: start.dictationTone,
  });
  if (typeof id !== "string" || id.length === 0) throw new Error("The recorder did not name the new snippet.");
  return id;
}
