// The parts of the detail page that exist only while its recording is being
// captured: the status pill with the time recorded, and the notice card about
// microphone and system-audio problems the capture reports.

import { Mic, MicOff, Volume2, VolumeX, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useOptionalRecordingStatus } from "../recording/recording-status-provider";
import { invoke, type CommandReplies, type PartialReply } from "../shell/bridge";
import { useListen } from "../shell/listeners";
import { deviceWord, systemSettingsAvailable } from "../shell/platform";
import { useKeepClearOfToasts } from "../shell/window-toaster";
import { everySecondOnTheBeat } from "../ui/second-beat";
import { Tooltip } from "../ui/tooltip";

export function elapsedText(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

export interface PillState {
  label: string;
  message: string;
  warning: boolean;
  pulse: boolean;
}

export function livePill(status: string, controlState: string, controlMessage: string | null, dictating: boolean, device: string = deviceWord()): PillState {
  let label: string;
  let message: string;
  if (controlState === "pausing") [label, message] = ["Pausing", "Waiting for every recording source to pause."];
  else if (controlState === "resuming") [label, message] = ["Resuming", "Waiting for every recording source to resume."];
  else if (controlState === "stopping") [label, message] = ["Stopping", "Waiting for recording capture to stop."];
  else if (controlState === "partial") [label, message] = ["Partially paused", "Paused on this device. The team recording continues."];
  else if (controlState === "uncertain") [label, message] = ["Check recording state", "Quillory could not confirm every recording source."];
  else if (status === "paused" || controlState === "paused") [label, message] = ["Paused", "Every controllable recording source is paused."];
  else if (dictating) [label, message] = ["Dictating", "Dictation is in progress."];
  else [label, message] = [`Recording on this ${device}`, "Recording is in progress."];
  const warning = status === "paused" || (controlState !== "idle" && controlState !== "recording");
  return { label, message: controlMessage || message, warning, pulse: label === "Dictating" || label.startsWith("Recording on this ") };
}

/**
 * Seconds recorded of `recordingId`, read at once and once a second while
 * `live`. In a window whose recording status already polls the core once a
 * second, its readings serve: a second poll of the same answer would only
 * wake the page and the core again.
 */
export function useElapsed(recordingId: string, live: boolean): number | null {
  const [elapsed, setElapsed] = useState<number | null>(null);
  const status = useOptionalRecordingStatus();
  const shared = status?.pollsStatus ? status.controller : null;
  useEffect(() => {
    setElapsed(null);
    if (!live) return;
    let cancelled = false;
    const apply = (a: PartialReply<CommandReplies["get_recording_status"]> | null) => {
      if (cancelled) return;
      setElapsed(a?.session_id === recordingId && typeof a.active_elapsed_seconds === "number" ? a.active_elapsed_seconds : null);
    };
    if (shared) {
      const release = shared.onStatusReading(apply);
      shared.refreshStatus().catch(() => {});
      return () => {
        cancelled = true;
        release();
      };
    }
    let inFlight = false;
    const tick = () => {
      if (inFlight) return;
      inFlight = true;
      invoke("get_recording_status")
        .then(apply)
        .catch(() => {})
        .finally(() => {
          inFlight = false;
        });
    };
    tick();
    const stop = everySecondOnTheBeat(tick);
    return () => {
      cancelled = true;
      stop();
    };
  }, [recordingId, live, shared]);
  return elapsed;
}

/**
 * Now, while `running`, as it changes on the clock's face: once a minute (a
 * page that shows the time of day draws again when the minute turns, not
 * every second). Otherwise the time it was first read.
 */
export function useMinuteClock(running: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!running) return;
    let timer: ReturnType<typeof setTimeout>;
    const next = () => {
      const at = Date.now();
      setNow(at);
      timer = setTimeout(next, 60_000 - (at % 60_000) + 50);
    };
    next();
    return () => clearTimeout(timer);
  }, [running]);
  return now;
}

/**
 * Text that changes every second (a running time) in a box of its own size:
 * without the containment a new digit lays the page out again around it,
 * and the window is redrawn from the pill to its bottom edge each second.
 * The box is as wide as the text in digits, which stay the same width.
 */
