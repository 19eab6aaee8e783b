// The floating recording bar: the main window's capsule with the recording
// and dictation controls. It reports its painted size to the core, which
// shapes the see-through window around it.

import {
  AlertTriangle,
  AudioLines,
  ChevronDown,
  ChevronUp,
  Circle,
  FileText,
  GripVertical,
  History,
  Loader2,
  Mic,
  Monitor,
  NotebookPen,
  Pause,
  Play,
  Settings,
  Square,
  TextQuote,
  X,
} from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { emit, invoke } from "../shell/bridge";
import { useListen } from "../shell/listeners";
import { readFlag, writeFlag, writeKey } from "../shell/storage";
import { setWindowPosition, startWindowDrag } from "../shell/window-shell";
import { recordingNavigation } from "../recording/recording-page";
import { useRecordingStatus, type RecordingStatusValue } from "../recording/recording-status-provider";
import { everySecondOnTheBeat } from "../ui/second-beat";
import { Tooltip } from "../ui/tooltip";
import {
  BAR_MARGIN,
  METER_FRAME_MS,
  NO_REPORT,
  compactMeterHeight,
  dictationMeterHeight,
  dictationMeterWeights,
  formatElapsed,
  meterStep,
  TOOLTIP_MAX_WIDTH,
  placeAfterFlip,
  sizeReport,
  tooltipRoom,
  type LastReport,
} from "./bar-geometry";

const HOVER_HOLD_MS = 10_000;
const FLIP_PLACE_DELAY_MS = 80;
const SETTINGS_EVENT_DELAY_MS = 100;

// ---- actions shared with the main window's duties ----

export async function openDashboardTab(tab: string): Promise<void> {
  const payload = { tab };
  await invoke("set_pending_dashboard_navigation", { payload }).catch(() => {});
  await invoke("open_dashboard_window").catch((error) => console.error("[FloatingBar] Failed to open the dashboard:", error));
  await emit("navigate-dashboard", payload).catch(() => {});
}

/**
 * Opens the dashboard's settings. The core's own opener keeps the request
 * for a dashboard that is still loading, which an event alone would miss;
 * without it, the dashboard is opened and asked by event.
 */
export async function openSettings(): Promise<void> {
  try {
    await invoke("open_settings_window", {});
    return;
  } catch (error) {
    console.warn("[FloatingBar] Opening the settings through the core failed; asking the dashboard:", error);
  }
  await invoke("open_dashboard_window").catch((error) => console.error("[FloatingBar] Failed to open the dashboard:", error));
  setTimeout(() => void emit("open-settings-modal", {}).catch(() => {}), SETTINGS_EVENT_DELAY_MS);
}

async function openRecordingSection(recordingId: string | null, section: "notes" | "transcript"): Promise<void> {
  const id = recordingId ?? (await invoke("get_current_recording_id").catch(() => null));
  if (typeof id !== "string" || id.length === 0) return;
  const payload = recordingNavigation(id, section);
  await invoke("set_pending_dashboard_navigation", { payload }).catch(() => {});
  await invoke("open_dashboard_window").catch((error) => console.error("[FloatingBar] Failed to open the dashboard:", error));
  await emit("navigate-dashboard", payload).catch(() => {});
}

export async function requestDictation(): Promise<void> {
  try {
    console.info("[App][DictationTrigger] requestDictation", { action: "toggle", source: "ui" });
    writeKey("dictation_request", "toggle");
    await invoke("open_dictation_window");
    await emit("dictation-request", { action: "toggle" });
  } catch (error) {
    console.error("Failed to request dictation:", error);
  }
}

// ---- hooks ----

