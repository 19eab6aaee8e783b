// The detail page's local media: the audio player bar and the screen video
// with its retry rules and the raw camera clip.

import { FolderOpen, Pause, Play, RotateCcw, RotateCw } from "lucide-react";
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from "react";
import { MediaUnplayable, mediaErrorReason, playRefusalReason } from "../shell/media-error";
import { clockTime } from "../ui/clock-time";
import { Tooltip } from "../ui/tooltip";
import { ScreenVideoTracker, type VideoState } from "./screen-video";
import { useReleasedMediaRef } from "../shell/media-release";
import { startPlayback } from "../shell/media-start";

export const RATES = [1, 1.25, 1.5, 1.75, 2] as const;

export interface PlayerState {
  playing: boolean;
  current: number;
  duration: number;
  rate: number;
}

export function AudioPlayerBar({
  audioRef,
  address,
  state,
  setState,
  failure,
  onFailure,
}: {
  audioRef: RefObject<HTMLAudioElement | null>;
  address: string;
  state: PlayerState;
  setState(update: (s: PlayerState) => PlayerState): void;
  /** Why the file cannot be played, once the element said so. */
  failure: string | null;
  onFailure(reason: string): void;
}) {
  const [hover, setHover] = useState<number | null>(null);
  const started = (a: HTMLAudioElement) =>
    void startPlayback(a).catch((e) => {
      console.error("[RecordingDetail] Playback failed:", e);
      const reason = playRefusalReason(a, e);
      if (reason) onFailure(reason);
    });
  const seek = (to: number) => {
    const a = audioRef.current;
    if (!a || !(state.duration > 0)) return;
    const t = Math.min(Math.max(0, to), state.duration);
    a.currentTime = t;
    setState((s) => ({ ...s, current: t }));
  };
  const play = () => {
    const a = audioRef.current;
    if (!a) return;
    if (!a.paused) {
      a.pause();
      return;
    }
    // Loaded with metadata only, play() itself fetches the data and starts
    // as soon as the media engine can; nothing waits for the data first
    // (startPlayback loads a file never played afresh, and plays it once
    // it stands where the player stood).
    if (a.readyState < 2) a.preload = "auto";
    started(a);
  };
  const fraction = (e: ReactPointerEvent<HTMLDivElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    return box.width > 0 ? Math.min(1, Math.max(0, (e.clientX - box.left) / box.width)) : 0;
  };
  const pct = state.duration > 0 ? (state.current / state.duration) * 100 : 0;
  if (failure) {
    return (
      <div data-testid="player-bar" data-src={address} className="rounded-[12px] border border-[var(--ql-border-subtle)] px-3 py-2">
        <MediaUnplayable reason={failure} />
      </div>
    );
  }
  return (
    <div data-testid="player-bar" data-src={address} className="flex items-center gap-3 rounded-[12px] border border-[var(--ql-border-subtle)] px-3 py-2">
      <Tooltip label={state.playing ? "Pause" : "Play"}>
        <button type="button" data-ql-box={state.playing ? "player-pause" : "player-play"} aria-label={state.playing ? "Pause" : "Play"} onClick={play} className="inline-flex size-8 items-center justify-center rounded-full bg-[var(--ql-fg-primary)] text-[var(--background)]">
          {state.playing ? <Pause aria-hidden className="size-4" /> : <Play aria-hidden className="size-4" />}
        </button>
      </Tooltip>
      <Tooltip label="Back 10 seconds">
        <button type="button" aria-label="Back 10 seconds" onClick={() => seek(state.current - 10)} className="inline-flex size-7 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
          <RotateCcw aria-hidden className="size-4" />
        </button>
      </Tooltip>
      <Tooltip label="Forward 10 seconds">
        <button type="button" data-ql-box="player-forward" aria-label="Forward 10 seconds" onClick={() => seek(state.current + 10)} className="inline-flex size-7 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
          <RotateCw aria-hidden className="size-4" />
        </button>
      </Tooltip>
      <span className="t-caption tabular-nums" data-testid="player-current">
        {clockTime(state.current)}
      </span>
      <div
        role="slider"
        tabIndex={0}
        aria-label="Playback position"
        aria-valuemin={0}
        aria-valuemax={Math.round(state.duration)}
        aria-valuenow={Math.round(state.current)}
        className="relative h-1.5 flex-1 cursor-pointer rounded-full bg-[var(--ql-surface-hover)]"
        onPointerDown={(e) => {
          e.currentTarget.setPointerCapture?.(e.pointerId);
          seek(fraction(e) * state.duration);
        }}
        onPointerMove={(e) => {
          setHover(fraction(e) * state.duration);
          if (e.buttons & 1) seek(fraction(e) * state.duration);
        }}
        onPointerLeave={() => setHover(null)}
        onKeyDown={(e) => {
          if (e.key === "ArrowRight") seek(state.current + 5);
          if (e.key === "ArrowLeft") seek(state.current - 5);
        }}
      >
        <div className="absolute inset-y-0 left-0 rounded-full bg-[var(--ql-fg-primary)]" style={{ width: `${pct}%` }} />
        {hover !== null && state.duration > 0 && (
          <span
            data-testid="player-hover-time"
            className="t-caption pointer-events-none absolute -top-7 -translate-x-1/2 rounded-[6px] bg-[var(--ql-fg-primary)] px-1.5 py-0.5 tabular-nums text-[var(--ql-surface-page,var(--background))]"
            style={{ left: `${(hover / state.duration) * 100}%` }}
          >
            {clockTime(hover)}
          </span>
        )}
      </div>
      <span className="t-caption tabular-nums">{clockTime(state.duration)}</span>
      <button
        type="button"
        aria-label="Playback speed"
        className="t-label rounded-full px-2 py-0.5 tabular-nums hover:bg-[var(--ql-surface-hover)]"
        onClick={() => {
          const next = RATES[(RATES.indexOf(state.rate as (typeof RATES)[number]) + 1) % RATES.length];
          if (audioRef.current) audioRef.current.playbackRate = next;
          setState((s) => ({ ...s, rate: next }));
        }}
      >
        {state.rate}x
      </button>
    </div>
  );
}

