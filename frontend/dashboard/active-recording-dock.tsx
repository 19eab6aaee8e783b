// The small bar above the ask bar while a recording runs that is not the
// one on screen: how long it has run, what its controls are doing, and a
// way back to it.

import { useEffect, useRef, useState } from "react";
import { Mic, Monitor } from "lucide-react";

import type { ControlState } from "../recording/recording-snapshot";
import { TickingText } from "../recording-detail/live-parts";
import { useDockPlacement } from "../ui/dock-placement";
import { everySecondOnTheBeat } from "../ui/second-beat";
import { BlinkingDot } from "../library/recordings/live-badge";
import { recordingType, type LocalRecording } from "../library/recordings/recording-model";

/** The eight meeting colours a recording with an event title is marked with. */
export const MEETING_COLORS = ["#7c5cff", "#2f80ed", "#00a3a3", "#27ae60", "#e2b203", "#f2994a", "#eb5757", "#d16ba5"];

/** "m:ss", or "h:mm:ss" from one hour. */
export function formatDockElapsed(totalSeconds: number): string {
  const s = Math.max(0, Math.floor(totalSeconds));
  const hours = Math.floor(s / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  const seconds = String(s % 60).padStart(2, "0");
  return hours > 0 ? `${hours}:${String(minutes).padStart(2, "0")}:${seconds}` : `${minutes}:${seconds}`;
}

/** The colour number (1 to 8) of a title: h = h × 31 + code, in 32-bit signed arithmetic. */
export function meetingColorNumber(title: string): number {
  let h = 0;
  for (let i = 0; i < title.length; i++) h = (Math.imul(h, 31) + title.charCodeAt(i)) | 0;
  return (((h % 8) + 8) % 8) + 1;
}

type DockRow = Pick<LocalRecording, "id" | "title" | "event_title" | "kind" | "capture_mode" | "created_at">;

export function dockTitle(row: DockRow): string {
  if (row.event_title) return row.event_title;
  if (row.title) return row.title;
  return recordingType(row) === "screen" ? "Screen recording" : "New recording";
}

const WORDS: Partial<Record<ControlState, string>> = {
  pausing: "Pausing",
  resuming: "Resuming",
  stopping: "Stopping",
  partial: "Partially paused",
  uncertain: "Check recording",
  paused: "Paused",
};

const SPOKEN: Partial<Record<ControlState, string>> = {
  pausing: "Waiting for every recording source to pause",
  resuming: "Waiting for every recording source to resume",
  stopping: "Waiting for recording capture to stop",
  partial: "Paused on this device; the team recording continues",
  uncertain: "Quillory could not confirm every recording source",
  paused: "Capture is paused",
};

export interface DockLook {
  /** The state word, shown after a warning dot, or null for the red pulsing dot alone. */
  word: string | null;
  /** What a screen reader says about the state. */
  spoken: string;
}

export function dockLook(row: DockRow, status: "recording" | "paused", control: ControlState, message: string | null): DockLook {
  const kind = recordingType(row);
  const paused = status === "paused";
  const fallbackWord = paused ? "Paused" : kind === "snippet" ? "Dictating" : "Recording";
  const word = WORDS[control] ?? fallbackWord;
  const shown = paused || (control !== "idle" && control !== "recording");
  const fallbackSpoken = paused
    ? "Capture is paused"
    : kind === "snippet"
      ? "Dictation in progress"
      : kind === "screen"
        ? "Screen recording in progress"
        : "Call recording in progress";
  return { word: shown ? word : null, spoken: message || (SPOKEN[control] ?? fallbackSpoken) };
}

/**
 * Paused time, kept in memory for one recording id at a time: a paused
 * status starts a pause when none runs; any other status adds the running
 * pause to the total. Another id drops what was kept.
 */
export class PausedTime {
  private id: string | null = null;
  private total = 0;
  private since: number | null = null;

  observe(id: string, paused: boolean, nowMs: number): void {
    if (id !== this.id) {
      this.id = id;
      this.total = 0;
      this.since = null;
    }
    if (paused) {
      if (this.since === null) this.since = nowMs;
    } else if (this.since !== null) {
      this.total += nowMs - this.since;
      this.since = null;
    }
  }

  /** Paused milliseconds of `id` up to `nowMs`, the running pause included. */
  pausedMs(id: string, nowMs: number): number {
    if (id !== this.id) return 0;
    return this.total + (this.since === null ? 0 : nowMs - this.since);
  }
}

/** Whole seconds since the row began (now when its start cannot be read), less the paused time. */
export function dockElapsedSeconds(row: DockRow, pausedMs: number, nowMs: number): number {
  const started = Date.parse(row.created_at);
  const from = Number.isFinite(started) ? started : nowMs;
  return Math.max(0, Math.floor((nowMs - from - pausedMs) / 1000));
}

const pausedTime = new PausedTime();

/**
 * The dock's running time, read on the clock at each second's beat while the
 * recording runs, as the bar's and the recording page's: only this text
 * draws again each second, not the dock, and in the same moment as theirs.
 */
function DockElapsed({ row, paused }: { row: DockRow; paused: boolean }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    setNow(Date.now());
    if (paused) return;
    return everySecondOnTheBeat(() => setNow(Date.now()));
  }, [paused, row.id]);
  return (
    <span data-testid="dock-elapsed" className="text-[var(--ql-fg-secondary)]">
      <TickingText text={formatDockElapsed(dockElapsedSeconds(row, pausedTime.pausedMs(row.id, now), now))} />
    </span>
  );
}