export function TickingText({ text }: { text: string }) {
  return (
    <span data-testid="ticking-text" className="inline-block tabular-nums" style={{ contain: "strict", width: `${text.length}ch`, height: "1lh" }}>
      {text}
    </span>
  );
}

/**
 * The status pill with the time recorded, polled once a second by the pill
 * itself: only the pill draws again each second, not the page around it.
 * Its dot beats with the seconds (a running CSS animation would redraw the
 * window at the display's frame rate for the whole recording).
 */
export function LivePill({ pill, recordingId }: { pill: PillState; recordingId: string }) {
  const device = deviceWord();
  const elapsed = useElapsed(recordingId, true);
  const dim = pill.pulse && elapsed !== null && Math.floor(elapsed) % 2 === 1;
  return (
    <Tooltip label={`${pill.message} Time recorded on this ${device} excludes pauses.`} side="bottom" align="start">
      <div
        role="status"
        aria-live="polite"
        data-testid="live-pill"
        className={`t-label inline-flex w-fit items-center gap-2 rounded-full px-3 py-1 ${pill.warning ? "bg-[var(--ql-surface-warning,#fff4d6)] text-[var(--ql-fg-warning,#8a5a00)]" : "bg-[var(--ql-surface-destructive,#fde8e8)] text-[var(--ql-fg-destructive,#c62828)]"}`}
      >
        {/* Dimmed by its colour, not its opacity: a translucent element gets a layer of its own, and the layer coming and going redraws the page around it. */}
        <span
          aria-hidden
          data-testid="live-pill-dot"
          data-dim={dim || undefined}
          className="size-2 rounded-full"
          style={{ backgroundColor: dim ? "color-mix(in srgb, currentColor 40%, transparent)" : "currentColor" }}
        />
        <span>
          {pill.label}
          {elapsed !== null && (
            <>
              {" "}
              <TickingText text={elapsedText(elapsed)} />
            </>
          )}
        </span>
      </div>
    </Tooltip>
  );
}

type Mark = "mic" | "mic-off" | "mic-silent" | "muted" | "no-audio";

export interface Notice {
  id?: string;
  text: string;
  mark?: Mark;
  tone: "error" | "warning" | "info";
  dismissible: boolean;
  /** The system settings page its "Settings" button opens. */
  settings?: string;
}

const MISSING_ID = "mic-audio-missing";
const NO_SYSTEM_AUDIO_ID = "system-audio-inactive";

/** The device and general notices of a live page. */
export function useCaptureNotices(enabled: boolean) {
  const [device, setDevice] = useState<Notice | null>(null);
  const [general, setGeneral] = useState<Notice | null>(null);
  useEffect(() => {
    if (!enabled) {
      setDevice(null);
      setGeneral(null);
    }
  }, [enabled]);
  const tag = "RecordingDetail";
  const opts = { enabled };
  useListen<{ status?: unknown; error?: unknown }>(
    "microphone-capture-state",
    ({ payload }) => {
      if (payload?.status === "unavailable") {
        const error = typeof payload.error === "string" && payload.error.trim() ? payload.error : "The selected microphone is unavailable. Choose another microphone in Dozovoza settings.";
        setDevice({ text: error, mark: "mic-off", tone: "error", dismissible: false });
      } else if (payload?.status === "capturing") setDevice(null);
    },
    tag,
    opts,
  );
  useListen<{ device?: unknown; reason?: unknown }>(
    "mic-audio-missing",
    ({ payload }) => {
      const name = typeof payload?.device === "string" ? payload.device.trim() : "";
      if (payload?.reason === "silent-stream") {
        setGeneral({
          id: MISSING_ID,
          mark: "mic-silent",
          tone: "warning",
          dismissible: true,
          settings: "ms-settings:sound",
          text: name
            ? `No microphone activity yet from ${name}. Speak to test it; if the meter stays flat, check mute and input settings.`
            : "No microphone activity yet. Speak to test it; if the meter stays flat, check mute and input settings.",
        });
      } else {
        setGeneral({ id: MISSING_ID, mark: "mic-silent", tone: "error", dismissible: true, settings: "ms-settings:privacy-microphone", text: "No microphone audio detected. Check microphone permission and the selected input device." });
      }
    },
    tag,
    opts,
  );
  useListen("mic-audio-restored", () => setGeneral((n) => (n?.id === MISSING_ID ? null : n)), tag, opts);
  useListen("mic-audio-stalled", () => setGeneral({ text: "Mic capture stalled. Restarting audio…", mark: "mic", tone: "warning", dismissible: true }), tag, opts);
  useListen("speaker-device-changed", () => setGeneral({ text: "Audio output changed. Reconnecting system audio.", tone: "info", dismissible: true }), tag, opts);
  useListen<{ muted?: unknown }>(
    "system-audio-muted",
    ({ payload }) =>
      setGeneral({
        text: payload?.muted === true ? "Output is muted — system audio is recording as silence." : "Output volume is at zero — system audio is recording as silence.",
        mark: "muted",
        tone: "warning",
        dismissible: true,
      }),
    tag,
    opts,
  );
  useListen("system-audio-unmuted", () => setGeneral(null), tag, opts);
  const clearNoAudio = () => setGeneral((n) => (n?.id === NO_SYSTEM_AUDIO_ID ? null : n));
  useListen("system-audio-capture-started", clearNoAudio, tag, opts);
  useListen("system-audio-active", clearNoAudio, tag, opts);
  useListen("system-audio-inactive", () => setGeneral({ id: NO_SYSTEM_AUDIO_ID, text: "No system audio detected. Is something playing?", mark: "no-audio", tone: "info", dismissible: true }), tag, opts);
  return { shown: device ?? general, dismiss: () => setGeneral(null) };
}

