// What the dictation bar shows of its session, and the texts it says when a
// dictation ends without the usual paste.

export type DictationMode = "idle" | "starting" | "listening" | "processing" | "done" | "error";

export interface SessionView {
  mode: DictationMode;
  stopping: boolean;
  kind: "snippet" | "piggyback" | null;
  sessionId: string | null;
  cancelling: boolean;
  finalText: string;
  interim: string;
  errorText: string | null;
  feedback: string | null;
  pasteFailed: boolean;
  /** The hot-key's dictation on the instant microphone, armed and listening. */
  warm: boolean;
}

/** The view at rest: no dictation. */
export function restView(): SessionView {
  return {
    mode: "idle",
    stopping: false,
    kind: null,
    sessionId: null,
    cancelling: false,
    finalText: "",
    interim: "",
    errorText: null,
    feedback: null,
    pasteFailed: false,
    warm: false,
  };
}

export const FINALIZATION_TIMEOUT_MESSAGE =
  "Dictation processing timed out before Dozovoza received a final transcript. Audio was kept when available.";
export const NOTHING_CAPTURED = "Nothing captured";
/** A transcript that came after the bar had given up on it. */
export const LATE_TRANSCRIPT_COPIED = "Copied (the transcript came late)";
export const LATE_TRANSCRIPT_SAVED = "Saved to Snippets (the transcript came late)";
export const TRANSCRIPTION_FAILED = "Transcription failed — audio saved";