export function ActiveRecordingDock({
  row,
  status,
  controlState,
  controlMessage,
  askBarBelow,
  onOpen,
}: {
  row: DockRow;
  status: "recording" | "paused";
  controlState: ControlState;
  controlMessage: string | null;
  askBarBelow: boolean;
  onOpen(): void;
}) {
  const wrapper = useRef<HTMLDivElement>(null);
  const paused = status === "paused";
  pausedTime.observe(row.id, paused, Date.now());

  const kind = recordingType(row);
  const title = dockTitle(row);
  const look = dockLook(row, status, controlState, controlMessage);
  const colored = kind === "meeting" && !!row.event_title;
  const placement = useDockPlacement(wrapper, askBarBelow);
  const onArea = placement.width !== undefined;
  return (
    <div
      ref={wrapper}
      data-testid="active-recording-dock-place"
      className={`pointer-events-none absolute z-20 flex justify-center ${onArea ? "" : "px-4"}`}
      style={placement}
    >
      <button
        type="button"
        data-testid="active-recording-dock"
        onClick={onOpen}
        aria-label={`Return to active recording: ${title}`}
        className={`t-label pointer-events-auto flex w-full ${onArea ? "" : "max-w-[620px]"} items-center gap-2 rounded-full border border-[var(--ql-border-subtle)] bg-[var(--ql-surface-menu)] px-4 py-2 shadow-[var(--ql-shadow-float)]`}
      >
        {look.word === null ? (
          <span aria-hidden className="flex shrink-0 text-[var(--ql-status-recording)]">
            <BlinkingDot blinking className="size-2" testId="dock-dot" />
          </span>
        ) : (
          <>
            <span aria-hidden data-testid="dock-dot" className="size-2 shrink-0 rounded-full bg-[var(--ql-status-paused)]" />
            <span data-testid="dock-word">{look.word}</span>
            <span aria-hidden>·</span>
          </>
        )}
        <span className="sr-only" data-testid="dock-spoken">
          {look.spoken}
        </span>
        <DockElapsed row={row} paused={paused} />
        {colored && (
          <span
            aria-hidden
            data-testid="dock-color"
            data-color={meetingColorNumber(title)}
            className="size-2.5 shrink-0 rounded-sm"
            style={{ backgroundColor: MEETING_COLORS[meetingColorNumber(title) - 1] }}
          />
        )}
        {kind === "screen" && <Monitor aria-hidden data-testid="dock-icon" className="size-3.5 shrink-0" />}
        {kind === "snippet" && <Mic aria-hidden data-testid="dock-icon" className="size-3.5 shrink-0" />}
        <span className="min-w-0 flex-1 truncate text-left">{title}</span>
        <span className="shrink-0 text-[var(--ql-fg-secondary)]">Open</span>
      </button>
    </div>
  );
}