/** Hover from the core's cursor reports (the bar never takes focus), pointer events and a held button. */
function useBarHover(capsule: React.RefObject<HTMLDivElement | null>) {
  const [cursorInside, setCursorInside] = useState(false);
  const [pointerInside, setPointerInside] = useState(false);
  const [held, setHeld] = useState(false);
  const [hoveredControl, setHoveredControl] = useState<string | null>(null);

  useListen<{ x?: unknown; y?: unknown } | null>(
    "floating-bar-cursor",
    ({ payload }) => {
      if (!payload || typeof payload.x !== "number" || typeof payload.y !== "number") {
        setCursorInside(false);
        setHoveredControl(null);
        return;
      }
      setCursorInside(true);
      const target = document.elementFromPoint(payload.x, payload.y)?.closest<HTMLElement>("[data-bar-control]");
      setHoveredControl(target?.dataset.barControl ?? null);
    },
    "FloatingBar",
    { failureMessage: "[FloatingBar] Failed to listen for cursor position" },
  );

  useEffect(() => {
    if (!held) return;
    const release = () => setHeld(false);
    const timer = setTimeout(release, HOVER_HOLD_MS);
    window.addEventListener("mouseup", release);
    window.addEventListener("blur", release);
    return () => {
      clearTimeout(timer);
      window.removeEventListener("mouseup", release);
      window.removeEventListener("blur", release);
    };
  }, [held]);

  useEffect(() => {
    const el = capsule.current;
    if (!el) return;
    const enter = () => setPointerInside(true);
    const leave = () => setPointerInside(false);
    const down = () => setHeld(true);
    el.addEventListener("pointerenter", enter);
    el.addEventListener("pointerleave", leave);
    el.addEventListener("mousedown", down);
    return () => {
      el.removeEventListener("pointerenter", enter);
      el.removeEventListener("pointerleave", leave);
      el.removeEventListener("mousedown", down);
    };
  }, [capsule]);

  return { hovered: cursorInside || pointerInside || held, hoveredControl };
}

type MeterKind = "dictation" | "compact" | "canvas";

/**
 * The levels the meter shows. The core reports them four times a second
 * while a recording runs (ten during a dictation snippet); drawing each one
 * costs the bar's web view a full frame, for the whole recording. So the
 * meter takes the loudest level since its last frame four times a second,
 * on the whole pixels of its bars' height, and draws only when a bar's
 * height changes. The reports and the frames run on two clocks, so a frame
 * that got no report keeps the last level; a second one in a row shows
 * silence. Only the meter calls this: nothing else of the bar draws again.
 */
function useMeterLevels(kind: MeterKind): { mic: number; speaker: number } {
  // The loudest level since the last frame; null when none came.
  const loudest = useRef<{ mic: number; speaker: number } | null>(null);
  const framesWithout = useRef(0);
  const [shown, setShown] = useState({ mic: 0, speaker: 0 });
  useListen<{ mic?: unknown; speaker?: unknown }>(
    "audio-levels",
    ({ payload }) => {
      const mic = typeof payload?.mic === "number" ? payload.mic : 0;
      const speaker = typeof payload?.speaker === "number" ? payload.speaker : 0;
      const was = loudest.current ?? { mic: 0, speaker: 0 };
      loudest.current = { mic: Math.max(was.mic, mic), speaker: Math.max(was.speaker, speaker) };
    },
    "FloatingBar",
  );
  useEffect(() => {
    const timer = setInterval(() => {
      const got = loudest.current;
      loudest.current = null;
      if (got) framesWithout.current = 0;
      else if (++framesWithout.current < 2) return;
      const level = got ?? { mic: 0, speaker: 0 };
      const next = { mic: meterStep(kind, level.mic), speaker: meterStep(kind, level.speaker) };
      setShown((prev) => (prev.mic === next.mic && prev.speaker === next.speaker ? prev : next));
    }, METER_FRAME_MS);
    return () => clearInterval(timer);
  }, [kind]);
  return shown;
}

/** Whether the current recording is a dictation snippet; asked again at each status change. */
function useIsSnippet(status: string, recordingId: string | null): boolean {
  const [snippet, setSnippet] = useState(false);
  useEffect(() => {
    let live = true;
    if (status === "idle") {
      setSnippet(false);
      return;
    }
    (async () => {
      const id = recordingId ?? (await invoke("get_current_recording_id").catch(() => null));
      if (!id) return live && setSnippet(false);
      const row = await invoke("get_recording", { id }).catch(() => null);
      if (live) setSnippet(row?.kind === "snippet");
    })();
    return () => {
      live = false;
    };
  }, [status, recordingId]);
  return snippet;
}

