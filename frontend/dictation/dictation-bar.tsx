// The dictation bar window ("dictation"): a small see-through capsule that
// rests as a microphone pill (or hidden) and comes up when a dictation
// starts, from the hot-key, the floating bar's "Dictate" or its own pill. It
// shows the live words, the clean-up, the paste result and the failures; the
// session itself lives in DictationSession.

import { AlertTriangle, Check, ClipboardCopy, EyeOff, Loader2, Lock, Mic, Square, X } from "lucide-react";
import { createContext, useContext, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { emit, invoke } from "../shell/bridge";
import { useListen } from "../shell/listeners";
import { detectPlatform, systemSettingsAvailable } from "../shell/platform";
import { readKey, removeKey } from "../shell/storage";
import { dictationMeterHeight, dictationMeterWeights } from "./bar-geometry";
import { DictationSession } from "./dictation-session";
import { readFinalizedPayload } from "./finalized-payload";
import { NOTHING_CAPTURED, type SessionView } from "./session-view";
import { hotkeyLabel, hotkeyShortLabel } from "./hotkey";
import { resolveWindowStyle } from "./window-style";
import { Tooltip } from "../ui/tooltip";

const TAG = "[DictationBar]";
const PAINT_PERIOD_MS = 250;
const PAINT_REPEAT_MS = 2000;
const METER_PERIOD_MS = 100;
const REST_SIZE = { width: 340, height: 150 };
const ACTIVE_SIZE = { width: 400, height: 280 };
const PERMISSION_WORDS = /permission|denied|access/i;

/** The feedback without its note in parentheses, and the note. */
export function splitFeedback(feedback: string | null): { main: string; note: string | null } {
  if (!feedback) return { main: "", note: null };
  const match = /^(.*?)\s*\((.*)\)\s*$/.exec(feedback);
  return match ? { main: match[1], note: match[2] } : { main: feedback, note: null };
}

// A rough text width for the capsule's sizes; the font is small and even.
const textWidth = (text: string) => Math.ceil(text.length * 6.5);

/** Shown while the hot-key's dictation runs on the instant microphone. */
export const WARM_LABEL = "Instant";

/** The capsule's width for a state (the glyph widths follow the font only roughly). */
export function capsuleWidth(view: SessionView, hovered: boolean, showingText: boolean, processingLabel: string): number {
  if (showingText) return 320;
  switch (view.mode) {
    case "idle":
      return 48;
    case "starting":
    case "listening":
      if (view.mode === "listening" && view.stopping) return hovered ? 137 : 108;
      // The warm dictation's word beside the meter.
      return (hovered ? 142 : 84) + (view.warm ? 6 + textWidth(WARM_LABEL) : 0);
    case "processing":
      return (hovered ? 75 : 46) + textWidth(processingLabel);
    case "done": {
      const { main, note } = splitFeedback(view.feedback);
      const base = /^(Pasted|Copied)/.test(main) ? 20 : 22;
      const noteWidth = note ? textWidth(note) : 0;
      if (hovered) return Math.max(88 + textWidth(main), 22 + noteWidth);
      return base + Math.max(textWidth(main), noteWidth);
    }
    case "error":
      return 102;
    default:
      return 180;
  }
}

function microphoneSettingsUrl(): string | null {
  const platform = detectPlatform();
  if (platform === "macos") return "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
  // Elsewhere the core opens the desktop's microphone page for this link,
  // where the desktop has its settings program.
  return systemSettingsAvailable(platform) ? "ms-settings:privacy-microphone" : null;
}

async function openSnippets(view: SessionView): Promise<void> {
  const payload: { tab: string; recordingId?: string } = { tab: "snippets" };
  if ((view.mode === "done" || view.mode === "error") && view.sessionId) payload.recordingId = view.sessionId;
  await invoke("set_pending_dashboard_navigation", { payload }).catch(() => {});
  await invoke("open_dashboard_window").catch((error) => console.error(`${TAG} Failed to open the dashboard:`, error));
  await emit("navigate-dashboard", payload).catch(() => {});
}

function Meter({ level }: { level: number }) {
  return (
    <div data-meter="dictation" aria-hidden className="flex h-6 w-[62px] items-center justify-center gap-[4px]">
      {dictationMeterWeights(11).map((weight, i) => (
        <span
          key={i}
          className="w-[2px] rounded-full transition-[height] duration-75"
          style={{ height: `${dictationMeterHeight(level, weight)}px`, background: "var(--floating-bar-meter-mic, #deb2ff)" }}
        />
      ))}
    </div>
  );
}

/** The marked part under the core's cursor report, for the buttons' hover look. */
const CursorPartContext = createContext<string | null | undefined>(undefined);

function CapsuleButton({ part, label, onClick, children, danger }: { part: string; label: string; onClick: () => void; children: React.ReactNode; danger?: boolean }) {
  const cursorPart = useContext(CursorPartContext);
  return (
    <Tooltip label={label} sideOffset={4}>
      <button
        type="button"
        data-dictation-part={part}
        data-cursor-over={cursorPart === part || undefined}
        aria-label={label}
        onClick={(event) => {
          event.stopPropagation();
          onClick();
        }}
        className={`flex size-6 shrink-0 items-center justify-center rounded-full transition-colors ${danger ? "bg-[#ff5d52] text-white" : "text-[var(--floating-bar-fg)] hover:bg-[var(--floating-bar-hover)] data-[cursor-over]:bg-[var(--floating-bar-hover)]"}`}
      >
        {children}
      </button>
    </Tooltip>
  );
}

function Spinner() {
  return <Loader2 aria-hidden className="size-4 animate-spin text-[var(--floating-bar-fg-muted)]" />;
}

const FOLLOW_PERIOD_MS = 90;
const FOLLOW_RESUME_PX = 24;
const SETTLE_CUE_MS = 650;

/**
 * The dictation's words. While the dictation runs the box follows the newest
 * words, unless the user has scrolled up to read; a finished text is read
 * from its top.
 */
function TextPanel({ view, maxHeight, onOpenSnippets }: { view: SessionView; maxHeight: number; onOpenSnippets: (() => void) | null }) {
  const box = useRef<HTMLDivElement | null>(null);
  const following = useRef(true);
  const lastTop = useRef(0);
  const active = view.mode === "starting" || view.mode === "listening" || view.mode === "processing";
  const [settled, setSettled] = useState(false);

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    if (view.mode === "done") {
      el.scrollTop = 0;
      return;
    }
    if (following.current) el.scrollTop = el.scrollHeight;
  }, [view.finalText, view.interim, view.mode]);

  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => {
      const el = box.current;
      if (el && following.current) el.scrollTop = el.scrollHeight;
    }, FOLLOW_PERIOD_MS);
    return () => clearInterval(timer);
  }, [active]);

  // The live dot turns steady once the words have not changed for a while.
  useEffect(() => {
    setSettled(false);
    const timer = setTimeout(() => setSettled(true), SETTLE_CUE_MS);
    return () => clearTimeout(timer);
  }, [view.finalText, view.interim]);

  const onScroll = () => {
    const el = box.current;
    if (!el) return;
    const fromEnd = el.scrollHeight - el.clientHeight - el.scrollTop;
    if (el.scrollTop < lastTop.current - 1) following.current = false;
    if (fromEnd <= FOLLOW_RESUME_PX) following.current = true;
    lastTop.current = el.scrollTop;
  };

  const empty = !view.finalText && !view.interim;
  const liveDot = view.mode === "listening" && !view.stopping;
  return (
    <div data-dictation-area data-dictation-part="text" className="w-[320px] rounded-2xl border border-[var(--floating-bar-border)] bg-[var(--floating-bar-bg)] p-2 text-[var(--floating-bar-fg)]">
      {view.mode === "done" && onOpenSnippets && (
        <button type="button" onClick={onOpenSnippets} className="t-micro mb-1 underline">
          Open in Snippets
        </button>
      )}
      <div
        ref={box}
        onScroll={onScroll}
        data-testid="dictation-text"
        className="t-small overflow-y-auto whitespace-pre-wrap [mask-image:linear-gradient(to_bottom,transparent,black_12px,black_calc(100%-8px),transparent)]"
        style={{ maxHeight }}
      >
        {view.mode === "starting" ? (
          "Listening…"
        ) : empty && view.mode !== "done" ? (
          "…"
        ) : (
          <>
            {view.finalText}
            {view.interim && <span className="text-[var(--floating-bar-fg-muted)]"> {view.interim}</span>}
          </>
        )}
        {liveDot && (
          <span
            aria-hidden
            data-settled={settled || undefined}
            className="ml-1 inline-block size-1.5 rounded-full bg-[var(--floating-bar-meter-mic,#deb2ff)] motion-reduce:[animation:none]"
            style={settled ? undefined : { animation: "notch-dot-blink 1s ease-in-out infinite" }}
          />
        )}
      </div>
    </div>
  );
}