export function ScreenVideo({ address, cameraAddress, resolve, onShowFile }: { address: string | null; cameraAddress: string | null; resolve(): Promise<string | null>; onShowFile(): void }) {
  const video = useRef<HTMLVideoElement>(null);
  const releasedVideo = useReleasedMediaRef(video);
  const releasedCamera = useReleasedMediaRef<HTMLVideoElement>();
  const [view, setView] = useState<{ state: VideoState; address: string | null }>({ state: address ? "loading" : "unavailable", address });
  const tracker = useRef<ScreenVideoTracker | null>(null);
  // The last error the element gave, shown while it retries and when it gives up.
  const [failure, setFailure] = useState<string | null>(null);
  const [cameraFailure, setCameraFailure] = useState<string | null>(null);
  const resolveRef = useRef(resolve);
  resolveRef.current = resolve;
  useEffect(() => {
    const t = new ScreenVideoTracker(address, {
      resolve: () => resolveRef.current(),
      onChange: (state, addr) => setView({ state, address: addr }),
      reload: () => video.current?.load(),
    });
    tracker.current = t;
    setView(t.current());
    setFailure(null);
    return () => t.dispose();
  }, [address]);
  useEffect(() => setCameraFailure(null), [cameraAddress]);
  const ready = () => {
    setFailure(null);
    tracker.current?.ready();
  };

  if (!address) {
    return (
      <div data-testid="screen-video-missing" className="flex flex-col items-center gap-2 rounded-[12px] bg-black p-6 text-center text-white">
        <p className="t-body-strong">Local video isn't ready in the player</p>
        <p className="t-body-sm text-white/70">The recording may still be finalizing, or its media path may have changed.</p>
        <div className="flex gap-2">
          <button type="button" className="t-label rounded-full bg-white/15 px-3 py-1" onClick={() => tracker.current?.retry()}>
            Try local playback
          </button>
          <button type="button" className="t-label rounded-full bg-white/15 px-3 py-1" onClick={onShowFile}>
            Show in file manager
          </button>
        </div>
      </div>
    );
  }
  return (
    <div className="flex flex-col gap-3">
      <div data-testid="screen-video" data-state={view.state} className="relative overflow-hidden rounded-[12px] bg-black">
        {view.address && (
          <video
            ref={releasedVideo}
            src={view.address}
            controls
            preload="metadata"
            className={`aspect-video w-full ${view.state === "ready" ? "" : "invisible"}`}
            onLoadedMetadata={ready}
            onLoadedData={ready}
            onCanPlay={ready}
            onError={(e) => {
              setFailure(mediaErrorReason(e.currentTarget.error));
              tracker.current?.failed();
            }}
          >
            <track kind="captions" />
          </video>
        )}
        {(view.state === "loading" || view.state === "error") && (
          <div className="absolute inset-0 flex flex-col items-center justify-center gap-1 p-6 text-center text-white">
            <span aria-hidden className="size-5 animate-spin rounded-full border-2 border-white/30 border-t-white" />
            <p className="t-body-strong">Preparing local playback…</p>
            <p className="t-body-sm text-white/70">The original file remains available while the final video is prepared.</p>
            {view.state === "error" && failure && <p className="t-caption text-white/60">Last attempt: {failure}</p>}
          </div>
        )}
        {view.state === "unavailable" && (
          <div className="absolute inset-0 flex flex-col items-center justify-center gap-2 p-6 text-center text-white">
            <p className="t-body-strong">Local playback isn't available</p>
            <p className="t-body-sm text-white/70">The recording is still preserved. Retry the player or open its file in the file manager.</p>
            {failure && <MediaUnplayable reason={failure} tone="dark" className="text-left" />}
            <div className="flex gap-2">
              <button type="button" className="t-label rounded-full bg-white/15 px-3 py-1" onClick={() => tracker.current?.retry()}>
                Try again
              </button>
              <button type="button" className="t-label rounded-full bg-white/15 px-3 py-1" onClick={onShowFile}>
                Show in file manager
              </button>
            </div>
          </div>
        )}
        <div className="flex items-center justify-between bg-black/80 px-3 py-2 text-white">
          <span className="t-caption">{view.state === "ready" ? "Viewing local recording" : "Local recording preserved"}</span>
          <button type="button" className="t-caption inline-flex items-center gap-1 rounded-full px-2 py-0.5 hover:bg-white/15" onClick={onShowFile}>
            <FolderOpen aria-hidden className="size-3.5" /> Show in file manager
          </button>
        </div>
      </div>
      {cameraAddress && (
        <div className="flex flex-col gap-2">
          <p className="t-body-strong">Webcam is already merged into this recording</p>
          <p className="t-body-sm text-[var(--ql-fg-secondary)]">This main video is the default screen capture output for playback, upload, and sharing. The raw camera clip is still available if you need it.</p>
          <details className="rounded-[12px] border border-[var(--ql-border-subtle)] p-3">
            <summary className="t-body-strong cursor-pointer">
              Raw camera source <span className="t-body-sm font-normal text-[var(--ql-fg-secondary)]">Optional sidecar clip kept in the recording folder for advanced use.</span>
            </summary>
            {cameraFailure ? (
              <MediaUnplayable reason={cameraFailure} className="mt-2" />
            ) : (
              <video ref={releasedCamera} src={cameraAddress} controls preload="metadata" className="mt-2 w-full rounded-[8px]" onError={(e) => setCameraFailure(mediaErrorReason(e.currentTarget.error))}>
                <track kind="captions" />
              </video>
            )}
          </details>
        </div>
      )}
    </div>
  );
}
