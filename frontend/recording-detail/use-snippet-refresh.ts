// A snippet's page takes its row afresh on "snippets-updated" for it (or
// for all snippets): the dictation saves its text and outcome after the
// page opened. Only the newest of overlapping reads is taken.

import { useRef, type RefObject } from "react";
import { asLocalRecording, type LocalRecording } from "../library/recordings/recording-model";
import { invoke } from "../shell/bridge";
import { useListen } from "../shell/listeners";

export interface SnippetRefreshOptions {
  id: string;
  /** Whether the page shows a snippet; other recordings ignore the event. */
  snippet: boolean;
  alive: RefObject<boolean>;
  onRecordingUpdate(recording: LocalRecording): void;
}

export function useSnippetRefresh({ id, snippet, alive, onRecordingUpdate }: SnippetRefreshOptions): void {
  const snippetRefresh = useRef(0);
  useListen<{ recordingId?: unknown } | null>(
    "snippets-updated",
    ({ payload }) => {
      if (!snippet) return;
      const target = payload && typeof payload === "object" ? payload.recordingId : undefined;
      if (target !== undefined && target !== null && target !== id) return;
      const seq = ++snippetRefresh.current;
      invoke("get_recording", { id })
        .then((v) => {
          const row = asLocalRecording(v);
          if (row && seq === snippetRefresh.current && alive.current) onRecordingUpdate(row);
        })
        .catch((e) => console.error("[RecordingDetail] Failed to refresh snippet diagnostics:", e));
    },
    "RecordingDetail",
  );
}
