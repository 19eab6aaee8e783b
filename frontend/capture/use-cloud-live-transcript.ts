// The hosted bot's live transcript of a cloud recording, and until its first
// line arrives the on-device transcript of the matching local recording.

import { useCallback, useEffect, useState } from "react";
import { invoke, listen, type UnlistenFn } from "../shell/bridge";
import { releaseListener } from "../shell/listeners";
import { revisionWins } from "../recording-detail/live-intake";
import { randomId } from "../recording/capture-status";

export interface CloudLiveEntry {
  id: string;
  text: string;
  speakerName: string | null;
  timestampSeconds: number | null;
}

export interface CloudLiveTranscript {
  entries: CloudLiveEntry[];
  source: "bot" | "local" | null;
  unavailable: boolean;
  retry(): void;
}

type Json = Record<string, unknown>;
const LOCAL_SOURCES = new Set(["mic", "speaker", "mixed", "whisper", "parakeet"]);
const text = (v: unknown) => (typeof v === "string" && v.trim() ? v : null);

/** Folds one line into the entries: a known key is replaced in place (only by the revision rule), a new one appended. */
export function upsertEntry(
  entries: CloudLiveEntry[],
  revisions: Map<string, { revision: number; isFinal: boolean }>,
  entry: CloudLiveEntry,
  revision: { revision: number; isFinal: boolean },
): CloudLiveEntry[] {
  if (!revisionWins(revisions.get(entry.id), revision)) return entries;
  revisions.set(entry.id, revision);
  const at = entries.findIndex((e) => e.id === entry.id);
  if (at < 0) return [...entries, entry];
  const next = [...entries];
  next[at] = entry;
  return next;
}

export function useCloudLiveTranscript(publicId: string | null, viewKey: string, enabled: boolean, localRecordingId?: string | null): CloudLiveTranscript {
  const [state, setState] = useState<{ key: string; entries: CloudLiveEntry[]; source: "bot" | "local" | null; unavailable: boolean }>({ key: "", entries: [], source: null, unavailable: false });
  const [attempt, setAttempt] = useState(0);
  const key = `${viewKey}:${publicId ?? ""}`;
  useEffect(() => {
    if (!enabled || !publicId) return;
    const subscriptionId = randomId();
    const revisions = new Map<string, { revision: number; isFinal: boolean }>();
    let botSeen = false;
    let counter = 0;
    let live = true;
    setState({ key, entries: [], source: null, unavailable: false });
    const releases: (UnlistenFn | null)[] = [];
    const on = (event: "cloud-live-transcript" | "transcript" | "cloud-live-transcript-error", handler: (p: Json) => void) =>
      listen(event, ({ payload }) => live && payload && typeof payload === "object" && handler(payload as Json)).then((r) => (live ? releases.push(r) : void releaseListener(r, "CloudLiveTranscript")));
    const registered = Promise.all([
      on("cloud-live-transcript-error", (p) => {
        if (p.recording_id !== subscriptionId || p.cloud_recording_id !== publicId) return;
        botSeen = false;
        setState({ key, entries: [], source: null, unavailable: true });
      }),
      on("cloud-live-transcript", (p) => {
        if (p.recording_id !== subscriptionId || p.cloud_recording_id !== publicId || !text(p.text)) return;
        const utterance = text(p.utterance_key);
        if (!utterance || typeof p.revision !== "number" || !Number.isSafeInteger(p.revision)) return;
        const first = !botSeen;
        botSeen = true;
        if (first) revisions.clear();
        const entry = { id: utterance, text: String(p.text), speakerName: text(p.speaker_name) ?? text(p.speaker_email), timestampSeconds: typeof p.start === "number" ? p.start : null };
        setState((s) => ({ key, source: "bot", unavailable: false, entries: upsertEntry(first ? [] : s.entries, revisions, entry, { revision: p.revision as number, isFinal: p.is_final === true }) }));
      }),
      on("transcript", (p) => {
        if (botSeen || !localRecordingId || p.recording_id !== localRecordingId || !text(p.text) || typeof p.source !== "string" || !LOCAL_SOURCES.has(p.source)) return;
        const sequence = typeof p.sequence === "number" || typeof p.sequence === "string" ? String(p.sequence) : String(counter);
        if (p.is_final === true && p.sequence === undefined) counter += 1;
        const entry = { id: `local:${p.source}:${sequence}`, text: String(p.text), speakerName: text(p.speaker_name) ?? text(p.speaker_email) ?? "This PC", timestampSeconds: typeof p.start === "number" ? p.start : null };
        setState((s) => ({ ...s, key, source: "local", entries: upsertEntry(s.entries, revisions, entry, { revision: typeof p.revision === "number" ? p.revision : 0, isFinal: p.is_final === true }) }));
      }),
    ]);
    void registered.then(() => {
      if (!live) return;
      invoke("stream_quillory_cloud_transcript", { recordingPublicId: publicId, subscriptionId }).catch(() => {
        if (live) setState((s) => ({ ...s, key, unavailable: true }));
      });
    });
    return () => {
      live = false;
      for (const r of releases) void releaseListener(r, "CloudLiveTranscript");
      invoke("stop_quillory_cloud_transcript", { subscriptionId }).catch(() => {});
    };
  }, [enabled, publicId, key, localRecordingId, attempt]);
  const retry = useCallback(() => setAttempt((a) => a + 1), []);
  const current = state.key === key ? state : { entries: [], source: null, unavailable: false };
  return { entries: current.entries, source: current.source, unavailable: current.unavailable, retry };
}