function MarkIcon({ mark }: { mark?: Mark }) {
  if (mark === "mic-off" || mark === "mic-silent") return <MicOff aria-hidden className="size-4 shrink-0" />;
  if (mark === "mic") return <Mic aria-hidden className="size-4 shrink-0" />;
  if (mark === "muted" || mark === "no-audio") return <VolumeX aria-hidden className="size-4 shrink-0" />;
  return <Volume2 aria-hidden className="size-4 shrink-0" />;
}

export function NoticeCard({
  notice,
  onDismiss,
  onSettings,
  settingsAvailable = systemSettingsAvailable(),
}: {
  notice: Notice;
  onDismiss(): void;
  onSettings(page: string): void;
  /** The system's settings pages can be opened here; without them the card offers no "Settings" button. */
  settingsAvailable?: boolean;
}) {
  const ref = useRef<HTMLDivElement>(null);
  // Bottom centre, where the window's toasts would cover it at the
  // dashboard's usual widths: they stack above it instead.
  useKeepClearOfToasts(ref);
  const colours =
    notice.tone === "error"
      ? "bg-[var(--ql-surface-destructive,#fde8e8)] text-[var(--ql-fg-destructive,#c62828)]"
      : notice.tone === "warning"
        ? "bg-[var(--ql-surface-warning,#fff4d6)] text-[var(--ql-fg-warning,#8a5a00)]"
        : "bg-[var(--ql-surface-menu)] text-[var(--ql-fg-primary)]";
  return (
    <div ref={ref} role={notice.tone === "error" ? "alert" : "status"} data-testid="capture-notice" data-ql-box="capture-notice" className={`absolute bottom-6 left-1/2 z-30 flex w-[356px] -translate-x-1/2 flex-col gap-2 rounded-[12px] p-3 shadow-[var(--ql-shadow-float)] ${colours}`}>
      <div className="flex items-start gap-2">
        <MarkIcon mark={notice.mark} />
        <p className="t-body-sm flex-1">{notice.text}</p>
        {notice.dismissible && (
          <button type="button" aria-label="Close" onClick={onDismiss} className="rounded-full p-0.5 hover:bg-black/10">
            <X aria-hidden className="size-3.5" />
          </button>
        )}
      </div>
      {notice.settings && settingsAvailable && (
        <button type="button" className="t-label w-fit rounded-full border border-current px-3 py-0.5" onClick={() => onSettings(notice.settings!)}>
          Settings
        </button>
      )}
    </div>
  );
}