function useScreenRecordingSupported(): boolean {
  const [supported, setSupported] = useState(false);
  useEffect(() => {
    let live = true;
    invoke("screen_recording_supported")
      .then((answer) => live && setSupported(answer === true))
      .catch(() => live && setSupported(false));
    return () => {
      live = false;
    };
  }, []);
  return supported;
}

function useMeetingOffer(recording: boolean): [string | null | undefined, () => void] {
  // undefined: no offer; null: an offer without an application name.
  const [offer, setOffer] = useState<string | null | undefined>(undefined);
  const clear = useCallback(() => setOffer(undefined), []);
  useListen<{ app_name?: unknown }>(
    "meeting-suggest-recording",
    ({ payload }) => {
      if (recording) return;
      const name = payload?.app_name;
      setOffer(typeof name === "string" && name.length > 0 ? name : null);
    },
    "FloatingBar",
  );
  useListen<{ captureMode?: unknown }>(
    "recording-start-intent",
    ({ payload }) => {
      if (payload?.captureMode === "screen") clear();
    },
    "FloatingBar",
  );
  useListen("meeting-ended", clear, "FloatingBar");
  const [wasRecording, setWasRecording] = useState(recording);
  if (recording !== wasRecording) {
    setWasRecording(recording);
    if (recording) setOffer(undefined);
  }
  return [offer, clear];
}

/** Now, read again on each second's beat while `active`. */
function useNow(active: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    return everySecondOnTheBeat(() => setNow(Date.now()));
  }, [active]);
  return now;
}

/** Reports the capsule's size to the core after every layout change. */
function useSizeReporting(capsule: React.RefObject<HTMLDivElement | null>, vertical: boolean): { width: number; height: number; left?: number; top?: number } {
  const last = useRef<LastReport>(NO_REPORT);
  const [paint, setPaint] = useState<{ width: number; height: number; left?: number; top?: number }>({ width: 0, height: 0 });
  useLayoutEffect(() => {
    const el = capsule.current;
    if (!el) return;
    const measure = () => {
      const rect = el.getBoundingClientRect();
      const { report, next } = sizeReport(last.current, rect.width, rect.height, vertical);
      last.current = next;
      if (!report.paint) return;
      const now = report.paint;
      setPaint((p) => (p.width === now.width && p.height === now.height && p.left === now.left && p.top === now.top ? p : now));
      invoke("set_floating_bar_paint", report.paint).catch(() => {});
      if (report.window) {
        invoke("set_floating_bar_window", report.window).catch((error) => console.error("Failed to resize window:", error));
      }
    };
    measure();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(el);
    return () => observer?.disconnect();
  }, [capsule, vertical]);
  return paint;
}

// ---- pieces ----

function BarButton({
  control,
  label,
  hovered,
  vertical,
  onClick,
  disabled,
  onTooltip,
  children,
}: {
  control: string;
  label: string;
  hovered: string | null;
  vertical: boolean;
  onClick: () => void;
  disabled?: boolean;
  onTooltip: () => void;
  children: ReactNode;
}) {
  // The page's own tooltip: the toolkit's would be a black box on a screen
  // without a compositor, over the very button it names. It shows in the
  // room the window keeps beside the capsule (tooltipRoom), never over
  // another button.
  return (
    <Tooltip label={label} sideOffset={4} side={vertical ? "left" : "top"} maxWidth={TOOLTIP_MAX_WIDTH} onOpenChange={onTooltip}>
      <button
        type="button"
        data-bar-control={control}
        data-hover={hovered === control || undefined}
        aria-label={label}
        disabled={disabled}
        onClick={onClick}
        className="floating-bar-btn flex h-[30px] w-[30px] shrink-0 items-center justify-center rounded-full text-[var(--floating-bar-fg)] transition-colors hover:bg-[var(--floating-bar-hover)] data-[hover]:bg-[var(--floating-bar-hover)] disabled:opacity-40"
      >
        {children}
      </button>
    </Tooltip>
  );
}

