// The cloud's own capture of a local recording (the recording SDK's video
// or audio): the page polls the core for its playback until it is complete
// or the wait is over, and shows it in the cloud media card. A cloud video
// that stops playing gets one fresh address per address it had.

import { useCallback, useEffect, useRef, useState } from "react";
import type { LocalRecording } from "../library/recordings/recording-model";
import { invoke, type CommandReplies, type PartialReply } from "../shell/bridge";
import { recordingPageUrl } from "../shell/cloud-links";
import { readKey } from "../shell/storage";
import { CloudMediaCard } from "../workspace/media-card";
import { openWebUrl } from "./upload-controls";
import type { CloudLinkState } from "./cloud-link";

export const SDK_POLL_MS = 6000;
export const SDK_POLL_ATTEMPTS = 60;
/** Without a cloud capture mode, a recording that shows nothing after this many attempts has none. */
export const SDK_POLL_ATTEMPTS_UNMARKED = 3;
export const SDK_POLL_GRACE_MS = 6 * 60_000;

export interface PlaybackPart {
  partNumber: number;
  url: string;
  isAudio: boolean;
  posterUrl: string | null;
}

export interface SdkPlayback {
  interviewId: string | null;
  assetUrl: string | null;
  isAudio: boolean;
  posterUrl: string | null;
  linked: boolean;
  complete: boolean;
  parts: PlaybackPart[];
}

const text = (v: string | null | undefined): string | null => (typeof v === "string" && v.trim() ? v.trim() : null);

/** One answer of the playback command, or null when it says nothing yet. */
export function readSdkPlayback(a: PartialReply<CommandReplies["get_dazize_desktop_playback"]> | null): (SdkPlayback & { fallback: boolean }) | null {
  if (!a || typeof a !== "object") return null;
  const rawParts = Array.isArray(a.parts) ? a.parts : [];
  const parts = rawParts
    .filter((p) => p && typeof p === "object" && text(p.assetUrl))
    .map((p) => ({ partNumber: typeof p.partNumber === "number" ? p.partNumber : 0, url: text(p.assetUrl)!, isAudio: p.assetIsAudio === true, posterUrl: text(p.assetPosterUrl) }));
  const interviewId = text(a.interviewId);
  const assetUrl = text(a.assetUrl);
  const linked = !!interviewId && !!assetUrl;
  return {
    fallback: a.fallbackToLocalUpload === true,
    interviewId,
    assetUrl,
    isAudio: a.assetIsAudio === true,
    posterUrl: text(a.assetPosterUrl),
    linked,
    complete: linked && a.status === "ready" && rawParts.every((p) => p && typeof p === "object" && text(p.assetUrl)),
    parts,
  };
}

const storageKey = (id: string) => JSON.stringify([`cloud-stop-observed:${id}`, readKey("selected_workspace"), readKey("use_local_ql"), readKey("use_staging")]);
const firstPolls = new Map<string, number>();

/** When the wait for the cloud capture ends: six minutes after the recording ended, as best known. */
export function pollDeadline(r: LocalRecording, now: number): number {
  const end = Date.parse(String(r.raw.record_end ?? ""));
  if (Number.isFinite(end)) return end + SDK_POLL_GRACE_MS;
  const start = Date.parse(String(r.raw.record_start ?? r.created_at ?? ""));
  if (Number.isFinite(start) && (r.duration ?? 0) > 0) return start + (r.duration ?? 0) * 1000 + SDK_POLL_GRACE_MS;
  const key = storageKey(r.id);
  let first: number | null = null;
  try {
    const stored = Number(localStorage.getItem(key));
    if (Number.isFinite(stored) && stored > 0 && stored <= now) first = stored;
    else localStorage.setItem(key, String(now));
  } catch {
    first = firstPolls.get(key) ?? null;
    if (first === null) firstPolls.set(key, now);
  }
  return (first ?? now) + SDK_POLL_GRACE_MS;
}

export interface CloudCaptureState {
  playback: SdkPlayback | null;
  playUrl: string | null;
  selectedPart: number | null;
  exhausted: boolean;
  fallback: boolean;
  callUrl: string | null;
}

const EMPTY: CloudCaptureState = { playback: null, playUrl: null, selectedPart: null, exhausted: false, fallback: false, callUrl: null };

