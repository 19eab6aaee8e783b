// The live transcript of a recording being captured, while its page is
// open: the intake of the core's transcript events (lines, interim text, the
// source and its notices), handed back to the page's lines when the capture
// ends, and this window's demand for the transcript while its Transcript tab
// is on screen.

import { useEffect, useRef, useState, type RefObject } from "react";
import { emit, invoke } from "../shell/bridge";
import { useListen } from "../shell/listeners";
import { LiveIntake, type LiveView } from "./live-intake";
import type { TranscriptLine } from "./transcript-lines";

export const VIEWER_DEMAND_MS = 15_000;

/** The recordings in this window for which this device's transcript was asked for again. */
const fallbackRequests = new Set<string>();

export function useLiveTranscript({
  id,
  live,
  transcriptShown,
  alive,
  setLines,
}: {
  id: string;
  live: boolean;
  /** Whether the page shows its Transcript tab. */
  transcriptShown: boolean;
  alive: RefObject<boolean>;
  /** Takes what was shown once the capture ends. */
  setLines(lines: TranscriptLine[]): void;
}) {
  const [liveView, setLiveView] = useState<LiveView | null>(null);
  const intake = useRef<LiveIntake | null>(null);
  useEffect(() => {
    if (!live) return;
    const page = alive;
    const li = new LiveIntake({
      recordingId: id,
      invoke,
      emit: (event, payload) => emit(event as "live-transcript-source-confirmed", payload),
      fallback: fallbackRequests,
      onChange: (view) => page.current && setLiveView(view),
    });
    intake.current = li;
    void li.start();
    return () => {
      intake.current = null;
      // What was shown stays on the page once the capture ends; the final
      // pass replaces it when it is done.
      const last = li.view();
      console.info("[RecordingDetail] Live transcript intake ended with", last.lines.length, "lines");
      void li.stop();
      if (page.current) setLines(last.interim ? [...last.lines, last.interim] : last.lines);
      setLiveView(null);
    };
  }, [id, live, alive, setLines]);
  useListen<Record<string, unknown>>("transcript", ({ payload }) => payload && typeof payload === "object" && intake.current?.handle(payload), "RecordingDetail", { enabled: live });
  useListen<{ recordingId?: unknown }>("live-transcript-fallback-requested", ({ payload }) => intake.current?.fallbackRequested(payload?.recordingId), "RecordingDetail", { enabled: live });
  useListen<Record<string, unknown>>("live-transcription-suppression", ({ payload }) => payload && intake.current?.suppression(payload), "RecordingDetail", { enabled: live });

  // Registers as a viewer of the live transcript while it is on screen.
  const visible = useWindowVisible();
  useEffect(() => {
    if (!live || !transcriptShown || !visible) return;
    const viewerId = `viewer-${Math.random().toString(36).slice(2)}-${Date.now().toString(36)}`;
    const send = (active: boolean) => {
      const args = { recordingId: id, viewerId, active };
      invoke("set_live_transcript_viewer", args).catch((e) => console.error("[Transcript] Viewer demand failed", e));
      emit("live-transcript-viewer-demand", args).catch((e) => console.error("[Transcript] Viewer demand failed", e));
    };
    send(true);
    const timer = setInterval(() => send(true), VIEWER_DEMAND_MS);
    return () => {
      clearInterval(timer);
      send(false);
    };
  }, [id, live, transcriptShown, visible]);

  return { liveView, intake };
}

/**
 * Whether the window is shown and the document visible. The engine changes
 * the document's visibility and tells it in the same step (a window hidden,
 * minimised or shown again), so the event alone follows it: a read each
 * second would only wake the page to find what the event already said.
 */
function useWindowVisible(): boolean {
  const [visible, setVisible] = useState(() => document.visibilityState !== "hidden");
  useEffect(() => {
    const check = () => setVisible(document.visibilityState !== "hidden");
    document.addEventListener("visibilitychange", check);
    return () => document.removeEventListener("visibilitychange", check);
  }, []);
  return visible;
}
