// RecordingMiniPlayer: a local recording's audio in a bar docked at the
// bottom of the dashboard. The elapsed time follows the media through its
// own "timeupdate" events (a few a second), not a per-frame re-render.

import { FileAudio, Mic, Monitor, Pause, Play, RotateCcw, RotateCw, Video, X } from "lucide-react";
import { useEffect, useRef, useState, type PointerEvent } from "react";
import { invoke } from "../../shell/bridge";
import { assetUrl } from "../../shell/asset-url";
import { MediaUnplayable, mediaErrorReason, playRefusalReason } from "../../shell/media-error";
import { formatDuration } from "./recording-model";
import { useReleasedMediaRef } from "../../shell/media-release";

export const PLAYBACK_RATES = [1, 1.25, 1.5, 1.75, 2] as const;

export interface MiniPlayerRecording {
  id: string;
  title: string;
  kind: string;
  capture_mode: string;
  duration: number | null;
  video_path?: string | null;
}

export function nextRate(rate: number): number {
  const at = PLAYBACK_RATES.indexOf(rate as (typeof PLAYBACK_RATES)[number]);
  return PLAYBACK_RATES[(at + 1) % PLAYBACK_RATES.length];
}

/** A skip of `delta` seconds, kept within the recording. */
export function skipTarget(current: number, delta: number, duration: number): number {
  const end = Number.isFinite(duration) && duration > 0 ? duration : 0;
  return Math.min(end, Math.max(0, current + delta));
}

function KindIcon({ recording }: { recording: MiniPlayerRecording }) {
  const cls = "size-3.5 shrink-0 text-[var(--ql-fg-tertiary)]";
  if (recording.kind === "snippet") return <Mic aria-hidden className={cls} />;
  if (recording.capture_mode === "screen") return <Monitor aria-hidden className={cls} />;
  if (recording.video_path) return <Video aria-hidden className={cls} />;
  return <FileAudio aria-hidden className={cls} />;
}