export function useCloudCapture(recording: LocalRecording, live: boolean, signedIn: boolean, now: () => number = Date.now) {
  const id = recording.id;
  const mode = recording.cloud_capture_mode;
  const [state, setState] = useState<CloudCaptureState>(EMPTY);
  // The poll reads what it last showed without waiting for a render.
  const latest = useRef(state);
  const update = useCallback((next: CloudCaptureState) => {
    latest.current = next;
    setState(next);
  }, []);
  const [round, setRound] = useState(0);
  const refreshed = useRef(new Set<string>());
  const times = `${String(recording.raw.record_start ?? "")}|${String(recording.raw.record_end ?? "")}|${recording.duration ?? ""}`;
  const recordingRef = useRef(recording);
  recordingRef.current = recording;

  useEffect(() => {
    if (live || (!signedIn && !mode)) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let attempts = 0;
    let found = false;
    let knownInterview: string | null = null;
    const deadline = pollDeadline(recordingRef.current, now());
    const finish = (hasPlay: boolean) => !hasPlay && update({ ...latest.current, exhausted: true });
    const attempt = async () => {
      attempts++;
      let read: ReturnType<typeof readSdkPlayback> = null;
      try {
        read = readSdkPlayback(await invoke("get_dazize_desktop_playback", { localRecordingId: id }));
      } catch {
        read = null;
      }
      if (stopped) return;
      if (read?.fallback) return update({ ...latest.current, fallback: true, exhausted: true });
      if (read && (read.interviewId || read.parts.length > 0)) {
        found = true;
        const playback = read;
        const held = latest.current;
        const selectedPart = playback.linked ? held.selectedPart : (held.selectedPart ?? (playback.parts.length ? playback.parts.length - 1 : null));
        const part = selectedPart !== null ? playback.parts[selectedPart] : undefined;
        const playUrl = playback.linked ? playback.assetUrl : (part?.url ?? playback.parts[playback.parts.length - 1]?.url ?? null);
        update({ ...held, fallback: false, playback, selectedPart, playUrl });
        if (playback.interviewId && playback.interviewId !== knownInterview) {
          knownInterview = playback.interviewId;
          void recordingPageUrl(playback.interviewId)
            .then((callUrl) => !stopped && update({ ...latest.current, callUrl }))
            .catch(() => {});
        }
        if (playback.complete) return;
      }
      const over = attempts >= SDK_POLL_ATTEMPTS || now() >= deadline || (!mode && !found && attempts >= SDK_POLL_ATTEMPTS_UNMARKED);
      if (over) return finish(latest.current.playUrl !== null);
      timer = setTimeout(() => void attempt(), SDK_POLL_MS);
    };
    update({ ...latest.current, exhausted: false });
    void attempt();
    return () => {
      stopped = true;
      if (timer) clearTimeout(timer);
    };
    // The poll starts again for a new recording, state, sign-in, mode or times, or on a retry.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id, live, signedIn, mode, times, round]);

  const retry = useCallback(() => setRound((r) => r + 1), []);
  const selectPart = useCallback((index: number) => {
    const s = latest.current;
    update({ ...s, selectedPart: index, playUrl: s.playback?.parts[index]?.url ?? s.playUrl });
  }, [update]);
  // A cloud address that stopped playing: ask once per address for a fresh one.
  const onVideoError = useCallback(() => {
    const s = latest.current;
    const interview = s.playback?.interviewId;
    if (!interview || !s.playUrl || refreshed.current.has(s.playUrl)) return;
    refreshed.current.add(s.playUrl);
    const failed = s.playUrl;
    invoke("refresh_dazize_desktop_asset", { interviewId: interview })
      .then((url) => {
        if (typeof url !== "string" || !url || url === failed) return;
        if (latest.current.playUrl === failed) update({ ...latest.current, playUrl: url });
      })
      .catch((e) => console.error("[RecordingDetail] Failed to refresh the cloud media:", e));
  }, [update]);
  return { state, retry, selectPart, onVideoError };
}

/** Whether the page shows the card: a finished recording with a cloud capture mode or one the poll found. */
export function showsCloudCapture(r: LocalRecording, live: boolean, s: CloudCaptureState): boolean {
  return !live && r.kind !== "snippet" && (!!r.cloud_capture_mode || !!s.playback?.interviewId);
}

export function CloudCapture({ recording, live, signedIn, link, onSignIn }: { recording: LocalRecording; live: boolean; signedIn: boolean; link: CloudLinkState; onSignIn(): void }) {
  const { state, retry, selectPart, onVideoError } = useCloudCapture(recording, live, signedIn);
  if (!showsCloudCapture(recording, live, state)) return null;
  const p = state.playback;
  const part = state.selectedPart !== null ? p?.parts[state.selectedPart] : undefined;
  const isAudio = p?.linked ? p.isAudio : (part?.isAudio ?? p?.isAudio ?? false);
  return (
    <CloudMediaCard
      signedOut={!signedIn && !state.playUrl && !p?.interviewId}
      playUrl={state.playUrl}
      playIsAudio={isAudio}
      playPoster={p?.linked ? p.posterUrl : (part?.posterUrl ?? null)}
      linked={!!p?.linked}
      mediaKind={recording.cloud_capture_mode === "audio_only" ? "audio" : "video"}
      localBackupUploaded={link.source === "upload" && link.status === "uploaded" && !recording.video_path}
      exhausted={state.exhausted}
      recorded={!!state.playUrl}
      parts={p && p.parts.length > 1 ? p.parts : undefined}
      activePartIndex={state.selectedPart ?? 0}
      onSelectPart={selectPart}
      cloudCallUrl={state.callUrl}
      onOpen={state.callUrl ? () => void openWebUrl(state.callUrl!).catch((e) => console.error("[RecordingDetail] Failed to open the call:", e)) : undefined}
      onSignIn={onSignIn}
      onRetry={retry}
      onVideoError={onVideoError}
    />
  );
}