function Divider({ vertical }: { vertical: boolean }) {
  return <div aria-hidden className={vertical ? "my-0.5 h-px w-5 bg-[var(--floating-bar-border)]" : "mx-0.5 h-5 w-px bg-[var(--floating-bar-border)]"} />;
}

function CompactMeter({ mic, speaker, paused }: { mic: number; speaker: number; paused: boolean }) {
  const bar = (level: number, color: string) => (
    <span className="w-[9px] rounded-[2px]" style={{ height: `${compactMeterHeight(paused ? 0 : level)}px`, background: paused ? "var(--floating-bar-meter-idle, #898780)" : color }} />
  );
  return (
    <div data-meter="compact" aria-hidden className="flex h-[30px] w-[30px] items-center justify-center gap-[2px] [contain:strict]">
      {bar(mic, "var(--floating-bar-meter-mic, #deb2ff)")}
      {bar(speaker, "var(--floating-bar-meter-system, #aef57f)")}
    </div>
  );
}

function CanvasMeter({ mic, speaker, paused }: { mic: number; speaker: number; paused: boolean }) {
  const canvas = useRef<HTMLCanvasElement | null>(null);
  useEffect(() => {
    const el = canvas.current;
    if (!el) return;
    const frame = requestAnimationFrame(() => {
      const ratio = window.devicePixelRatio || 1;
      const cssWidth = el.clientWidth || 30;
      const cssHeight = el.clientHeight || 30;
      if (el.width !== Math.round(cssWidth * ratio)) el.width = Math.round(cssWidth * ratio);
      if (el.height !== Math.round(cssHeight * ratio)) el.height = Math.round(cssHeight * ratio);
      const ctx = el.getContext?.("2d");
      if (!ctx) return;
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.clearRect(0, 0, cssWidth, cssHeight);
      const styles = getComputedStyle(el);
      const color = (name: string, fallback: string) => styles.getPropertyValue(name).trim() || fallback;
      const bars: [number, string][] = [
        [mic, color("--floating-bar-meter-mic", "#deb2ff")],
        [speaker, color("--floating-bar-meter-system", "#aef57f")],
      ];
      const barWidth = 9;
      const gap = 1.5;
      let x = (cssWidth - (2 * barWidth + gap)) / 2;
      for (const [level, fill] of bars) {
        const height = Math.max(2, Math.min(1, (paused ? 0 : level) * 15) * (cssHeight / 2) * 0.9);
        ctx.fillStyle = paused ? color("--floating-bar-meter-idle", "#898780") : fill;
        ctx.beginPath();
        const y = cssHeight / 2 - height / 2;
        if (typeof ctx.roundRect === "function") ctx.roundRect(x, y, barWidth, height, Math.min(2, height / 2));
        else ctx.rect(x, y, barWidth, height);
        ctx.fill();
        x += barWidth + gap;
      }
    });
    return () => cancelAnimationFrame(frame);
  }, [mic, speaker, paused]);
  return <canvas ref={canvas} data-meter="canvas" aria-hidden className="h-[30px] w-[30px] [contain:strict]" />;
}

/** The meter of a recording in progress, fed by the core's levels. */
function LiveMeter({ kind, paused }: { kind: MeterKind; paused: boolean }) {
  const levels = useMeterLevels(kind);
  if (kind === "dictation") return <DictationMeter level={levels.mic} />;
  if (kind === "compact") return <CompactMeter mic={levels.mic} speaker={levels.speaker} paused={paused} />;
  return <CanvasMeter mic={levels.mic} speaker={levels.speaker} paused={paused} />;
}

/** The elapsed time, counted on from the last reading once a second; only this text draws again. */
function ElapsedTime({ seconds, readAt, paused }: { seconds: number; readAt: number; paused: boolean }) {
  const now = useNow(!paused);
  const text = formatElapsed(seconds + (paused ? 0 : Math.max(0, now - readAt) / 1000));
  // A box of the text's own size: a new second redraws only the digits.
  return (
    <span
      data-testid="bar-elapsed"
      role="timer"
      aria-label="Elapsed recording time"
      className="t-micro inline-block text-center tabular-nums text-[var(--floating-bar-fg-muted)]"
      style={{ contain: "strict", width: `${text.length}ch`, height: "1lh" }}
    >
      {text}
    </span>
  );
}

