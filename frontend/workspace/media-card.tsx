// The cloud media card: the video or audio the cloud captured of a meeting
// (through the recording SDK or a hosted bot), shown on both recording
// pages. It plays the media when there is an address and otherwise says
// what the cloud is doing and what the user can do next. It fetches
// nothing: each page hands it what it knows.

import { Loader2, Pause, Play, RotateCcw, RotateCw } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode, type Ref } from "react";
import { startPlayback } from "../shell/media-start";

export const CARD_RATES = [1, 1.5, 2] as const;
export const SKIP_SECONDS = 10;

export type BotActivity = string | null;

export interface MediaCardProps {
  signedOut?: boolean;
  playUrl?: string | null;
  playIsAudio?: boolean;
  playPoster?: string | null;
  linked?: boolean;
  mediaKind?: "video" | "audio";
  localBackupUploaded?: boolean;
  /** A live bot: "recording", "waiting", or anything else while it joins. */
  activity?: BotActivity;
  onJoin?(): void;
  exhausted?: boolean;
  recorded?: boolean;
  parts?: readonly { partNumber: number }[];
  activePartIndex?: number;
  onSelectPart?(index: number): void;
  cloudCallUrl?: string | null;
  onOpen?(): void;
  onSignIn?(): void;
  onRetry?(): void;
  onVideoError?(): void;
  /** The playing element, for pages that seek it (a summary's timestamps). */
  onMediaElementChange?(element: HTMLMediaElement | null): void;
}

/** The next rate after `rate` in 1, 1.5, 2, back to 1. */
export function nextCardRate(index: number): number {
  return (index + 1) % CARD_RATES.length;
}

/** A skip by `delta` seconds, kept within the media. */
export function skipTo(position: number, delta: number, duration: number): number {
  const end = Number.isFinite(duration) && duration > 0 ? duration : Math.max(0, position + delta);
  return Math.min(end, Math.max(0, position + delta));
}

/** A position as "m:ss" (minutes keep counting past the hour). */
export function minutesSeconds(seconds: number): string {
  const s = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

/** A recording's length as the pages' headers show it: empty when unknown. */
export function mediaDurationText(seconds: number | null | undefined): string {
  if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds <= 0) return "";
  if (seconds >= 3600) return `${Math.floor(seconds / 3600)}h ${Math.floor((seconds % 3600) / 60)}m`;
  if (seconds >= 60) return `${Math.floor(seconds / 60)} min`;
  return `${Math.round(seconds)} sec`;
}

const ACTIVITY_TITLES: Record<string, string> = { recording: "Recording now", waiting: "Waiting to record" };
const ACTIVITY_TEXTS: Record<string, string> = {
  recording: "Quillory is recording this call. Open Transcript to follow the live text. Playback will be available after the call ends.",
  waiting: "The bot is in the call and is waiting to record.",
};

function CardButton({ children, onClick, label }: { children: ReactNode; onClick?(): void; label?: string }) {
  return (
    <button type="button" aria-label={label} onClick={onClick} className="t-label inline-flex items-center gap-1 rounded-full border border-[var(--ql-border-subtle)] px-3 py-1 hover:bg-[var(--ql-surface-hover)]">
      {children}
    </button>
  );
}

function Shimmer({ children }: { children: ReactNode }) {
  return <span className="animate-pulse">{children}</span>;
}