export function DictationBar() {
  const [alwaysVisible, setAlwaysVisible] = useState(false);
  const [hotkey, setHotkey] = useState<{ enabled: boolean; name: string | null }>({ enabled: true, name: null });
  const [pointerInside, setPointerInside] = useState(false);
  const [cursorPart, setCursorPart] = useState<string | null | undefined>(undefined);
  const hoveredRef = useRef(false);
  const alwaysVisibleRef = useRef(false);
  const [session] = useState(
    () =>
      new DictationSession({
        alwaysVisible: () => alwaysVisibleRef.current,
        hovered: () => hoveredRef.current,
      }),
  );
  const view = useSyncExternalStore(session.subscribe, session.snapshot);
  const [level, setLevel] = useState(0);
  const hovered = pointerInside || cursorPart !== undefined;
  const root = useRef<HTMLDivElement | null>(null);
  const lastPaint = useRef<{ left: number; top: number; right: number; bottom: number } | null>(null);
  const lastPaintSentAt = useRef(0);

  useEffect(() => {
    alwaysVisibleRef.current = alwaysVisible;
  }, [alwaysVisible]);
  useEffect(() => {
    const was = hoveredRef.current;
    hoveredRef.current = hovered;
    if (was && !hovered) session.cursorLeft();
  }, [hovered, session]);

  // Mount: settings once, a snippet already recording, a request left before this window existed.
  useEffect(() => {
    let live = true;
    invoke("get_dictation_bar_always_visible")
      .then((v) => live && setAlwaysVisible(v === true))
      .catch((error) => console.error(`${TAG} Failed to read the always-visible setting:`, error));
    Promise.all([invoke("get_dictation_hotkey_enabled").catch(() => true), invoke("get_dictation_hotkey").catch(() => null)]).then(([enabled, name]) => {
      if (live) setHotkey({ enabled: enabled !== false, name: typeof name === "string" && name ? name : null });
    });
    if (resolveWindowStyle(readKey("window_style")) === "notch") {
      session.resetAndHide(true);
    } else {
      void session.adoptCurrentSnippet().then(() => {
        // A warm dictation the hot-key armed before this window listened.
        const warm = readKey("dictation_warm_state");
        if (live && warm !== null) {
          removeKey("dictation_warm_state");
          try {
            session.onWarmState(JSON.parse(warm));
          } catch {
            // not a state: nothing to take over
          }
        }
        const pending = readKey("dictation_request");
        if (!live || pending === null) return;
        console.info(`${TAG} consumed pending localStorage request`, { action: pending });
        removeKey("dictation_request");
        session.onRequest(pending, "pending");
      });
    }
    return () => {
      live = false;
      session.dispose();
    };
  }, [session]);

  // The meter at a steady 10 updates a second, not at the rate levels arrive.
  const metering = view.mode === "listening" && !view.stopping;
  useEffect(() => {
    if (!metering) return;
    const timer = setInterval(() => setLevel((old) => (old === session.level ? old : session.level)), METER_PERIOD_MS);
    return () => clearInterval(timer);
  }, [metering, session]);

  // Window size: small at rest, room for the text panel otherwise. One
  // request at a time, in the order the view changed: the core carries out
  // each on a worker of its own, so a resting size and an active one sent
  // together (a warm dictation taken over as the window opens) could land
  // the other way round and leave a listening bar in its resting window.
  const atRest = view.mode === "idle";
  const sizing = useRef<Promise<void>>(Promise.resolve());
  useEffect(() => {
    const size = atRest ? REST_SIZE : ACTIVE_SIZE;
    sizing.current = sizing.current.then(() =>
      invoke("resize_dictation_window", size).then(
        () => undefined,
        (error) => console.error(`${TAG} Failed to resize the window:`, error),
      ),
    );
  }, [atRest]);

  // The area that takes clicks, measured every 250 ms and sent when it changes;
  // it only grows while the cursor is over it.
  useEffect(() => {
    const timer = setInterval(() => {
      const areas = root.current?.querySelectorAll<HTMLElement>("[data-dictation-area]") ?? [];
      let rect: { left: number; top: number; right: number; bottom: number } | null = null;
      for (const el of areas) {
        const r = el.getBoundingClientRect();
        if (r.width === 0 && r.height === 0) continue;
        rect = rect
          ? { left: Math.min(rect.left, r.left), top: Math.min(rect.top, r.top), right: Math.max(rect.right, r.right), bottom: Math.max(rect.bottom, r.bottom) }
          : { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      }
      let next = rect ?? { left: 0, top: 0, right: 0, bottom: 0 };
      const last = lastPaint.current;
      if (hoveredRef.current && last && rect) {
        next = { left: Math.min(last.left, next.left), top: Math.min(last.top, next.top), right: Math.max(last.right, next.right), bottom: Math.max(last.bottom, next.bottom) };
      }
      const same = last !== null && last.left === next.left && last.top === next.top && last.right === next.right && last.bottom === next.bottom;
      lastPaint.current = next;
      // An unchanged area is repeated only now and then: the core keeps the last one.
      const now = Date.now();
      if (same && now - lastPaintSentAt.current < PAINT_REPEAT_MS) return;
      lastPaintSentAt.current = now;
      invoke("set_dictation_paint", next).catch(() => {});
    }, PAINT_PERIOD_MS);
    return () => clearInterval(timer);
  }, []);

  // Escape cancels while a dictation is shown.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && session.snapshot().mode !== "idle") void session.cancel();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [session]);

  useListen<{ action?: unknown }>(
    "dictation-request",
    ({ payload }) => {
      removeKey("dictation_request");
      session.onRequest(payload?.action, "event");
    },
    "DictationBar",
  );
  useListen<{ mic?: unknown }>("audio-levels", ({ payload }) => session.onMicLevel(payload?.mic), "DictationBar");
  // The instant microphone's levels and the hot-key's warm dictation.
  useListen<{ mic?: unknown }>("dictation-audio-levels", ({ payload }) => session.onMicLevel(payload?.mic), "DictationBar");
  useListen(
    "dictation-warm-state",
    ({ payload }) => {
      removeKey("dictation_warm_state");
      session.onWarmState(payload);
    },
    "DictationBar",
  );
  useListen("transcript", ({ payload }) => session.onTranscript(payload), "DictationBar");
  useListen("session-stopped", ({ payload }) => session.onSessionStopped(payload), "DictationBar");
  useListen("dictation-session-finalized", ({ payload }) => void session.finalize(readFinalizedPayload(payload)), "DictationBar");
  useListen<{ id?: unknown }>("dictation-stopping", ({ payload }) => session.onStopRequested(payload?.id, false), "DictationBar");
  useListen<{ id?: unknown }>("dictation-stop-failed", ({ payload }) => session.onStopFailed(payload?.id), "DictationBar");
  useListen("recording-control-state-changed", ({ payload }) => session.onControlState(payload), "DictationBar");
  useListen("recording-started", () => session.onRecordingStarted(), "DictationBar");
  useListen<{ x?: unknown; y?: unknown } | null>(
    "dictation-cursor",
    ({ payload }) => {
      if (!payload || typeof payload.x !== "number" || typeof payload.y !== "number") return setCursorPart(undefined);
      const part = document.elementFromPoint(payload.x, payload.y)?.closest<HTMLElement>("[data-dictation-part]");
      setCursorPart(part?.dataset.dictationPart ?? null);
    },
    "DictationBar",
  );
  useListen<{ style?: unknown }>(
    "window-style-changed",
    ({ payload }) => {
      if (resolveWindowStyle(payload?.style) === "notch") session.resetAndHide(true);
    },
    "DictationBar",
  );

  const label = hotkey.enabled ? hotkeyLabel(hotkey.name) : null;
  const shortLabel = hotkey.enabled ? hotkeyShortLabel(hotkey.name) : null;
  const processingLabel = view.cancelling ? "Cancelling…" : "Cleaning up…";
  const hasReadableText =
    (view.mode === "done" && view.finalText !== "" && view.feedback !== NOTHING_CAPTURED) ||
    ((view.mode === "starting" || view.mode === "listening") && (view.finalText !== "" || view.interim !== ""));
  const showText = hovered && hasReadableText;
  const width = capsuleWidth(view, hovered, showText, processingLabel);
  const { main: feedbackMain, note: feedbackNote } = splitFeedback(view.feedback);
  const dismiss = () => (alwaysVisible ? session.reset() : session.resetAndHide());
  const permission = view.mode === "error" && view.errorText !== null && PERMISSION_WORDS.test(view.errorText);
  const settingsUrl = microphoneSettingsUrl();

  let content: React.ReactNode;
  switch (view.mode) {
    case "idle":
      content = (
        <>
          {hovered && !alwaysVisible && (
            <CapsuleButton part="hide" label="Hide" onClick={() => void invoke("hide_dictation_window").catch(() => {})}>
              <EyeOff className="size-3.5" />
            </CapsuleButton>
          )}
          <CapsuleButton
            part="mic"
            label={hotkey.enabled && label ? `Hold ${label} to talk · Double-tap to lock` : "Hold your hotkey to talk"}
            onClick={() => void session.start("ui:idle-pill")}
          >
            <Mic className="size-4" />
          </CapsuleButton>
        </>
      );
      break;
    case "starting":
    case "listening": {
      const stopping = view.mode === "listening" && view.stopping;
      content = stopping ? (
        <>
          <Spinner />
          <Meter level={level} />
          {hovered && (
            <CapsuleButton part="close" label="Cancel" onClick={() => void session.cancel()}>
              <X className="size-3.5" />
            </CapsuleButton>
          )}
        </>
      ) : (
        <>
          {(view.mode === "listening" || hovered) && (
            <CapsuleButton part="stop" label="Stop (paste)" danger={view.mode === "listening"} onClick={() => void session.stop()}>
              <Square className="size-3 fill-current" />
            </CapsuleButton>
          )}
          {view.mode === "starting" ? <Spinner /> : <Meter level={level} />}
          {view.warm && (
            <span data-part="warm" className="t-micro whitespace-nowrap" title="Instant microphone: the speech model is ready">
              {WARM_LABEL}
            </span>
          )}
          {(view.mode === "listening" || hovered) && (
            <CapsuleButton part="close" label="Cancel (discard)" onClick={() => void session.cancel()}>
              <X className="size-3.5" />
            </CapsuleButton>
          )}
        </>
      );
      break;
    }
    case "processing":
      content = (
        <>
          <Spinner />
          <span role="status" className="t-micro summary-shimmer whitespace-nowrap motion-reduce:[animation:none]">
            {processingLabel}
          </span>
          {hovered && (
            <CapsuleButton part="close" label="Dismiss" onClick={dismiss}>
              <X className="size-3.5" />
            </CapsuleButton>
          )}
        </>
      );
      break;
    case "done":
      content = (
        <div className="flex flex-col items-center">
          <div className="flex items-center gap-1">
            {hovered && (
              <CapsuleButton part="mic" label="Dictate" onClick={() => void session.start("ui:main-button")}>
                <Mic className="size-3.5" />
              </CapsuleButton>
            )}
            <span role="status" data-testid="dictation-feedback" className="t-micro flex items-center gap-1 whitespace-nowrap">
              {feedbackMain.startsWith("Pasted") ? <Check className="size-3.5" /> : feedbackMain.startsWith("Copied") ? <ClipboardCopy className="size-3.5" /> : null}
              {feedbackMain}
            </span>
            {hovered && (
              <CapsuleButton part="close" label="Close" onClick={dismiss}>
                <X className="size-3.5" />
              </CapsuleButton>
            )}
          </div>
          {feedbackNote && <span data-testid="dictation-feedback-note" className="t-micro text-[var(--floating-bar-fg-muted)]">{feedbackNote}</span>}
        </div>
      );
      break;
    case "error":
      content = (
        <>
          <CapsuleButton part="mic" label="Dictate" onClick={() => void session.start("ui:main-button")}>
            <Mic className="size-3.5" />
          </CapsuleButton>
          <AlertTriangle aria-hidden className="size-4 text-[#ffa734]" />
          <CapsuleButton part="close" label="Close" onClick={dismiss}>
            <X className="size-3.5" />
          </CapsuleButton>
        </>
      );
      break;
  }

  return (
    // The window never takes focus; hover comes from the core's cursor reports and pointer events.
    <div
      ref={root}
      data-view="Dictation"
      data-mode={view.mode}
      data-stopping={view.stopping || undefined}
      className="flex h-screen w-screen flex-col items-center justify-end gap-2 bg-transparent pb-3"
      onPointerEnter={() => setPointerInside(true)}
      onPointerLeave={() => setPointerInside(false)}
    >
      {view.mode === "error" && (
        <div role="alert" data-dictation-area className="w-[300px] rounded-xl border border-[var(--floating-bar-border)] bg-[var(--floating-bar-bg)] p-2 text-[var(--floating-bar-fg)]">
          <p className="t-small font-medium">{permission ? "Permission needed" : "Something went wrong"}</p>
          <p className="t-micro text-[var(--floating-bar-fg-muted)]">{view.errorText}</p>
          {permission && settingsUrl && (
            <button type="button" className="t-micro mt-1 underline" onClick={() => void invoke("open_url", { url: settingsUrl }).catch((error) => console.error(`${TAG} Failed to open settings:`, error))}>
              Open System Settings
            </button>
          )}
          {permission && !settingsUrl && <p className="t-micro">Allow microphone access in your system settings.</p>}
          {!permission && view.feedback && (
            <button type="button" className="t-micro mt-1 underline" onClick={() => void openSnippets(view)}>
              {view.feedback}
            </button>
          )}
        </div>
      )}
      {showText && <TextPanel view={view} maxHeight={view.mode === "done" ? 120 : 60} onOpenSnippets={view.mode === "done" ? () => void openSnippets(view) : null} />}
      {view.mode === "idle" && hovered && (
        <div data-dictation-area className="t-micro flex items-center gap-1 rounded-full bg-[var(--floating-bar-bg)] px-2 py-0.5 text-[var(--floating-bar-fg)]">
          Dictate
          {hotkey.enabled && shortLabel && <span>· Hold {shortLabel}</span>}
          {hotkey.enabled && (
            <span className="flex items-center gap-0.5">
              · Double-tap to lock <Lock aria-hidden className="size-3" />
            </span>
          )}
        </div>
      )}
      <CursorPartContext.Provider value={cursorPart}>
        {/* Clicking a listening capsule stops, as its stop button does. */}
        {/* eslint-disable-next-line jsx-a11y/click-events-have-key-events, jsx-a11y/no-static-element-interactions */}
        <div
          data-dictation-area
          data-dictation-part="bar"
          data-testid="dictation-capsule"
          onClick={() => view.mode === "listening" && !view.stopping && void session.stop()}
          data-glow={view.mode === "processing" || undefined}
          className="flex min-h-8 items-center justify-center gap-1 rounded-full border data-[glow]:shadow-[0_0_10px_2px_rgba(56,189,248,0.55),0_0_24px_6px_rgba(59,130,246,0.25)] border-[var(--floating-bar-border)] bg-[var(--floating-bar-bg)] px-[3px] text-[var(--floating-bar-fg)] transition-[width,transform,box-shadow] duration-300"
          style={{
            width,
            transform: hovered ? `scale(${(width + 6) / width}, ${(32 + 6) / 32})` : undefined,
            transitionTimingFunction: hovered ? "cubic-bezier(0.34, 1.35, 0.64, 1)" : "cubic-bezier(0.32, 0.72, 0, 1)",
          }}
        >
          {content}
        </div>
      </CursorPartContext.Provider>
    </div>
  );
}