function DictationMeter({ level, bars = 6, gap = 2 }: { level: number; bars?: number; gap?: number }) {
  return (
    <div data-meter="dictation" aria-hidden className="flex h-[30px] items-center justify-center [contain:content]" style={{ gap: `${gap}px` }}>
      {dictationMeterWeights(bars).map((weight, i) => (
        <span
          key={i}
          className="w-[2px] rounded-full transition-[height] duration-75"
          style={{ height: `${dictationMeterHeight(level, weight)}px`, background: "var(--floating-bar-meter-mic, #deb2ff)" }}
        />
      ))}
    </div>
  );
}

/** The pause button's label, by control state. */
export function pauseButtonLabel(rec: Pick<RecordingStatusValue, "controlState" | "controlMessage" | "status" | "pauseUnavailableReason">): string {
  const action = rec.status === "paused" ? "Resume recording" : "Pause recording";
  switch (rec.controlState) {
    case "pausing":
      return rec.controlMessage ?? "Pausing every recording source…";
    case "resuming":
      return rec.controlMessage ?? "Resuming every recording source…";
    case "stopping":
      return rec.controlMessage ?? "Stopping recording…";
    default:
      if (rec.pauseUnavailableReason && rec.status !== "paused") return rec.pauseUnavailableReason;
      return rec.controlMessage ? `${rec.controlMessage} ${action}.` : action;
  }
}

export function barStatusText(controlState: string, status: string): string | null {
  switch (controlState) {
    case "pausing":
      return "Pausing…";
    case "resuming":
      return "Resuming…";
    case "stopping":
      return "Stopping…";
    case "partial":
      return "Partially paused";
    case "uncertain":
      return "Check recording status";
    default:
      return status === "paused" ? "Paused" : null;
  }
}

// ---- the bar ----