export function CloudAudioPlayer({ url, mediaRef, onError }: { url: string; mediaRef?: Ref<HTMLAudioElement>; onError?(): void }) {
  const audio = useRef<HTMLAudioElement | null>(null);
  const [playing, setPlaying] = useState(false);
  const [position, setPosition] = useState(0);
  const [duration, setDuration] = useState(0);
  const [rateIndex, setRateIndex] = useState(0);
  const [played, setPlayed] = useState(false);
  useEffect(() => {
    if (audio.current) audio.current.playbackRate = CARD_RATES[rateIndex]!;
  }, [rateIndex]);
  const setRef = (el: HTMLAudioElement | null) => {
    audio.current = el;
    if (typeof mediaRef === "function") mediaRef(el);
    else if (mediaRef) (mediaRef as { current: HTMLAudioElement | null }).current = el;
  };
  const seek = (to: number) => {
    const a = audio.current;
    const t = skipTo(to, 0, duration);
    if (a) a.currentTime = t;
    setPosition(t);
  };
  const toggle = () => {
    const a = audio.current;
    if (!a) return;
    if (!a.paused) return a.pause();
    setPlayed(true);
    startPlayback(a).catch((e) => console.error("[CloudMedia] Playback failed:", e));
  };
  const airPlay = (audio.current as (HTMLAudioElement & { webkitShowPlaybackTargetPicker?(): void }) | null)?.webkitShowPlaybackTargetPicker;
  const pct = duration > 0 ? Math.min(100, (position / duration) * 100) : 0;
  return (
    <div data-testid="cloud-audio-player" className="flex flex-col gap-2">
      <audio
        ref={setRef}
        src={url}
        preload={played ? "auto" : "metadata"}
        onLoadedMetadata={(e) => {
          const d = e.currentTarget.duration;
          setDuration(Number.isFinite(d) ? d : 0);
          e.currentTarget.playbackRate = CARD_RATES[rateIndex]!;
        }}
        onTimeUpdate={(e) => setPosition(e.currentTarget.currentTime)}
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onEnded={() => setPlaying(false)}
        onError={() => onError?.()}
      >
        <track kind="captions" />
      </audio>
      <div className="flex items-center gap-2">
        <button type="button" data-ql-box="play" aria-label={playing ? "Pause" : "Play"} onClick={toggle} className="inline-flex size-9 items-center justify-center rounded-full bg-[var(--ql-surface-brand)] text-white">
          {playing ? <Pause aria-hidden className="size-4" /> : <Play aria-hidden className="size-4" />}
        </button>
        <button type="button" aria-label="Back 10s" onClick={() => seek(position - SKIP_SECONDS)} className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
          <RotateCcw aria-hidden className="size-4" />
        </button>
        <button type="button" aria-label="Forward 10s" onClick={() => seek(position + SKIP_SECONDS)} className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
          <RotateCw aria-hidden className="size-4" />
        </button>
        <span data-testid="cloud-audio-elapsed" className="t-caption tabular-nums">
          {minutesSeconds(position)}
        </span>
        <div
          role="slider"
          aria-label="Playback position"
          aria-valuemin={0}
          aria-valuemax={Math.round(duration)}
          aria-valuenow={Math.round(position)}
          tabIndex={0}
          onKeyDown={(e) => {
            if (e.key === "ArrowLeft") seek(position - SKIP_SECONDS);
            else if (e.key === "ArrowRight") seek(position + SKIP_SECONDS);
          }}
          onClick={(e) => {
            const box = e.currentTarget.getBoundingClientRect();
            if (box.width > 0) seek(((e.clientX - box.left) / box.width) * duration);
          }}
          className="relative h-1.5 flex-1 cursor-pointer rounded-full bg-[var(--ql-border-subtle)]"
        >
          <div className="absolute inset-y-0 left-0 rounded-full bg-[var(--ql-surface-brand)]" style={{ width: `${pct}%` }} />
        </div>
        <span className="t-caption tabular-nums">{minutesSeconds(duration)}</span>
        <button type="button" aria-label="Playback rate" onClick={() => setRateIndex(nextCardRate)} className="t-label rounded-full px-2 py-1 tabular-nums hover:bg-[var(--ql-surface-hover)]">
          {CARD_RATES[rateIndex]}x
        </button>
        {airPlay && (
          <button type="button" onClick={() => airPlay.call(audio.current)} className="t-label rounded-full px-2 py-1 hover:bg-[var(--ql-surface-hover)]">
            AirPlay
          </button>
        )}
      </div>
    </div>
  );
}

