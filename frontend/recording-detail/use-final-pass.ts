// The core's final transcript pass over a recording that ended: while it
// runs the page says so, a failure is said in the user's words (and kept on
// the page), and once it ends the page takes the recording's row and its
// transcript file afresh.

import { useState, type Dispatch, type RefObject, type SetStateAction } from "react";
import { toast } from "sonner";
import { asLocalRecording, type LocalRecording } from "../library/recordings/recording-model";
import { invoke } from "../shell/bridge";
import { useListen } from "../shell/listeners";
import { finalisationError } from "./detail-text";
import { shownLines, textLines, type TranscriptLine } from "./transcript-lines";

export interface FinalPassOptions {
  id: string;
  /** Whether the page is still shown; a late answer is dropped. */
  alive: RefObject<boolean>;
  onRecordingUpdate(recording: LocalRecording): void;
  setLines: Dispatch<SetStateAction<TranscriptLine[]>>;
}

export interface FinalPass {
  finalising: boolean;
  /** The engine of the pass under way or last ended. */
  finalBackend: string | null;
  /** Why the last pass failed; null when it did not. */
  finalError: string | null;
}

export function useFinalTranscriptPass({ id, alive, onRecordingUpdate, setLines }: FinalPassOptions): FinalPass {
  const [finalising, setFinalising] = useState(false);
  const [finalBackend, setFinalBackend] = useState<string | null>(null);
  const [finalError, setFinalError] = useState<string | null>(null);
  useListen<{ id?: unknown; backend?: unknown }>(
    "recording-processing-started",
    ({ payload }) => {
      if (payload?.id !== id) return;
      setFinalError(null);
      setFinalBackend(typeof payload.backend === "string" ? payload.backend : null);
      setFinalising(true);
    },
    "RecordingDetail",
  );
  useListen<{ id?: unknown; backend?: unknown; ok?: unknown; error?: unknown }>(
    "recording-processing-finished",
    ({ payload }) => {
      if (payload?.id !== id) return;
      setFinalising(false);
      setFinalBackend(typeof payload.backend === "string" ? payload.backend : null);
      if (payload.ok === false) {
        const text = typeof payload.error === "string" && payload.error ? payload.error : "The final transcript pass did not complete.";
        setFinalError(text);
        const mapped = finalisationError(text);
        toast.error(mapped.title, { description: mapped.description });
      } else setFinalError(null);
      invoke("get_recording", { id })
        .then((v) => {
          const row = asLocalRecording(v);
          if (row && alive.current) onRecordingUpdate(row);
        })
        .catch(() => {});
      invoke("load_recording_transcript_file", { recordingId: id })
        .then((t) => {
          // A file holding nothing to show (only status lines) must not wipe
          // the lines the page already has.
          const next = typeof t === "string" ? textLines(t) : [];
          if (shownLines(next).length > 0 && alive.current) setLines(next);
        })
        .catch((e) => console.error("[RecordingDetail] Failed to refresh finalized transcript:", e));
    },
    "RecordingDetail",
  );
  return { finalising, finalBackend, finalError };
}