export function FloatingBar() {
  const rec = useRecordingStatus();
  const capsule = useRef<HTMLDivElement | null>(null);
  const [vertical, setVertical] = useState(() => readFlag("ui_bar_vertical", true));
  const [collapsed, setCollapsed] = useState(() => readFlag("ui_collapsed", true));
  const { hovered, hoveredControl } = useBarHover(capsule);
  const recording = rec.status !== "idle";
  const paused = rec.status === "paused";
  const snippet = useIsSnippet(rec.status, rec.recordingId);
  const screenSupported = useScreenRecordingSupported();
  const [offer, clearOffer] = useMeetingOffer(recording);
  const paint = useSizeReporting(capsule, vertical);
  // A tooltip opened or closed in the room beside the capsule: on a screen
  // without a compositor the window's shape is what the page painted when
  // it was last taken, so it is taken again once the tooltip has drawn (or
  // gone), else the tooltip shows cut to the capsule's edge.
  const reportTooltip = useCallback(() => {
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        invoke("set_floating_bar_paint", { ...paint, tooltip: true }).catch(() => {});
      }),
    );
  }, [paint]);

  useListen<{ vertical?: unknown }>(
    "floating-bar-orientation-changed",
    ({ payload }) => {
      if (typeof payload?.vertical === "boolean") setVertical(payload.vertical);
    },
    "FloatingBar",
  );

  // After a flip (not the first layout) the window moves to the screen's right edge.
  const firstLayout = useRef(true);
  const latestPaint = useRef(paint);
  latestPaint.current = paint;
  useEffect(() => {
    if (firstLayout.current) {
      firstLayout.current = false;
      return;
    }
    const timer = setTimeout(() => {
      const s = window.screen as Screen & { availLeft?: number; availTop?: number };
      const area = { left: s.availLeft ?? 0, top: s.availTop ?? 0, width: s.availWidth, height: s.availHeight };
      const { x, y } = placeAfterFlip(area, latestPaint.current);
      setWindowPosition(x, y).catch((error) => console.error("[FloatingBar] Failed to re-place after the flip:", error));
    }, FLIP_PLACE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [vertical]);

  const toggleCollapsed = () => {
    setCollapsed((c) => {
      writeFlag("ui_collapsed", !c);
      return !c;
    });
  };

  const startAudio = () => {
    clearOffer();
    rec.start({ origin: "manual" }).catch((error) => console.error("[FloatingBar] Failed to start recording:", error));
  };
  const stop = () => void rec.stop("manual");
  const pauseOrResume = () => {
    (paused ? rec.resume() : rec.pause()).catch((error) => console.error("[RecordingControl] Pause/resume failed", error));
  };

  const onMouseDown = (event: React.MouseEvent) => {
    if (event.button !== 0) return;
    const target = event.target as Element;
    // The grip is drawn by its icon: a press on the icon is a press on the
    // grip, whereas the buttons' icons belong to their buttons.
    const onGrip = target.closest('[data-bar-control="grip"]') !== null;
    if (!onGrip && target.closest("button, svg, [data-meter]")) return;
    startWindowDrag().catch((error) => console.error("Failed to start dragging:", error));
  };

  const busyIcon = rec.controlState === "pausing" || rec.controlState === "resuming" || rec.controlState === "stopping";
  const pauseIcon = busyIcon ? (
    <Loader2 className="size-4 animate-spin" />
  ) : rec.controlState === "uncertain" ? (
    <AlertTriangle className="size-4" />
  ) : paused ? (
    <Play className="size-4" />
  ) : (
    <Pause className="size-4" />
  );
  const pauseDisabled = rec.busy || (!paused && !rec.pauseAvailable);
  const statusText = barStatusText(rec.controlState, rec.status);
  const showHoverOnly = hovered || !collapsed;
  // A failed live transcript turns the badge into a warning: in place, so
  // that no button moves under the pointer.
  const liveFailure = recording && !snippet ? rec.liveTranscriptFailure : null;
  const b = (control: string, label: string, onClick: () => void, icon: ReactNode, disabled?: boolean) => (
    <BarButton key={control} control={control} label={label} hovered={hoveredControl} vertical={vertical} onClick={onClick} disabled={disabled} onTooltip={reportTooltip}>
      {icon}
    </BarButton>
  );
  const dictate = b("dictate", "Dictate", () => void requestDictation(), <Mic className="size-4" />);
  const expandButton = collapsed
    ? b("expand", "Expand", toggleCollapsed, vertical ? <ChevronDown className="size-4" /> : <ChevronUp className="size-4 rotate-90" />)
    : b("collapse", "Collapse", toggleCollapsed, vertical ? <ChevronUp className="size-4" /> : <ChevronDown className="size-4 rotate-90" />);

  const controls: ReactNode[] = [];
  if (!recording) {
    if (collapsed) {
      const title = offer !== undefined ? `Record ${offer ?? "meeting"}?` : "Start Recording";
      controls.push(
        dictate,
        b(
          "start",
          title,
          startAudio,
          <span className="relative flex">
            <Circle className="size-4 fill-[#ff5d52] text-[#ff5d52]" />
            {offer !== undefined && <span className="absolute -right-1 -top-1 size-2 rounded-full bg-[#ffa734]" />}
          </span>,
        ),
      );
      if (hovered) controls.push(expandButton);
    } else {
      controls.push(dictate);
      if (offer !== undefined) {
        controls.push(
          b("record-meeting", `Record ${offer ?? "meeting"}`, startAudio, <Circle className="size-4 fill-[#ff5d52] text-[#ff5d52]" />),
          b("dismiss", "Dismiss", clearOffer, <X className="size-4" />),
        );
      } else {
        controls.push(b("start", "Start audio recording", startAudio, <Circle className="size-4 fill-[#ff5d52] text-[#ff5d52]" />));
      }
      if (screenSupported) {
        controls.push(
          b("record-screen", "Record screen", () => void invoke("open_screen_recording_window").catch((error) => console.error("[FloatingBar] Failed to open screen recording setup:", error)), <Monitor className="size-4" />),
        );
      }
      controls.push(
        <Divider key="divider" vertical={vertical} />,
        b("recent", "Recent Recordings", () => void openDashboardTab("recordings"), <History className="size-4" />),
        b("settings", "Settings", () => void openSettings(), <Settings className="size-4" />),
      );
      if (hovered) controls.push(expandButton);
    }
  } else {
    controls.push(<LiveMeter key="meter" kind={snippet ? "dictation" : collapsed ? "compact" : "canvas"} paused={paused} />);
    if (rec.elapsedSeconds !== null) {
      controls.push(<ElapsedTime key="elapsed" seconds={rec.elapsedSeconds} readAt={rec.elapsedReadAt} paused={paused} />);
    }
    const stopButton = b("stop", "Stop recording", stop, <Square className="size-3.5 fill-current" />, rec.controlState === "stopping");
    const pauseButton = b("pause", pauseButtonLabel(rec), pauseOrResume, pauseIcon, pauseDisabled);
    if (collapsed) {
      if (hovered) controls.push(stopButton, pauseButton, expandButton);
    } else {
      controls.push(stopButton, pauseButton);
      if (statusText) {
        controls.push(
          <span key="status" role="status" className={vertical ? "sr-only" : "t-micro whitespace-nowrap px-1 text-[var(--floating-bar-fg-muted)]"}>
            {statusText}
          </span>,
        );
      }
      if (snippet) {
        controls.push(<Divider key="divider" vertical={vertical} />, b("snippets", "Snippets", () => void openDashboardTab("snippets"), <TextQuote className="size-4" />));
      } else {
        controls.push(
          dictate,
          <Divider key="divider" vertical={vertical} />,
          b("transcript", "Open transcript", () => void openRecordingSection(rec.recordingId, "transcript"), <FileText className="size-4" />),
          b("notes", "Notes", () => void openRecordingSection(rec.recordingId, "notes"), <NotebookPen className="size-4" />),
        );
      }
      if (hovered) controls.push(expandButton);
    }
  }

  const room = tooltipRoom(vertical);
  return (
    <div className="h-screen w-screen bg-transparent" style={{ padding: BAR_MARGIN, paddingLeft: BAR_MARGIN + room.left, paddingTop: BAR_MARGIN + room.top }}>
      {/* Dragging starts from the capsule's own surface; the buttons inside keep their keyboard access. */}
      {/* eslint-disable-next-line jsx-a11y/no-static-element-interactions */}
      <div
        ref={capsule}
        data-testid="floating-bar"
        data-drag-region
        data-state={recording ? (paused ? "paused" : "recording") : "idle"}
        data-orientation={vertical ? "vertical" : "horizontal"}
        data-collapsed={collapsed || undefined}
        data-hovered={hovered || undefined}
        onMouseDown={onMouseDown}
        onContextMenu={(event) => event.preventDefault()}
        className={`floating-bar-shell inline-flex items-center gap-1 rounded-full border border-[var(--floating-bar-border)] bg-[var(--floating-bar-bg)] p-1 text-[var(--floating-bar-fg)] ${vertical ? "flex-col" : "flex-row"}`}
      >
        <div aria-hidden className="flex size-[30px] shrink-0 items-center justify-center rounded-full bg-[#7c4dff] text-white">
          {liveFailure ? <AlertTriangle data-testid="bar-live-failure-mark" className="size-4 text-[#ffa734]" /> : <AudioLines className="size-4" />}
        </div>
        {liveFailure && (
          <span data-testid="bar-live-failure" role="status" className="sr-only">
            {`Live transcript unavailable: ${liveFailure}`}
          </span>
        )}
        {controls}
        {showHoverOnly && hovered && (
          <div data-bar-control="grip" data-hover={hoveredControl === "grip" || undefined} aria-hidden className="floating-bar-grip flex h-[30px] w-[18px] items-center justify-center text-[var(--floating-bar-fg-muted)]">
            <GripVertical className={vertical ? "size-4 rotate-90" : "size-4"} />
          </div>
        )}
      </div>
    </div>
  );
}
