// The transcript of a snippet the bar gave up waiting for, arriving after
// all: its words are not lost. They go onto the snippet; while the bar still
// shows that snippet's failure they go to the clipboard too. Nothing is
// pasted: the user may be typing elsewhere by now.

import { emit, errorText, invoke } from "../shell/bridge";
import type { FinalizedPayload } from "./finalized-payload";
import { LATE_TRANSCRIPT_COPIED, LATE_TRANSCRIPT_SAVED } from "./session-view";

const TAG = "[DictationBar]";

/**
 * Saves `text` (the payload's transcript, with words) onto snippet `id`, and
 * copies it while `shown()`. Answers what the bar says of it, or null when
 * it is not to say anything (nothing copied and the save failed).
 */
export async function deliverLateTranscript(id: string, text: string, payload: FinalizedPayload, shown: () => boolean): Promise<string | null> {
  console.info(`${TAG} The final transcript arrived after the wait; saving it to Snippets`, { id });
  let feedback: string | null = null;
  if (shown()) {
    try {
      await invoke("set_clipboard_text", { text });
      feedback = LATE_TRANSCRIPT_COPIED;
    } catch (error) {
      console.error("Clipboard write failed:", error);
    }
  }
  try {
    await invoke("save_dictation_snippet_result", {
      recordingId: id,
      notes: text,
      sourceApp: payload.sourceApp,
      dictationTone: payload.dictationTone,
    });
    void emit("snippets-updated", { recordingId: id }).catch(() => {});
    feedback ??= LATE_TRANSCRIPT_SAVED;
  } catch (error) {
    console.error("Failed to save snippet notes:", error);
    if (feedback) feedback = `${feedback} (not saved to Snippets: ${errorText(error)})`;
  }
  return feedback;
}