export function CloudMediaCard(props: MediaCardProps) {
  const kind = props.mediaKind ?? "video";
  const openButton = props.cloudCallUrl && props.onOpen ? <CardButton onClick={props.onOpen}>Open in Quillory</CardButton> : null;
  const frame = (branded: boolean, children: ReactNode) => (
    <section data-testid="cloud-media-card" data-branded={branded || undefined} className={`flex flex-col gap-3 rounded-[var(--ql-radius-xl,16px)] border p-3 ${branded ? "border-[var(--ql-surface-brand)]" : "border-[var(--ql-border-subtle)]"}`}>
      {children}
    </section>
  );

  if (props.signedOut) {
    return frame(
      false,
      <div className="flex items-center gap-3">
        <p className="t-body min-w-0 flex-1">
          This recording has cloud video
          <br />
          in Quillory
        </p>
        <CardButton onClick={props.onSignIn}>Sign in</CardButton>
      </div>,
    );
  }

  if (props.activity) {
    const a = props.activity;
    return frame(
      false,
      <>
        <p className="t-body-strong">{ACTIVITY_TITLES[a] ?? "Bot joining"}</p>
        <p className="t-body text-[var(--ql-fg-secondary)]">{ACTIVITY_TEXTS[a] ?? "The bot is joining the call. It may need to be admitted by the host."}</p>
        {props.onJoin && (
          <span>
            <CardButton onClick={props.onJoin}>Join call</CardButton>
          </span>
        )}
        {openButton && <footer className="flex justify-end">{openButton}</footer>}
      </>,
    );
  }

  const parts = props.parts ?? [];
  const showVideo = !!props.playUrl && !props.playIsAudio;
  let body: ReactNode;
  if (props.playUrl && !props.playIsAudio) {
    body = (
      <video
        key={props.playUrl}
        ref={(el) => props.onMediaElementChange?.(el)}
        src={props.playUrl}
        poster={props.playPoster ?? undefined}
        controls
        preload="metadata"
        onError={() => props.onVideoError?.()}
        className="max-h-[420px] w-full rounded-[12px] bg-black"
      >
        <track kind="captions" />
      </video>
    );
  } else if (props.playUrl) {
    body = <CloudAudioPlayer key={props.playUrl} url={props.playUrl} mediaRef={(el) => props.onMediaElementChange?.(el)} onError={props.onVideoError} />;
  } else if (props.localBackupUploaded) {
    body = (
      <div className="flex flex-col items-start gap-2">
        <p className="t-body">Your local audio backup is uploaded. The separate cloud {kind} capture is not available yet.</p>
        <CardButton onClick={props.onRetry}>Check cloud capture</CardButton>
      </div>
    );
  } else if (props.exhausted) {
    body = (
      <div className="flex flex-col items-start gap-2">
        <p className="t-body">{props.linked ? `Your ${kind} is taking longer than usual to process. Your local recording is still available.` : `Quillory's cloud ${kind} capture did not finish linking. Your local audio and transcript are still available.`}</p>
        <CardButton onClick={props.onRetry}>Retry cloud lookup</CardButton>
      </div>
    );
  } else if (props.linked) {
    body = (
      <p className="t-body inline-flex items-center gap-2">
        <Loader2 aria-hidden className="size-4 animate-spin" />
        Processing your {kind} in Quillory…
      </p>
    );
  } else {
    body = (
      <p className="t-body text-[var(--ql-fg-secondary)]">
        <Shimmer>Checking Quillory for the cloud {kind} capture…</Shimmer>
      </p>
    );
  }

  let footer: ReactNode;
  if (props.recorded) footer = <><span>Recorded to Quillory</span>{openButton}</>;
  else if (props.linked) footer = <><Shimmer>Processing in Quillory…</Shimmer>{openButton}</>;
  else footer = <span>Cloud capture started · Not in Quillory yet</span>;

  return frame(
    showVideo,
    <>
      {parts.length > 1 && (
        <div className="flex flex-wrap items-center gap-2">
          <span className="t-caption text-[var(--ql-fg-secondary)]">Recorded in {parts.length} parts</span>
          {parts.map((p, i) => (
            <button
              key={p.partNumber}
              type="button"
              aria-pressed={i === (props.activePartIndex ?? 0)}
              onClick={() => props.onSelectPart?.(i)}
              className={`t-label rounded-full border px-2 py-0.5 ${i === (props.activePartIndex ?? 0) ? "border-[var(--ql-surface-brand)] bg-[var(--ql-surface-hover)]" : "border-[var(--ql-border-subtle)]"}`}
            >
              Part {p.partNumber}
            </button>
          ))}
        </div>
      )}
      {body}
      <footer className="t-caption flex items-center justify-between gap-2 text-[var(--ql-fg-secondary)]">{footer}</footer>
    </>,
  );
}