export function RecordingMiniPlayer({
  recording,
  playSignal,
  onClose,
}: {
  recording: MiniPlayerRecording;
  playSignal: number;
  onClose(): void;
}) {
  const audio = useRef<HTMLAudioElement>(null);
  const releasedAudio = useReleasedMediaRef(audio);
  const [source, setSource] = useState<string | null>(null);
  const [playing, setPlaying] = useState(false);
  const [current, setCurrent] = useState(0);
  const [mediaDuration, setMediaDuration] = useState<number | null>(null);
  const [rate, setRate] = useState(1);
  const [failure, setFailure] = useState<string | null>(null);
  const duration = mediaDuration ?? recording.duration ?? 0;

  const refused = (media: HTMLAudioElement, error: unknown) => {
    setPlaying(false);
    const reason = playRefusalReason(media, error);
    if (reason) setFailure(reason);
  };

  useEffect(() => {
    let live = true;
    setSource(null);
    setCurrent(0);
    setMediaDuration(null);
    setPlaying(false);
    setFailure(null);
    invoke("get_recording_audio_path", { recordingId: recording.id })
      .then((path) => {
        if (live && typeof path === "string" && path) setSource(assetUrl(path));
      })
      .catch((error) => console.error("[MiniPlayer] No audio for this recording:", error));
    return () => {
      live = false;
    };
  }, [recording.id]);

  useEffect(() => {
    const media = audio.current;
    if (!media || !source) return;
    media.currentTime = 0;
    media.load();
    media.play().then(
      // A file that failed meanwhile stays failed: its error has said so.
      () => {
        if (!media.error) setPlaying(true);
      },
      (error) => {
        if (playRefusalReason(media, error)) refused(media, error);
      },
    );
  }, [source]);

  const toggle = () => {
    const media = audio.current;
    if (playing) {
      media?.pause();
      setPlaying(false);
      return;
    }
    setPlaying(true);
    if (media && source) media.play().catch((error) => refused(media, error));
  };

  const seenSignal = useRef(playSignal);
  useEffect(() => {
    if (playSignal === seenSignal.current) return;
    seenSignal.current = playSignal;
    toggle();
    // The toggle reads the latest state; only the signal triggers it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [playSignal]);

  const seek = (to: number) => {
    setCurrent(to);
    if (audio.current && source) audio.current.currentTime = to;
  };

  const seekFromPointer = (e: PointerEvent<HTMLDivElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    if (box.width <= 0 || duration <= 0) return;
    seek(Math.min(1, Math.max(0, (e.clientX - box.left) / box.width)) * duration);
  };

  const title = recording.title || "Untitled";
  const fraction = duration > 0 ? Math.min(1, current / duration) : 0;
  return (
    <div data-testid="mini-player" className="flex h-14 items-center gap-3 rounded-[14px] border border-[var(--ql-border-subtle)] bg-[var(--ql-surface-menu)] px-3 shadow-[var(--ql-shadow-float)]">
      <audio
        ref={releasedAudio}
        src={source ?? undefined}
        preload="metadata"
        className="hidden"
        onTimeUpdate={(e) => setCurrent(e.currentTarget.currentTime)}
        onLoadedMetadata={(e) => Number.isFinite(e.currentTarget.duration) && setMediaDuration(e.currentTarget.duration)}
        onEnded={() => setPlaying(false)}
        onError={(e) => {
          console.error("[MiniPlayer] The audio cannot be played:", e.currentTarget.error);
          setPlaying(false);
          setFailure(mediaErrorReason(e.currentTarget.error));
        }}
      >
        <track kind="captions" />
      </audio>
      <button type="button" aria-label={playing ? "Pause" : "Play"} onClick={toggle} className="inline-flex size-9 items-center justify-center rounded-full bg-[var(--ql-fg-primary)] text-[var(--ql-surface-base,var(--background))]">
        {playing ? <Pause aria-hidden className="size-4" /> : <Play aria-hidden className="size-4" />}
      </button>
      <button type="button" aria-label="Back 10 seconds" onClick={() => seek(skipTarget(current, -10, duration))} className="inline-flex size-7 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
        <RotateCcw aria-hidden className="size-4" />
      </button>
      <button type="button" aria-label="Forward 10 seconds" onClick={() => seek(skipTarget(current, 10, duration))} className="inline-flex size-7 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
        <RotateCw aria-hidden className="size-4" />
      </button>
      {failure ? (
        <MediaUnplayable reason={failure} className="min-w-0 flex-1" />
      ) : (
        <div className="flex min-w-0 flex-1 flex-col gap-1">
          <div className="t-label flex min-w-0 items-center gap-1.5">
            <KindIcon recording={recording} />
            <span className="truncate">{title}</span>
          </div>
          <div className="t-caption flex items-center gap-2 tabular-nums text-[var(--ql-fg-secondary)]">
            <span data-testid="player-elapsed">{formatDuration(current)}</span>
            <div
              role="slider"
              aria-label="Seek"
              aria-valuemin={0}
              aria-valuemax={Math.floor(duration)}
              aria-valuenow={Math.floor(current)}
              tabIndex={0}
              className="relative h-1.5 flex-1 cursor-pointer rounded-full bg-[var(--ql-border-subtle)]"
              onPointerDown={(e) => {
                e.currentTarget.setPointerCapture?.(e.pointerId);
                seekFromPointer(e);
              }}
              onPointerMove={(e) => e.buttons === 1 && seekFromPointer(e)}
            >
              <div className="absolute inset-y-0 left-0 rounded-full bg-[var(--ql-fg-primary)]" style={{ width: `${fraction * 100}%` }} />
            </div>
            <span>{formatDuration(duration)}</span>
          </div>
        </div>
      )}
      <button
        type="button"
        aria-label="Playback speed"
        onClick={() => {
          const next = nextRate(rate);
          setRate(next);
          if (audio.current) audio.current.playbackRate = next;
        }}
        className="t-label min-w-10 rounded-full px-2 py-1 hover:bg-[var(--ql-surface-hover)]"
      >
        {`${rate}x`}
      </button>
      <button type="button" aria-label="Close player" onClick={onClose} className="inline-flex size-7 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
        <X aria-hidden className="size-4" />
      </button>
    </div>
  );
}
