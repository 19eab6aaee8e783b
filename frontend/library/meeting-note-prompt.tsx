// The small "meeting-prompt" window: which meeting was detected, and
// "Take notes" to open the recording in progress. Unless the pointer rests
// on it, it dismisses itself after 15 seconds, with a thin line showing the
// time running out.

import { AudioLines, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { emit, invoke, type CommandReplies, type PartialReply } from "../shell/bridge";
import { useListen } from "../shell/listeners";

export const PROMPT_TOTAL_MS = 15_000;
const PROGRESS_STEP_MS = 100;

export interface MeetingNotePrompt {
  title: string;
  app_name?: string | null;
  subtitle?: string | null;
}

/** The prompt in the core's reply; null when it has none or it has no title. */
function promptOfReply(v: PartialReply<CommandReplies["get_active_meeting_note_prompt"]> | null): MeetingNotePrompt | null {
  if (!v || typeof v !== "object" || typeof v.title !== "string") return null;
  return { title: v.title, app_name: v.app_name ?? null, subtitle: v.subtitle ?? null };
}

/** The prompt an event carries, read member by member. */
function asPrompt(value: unknown): MeetingNotePrompt | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.title !== "string") return null;
  return {
    title: v.title,
    app_name: typeof v.app_name === "string" ? v.app_name : null,
    subtitle: typeof v.subtitle === "string" ? v.subtitle : null,
  };
}

export function promptSubtitle(prompt: MeetingNotePrompt): string {
  const app = prompt.app_name?.trim() ? prompt.app_name : null;
  const sub = prompt.subtitle?.trim() ? prompt.subtitle : null;
  if (app && sub) return `${app} · ${sub}`;
  return sub ?? app ?? "Meeting active";
}

/** The countdown: start, pause on hover, resume with what was left, stop. */
function useCountdown(onElapsed: () => void) {
  const [fraction, setFraction] = useState(1);
  const remaining = useRef(PROMPT_TOTAL_MS);
  const runningSince = useRef<number | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const ticker = useRef<ReturnType<typeof setInterval> | null>(null);
  const elapsed = useRef(onElapsed);
  elapsed.current = onElapsed;

  const clear = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    if (ticker.current !== null) clearInterval(ticker.current);
    timer.current = null;
    ticker.current = null;
  }, []);

  const start = useCallback(
    (from: number = PROMPT_TOTAL_MS) => {
      clear();
      const r = Math.max(0, from);
      if (r === 0) {
        setFraction(0);
        elapsed.current();
        return;
      }
      remaining.current = r;
      const began = Date.now();
      runningSince.current = began;
      timer.current = setTimeout(() => {
        setFraction(0);
        runningSince.current = null;
        elapsed.current();
      }, r);
      // The bar moves in steps that its own transition smooths: a render
      // every animation frame for fifteen seconds costs the window more than
      // the bar is worth.
      setFraction(r / PROMPT_TOTAL_MS);
      ticker.current = setInterval(() => {
        const left = Math.max(0, r - (Date.now() - began));
        setFraction(left / PROMPT_TOTAL_MS);
        if (left === 0 && ticker.current !== null) {
          clearInterval(ticker.current);
          ticker.current = null;
        }
      }, PROGRESS_STEP_MS);
    },
    [clear],
  );

  const pause = useCallback(() => {
    if (runningSince.current === null) return;
    clear();
    remaining.current = Math.max(0, remaining.current - (Date.now() - runningSince.current));
    runningSince.current = null;
    setFraction(remaining.current / PROMPT_TOTAL_MS);
  }, [clear]);

  const resume = useCallback(() => {
    if (runningSince.current !== null) return;
    start(remaining.current);
  }, [start]);

  const stop = useCallback(() => {
    clear();
    runningSince.current = null;
    remaining.current = PROMPT_TOTAL_MS;
    setFraction(1);
  }, [clear]);

  useEffect(() => clear, [clear]);
  return { fraction, start, pause, resume, stop, remaining };
}

export function MeetingNotePromptWindow() {
  const [prompt, setPrompt] = useState<MeetingNotePrompt | null>(null);

  const hide = useCallback(() => setPrompt(null), []);
  const dismiss = useCallback(() => {
    setPrompt(null);
    invoke("dismiss_meeting_note_prompt").catch((error) => console.error("[MeetingNotePrompt] Failed to dismiss prompt:", error));
  }, []);
  const countdown = useCountdown(dismiss);
  const { start, stop } = countdown;

  useEffect(() => {
    let live = true;
    invoke("get_active_meeting_note_prompt")
      .then((answer) => {
        const found = promptOfReply(answer);
        if (!live || !found) return;
        setPrompt(found);
        start(PROMPT_TOTAL_MS);
      })
      .catch((error) => console.error("[MeetingNotePrompt] Failed to load prompt:", error));
    return () => {
      live = false;
    };
  }, [start]);

  useEffect(() => {
    const root = document.documentElement;
    const added = ["transparent-window"].filter((c) => !root.classList.contains(c));
    root.classList.add("transparent-window");
    document.body.classList.add("transparent-window");
    return () => {
      for (const c of added) root.classList.remove(c);
      document.body.classList.remove("transparent-window");
    };
  }, []);

  useListen("meeting-note-prompt-updated", ({ payload }) => {
    const found = asPrompt(payload);
    if (!found) return;
    stop();
    setPrompt(found);
    start(PROMPT_TOTAL_MS);
  }, "MeetingNotePrompt");
  useListen("meeting-note-prompt-dismissed", () => {
    stop();
    hide();
  }, "MeetingNotePrompt");
  useListen<{ captureMode?: unknown }>("recording-start-intent", ({ payload }) => {
    if (payload?.captureMode !== "screen") return;
    stop();
    hide();
    invoke("dismiss_meeting_note_prompt").catch((error) =>
      console.error("[MeetingNotePrompt] Failed to dismiss prompt for screen recording start:", error),
    );
  }, "MeetingNotePrompt");

  const onDismiss = () => {
    stop();
    dismiss();
  };
  const takeNotes = async () => {
    stop();
    try {
      await invoke("open_dashboard_window");
      await emit("dashboard-focus-active-recording");
    } catch (error) {
      console.error("[MeetingNotePrompt] Failed to open live recording view:", error);
    }
    await invoke("dismiss_meeting_note_prompt").catch((error) =>
      console.error("[MeetingNotePrompt] Failed to dismiss prompt after opening live recording:", error),
    );
    hide();
  };

  if (!prompt) return <div data-view="Meeting note" className="h-screen w-screen bg-transparent" />;
  return (
    <div data-view="Meeting note" className="h-screen w-screen bg-transparent">
      {/* Hovering holds the countdown; the card's buttons stay reachable by keyboard. */}
      <div
        data-testid="meeting-note-prompt"
        onMouseEnter={countdown.pause}
        onMouseLeave={countdown.resume}
        className="relative ml-[14px] mt-[14px] w-[392px]"
      >
        <div className="relative flex items-center gap-3 overflow-hidden rounded-[14px] border border-[var(--meeting-prompt-border)] bg-[var(--meeting-prompt-bg)] py-3 pl-3 pr-3 text-[var(--meeting-prompt-fg)] shadow-[var(--meeting-prompt-shadow)]">
          <div
            data-testid="meeting-note-progress"
            aria-hidden
            className="absolute left-0 top-0 h-[2px] bg-[var(--meeting-prompt-progress)]"
            style={{ width: `${(1 - countdown.fraction) * 100}%`, transition: `width ${PROGRESS_STEP_MS}ms linear` }}
          />
          <div aria-hidden className="h-9 w-1 shrink-0 rounded-full" style={{ background: "var(--meeting-pill-4, #7c4dff)" }} />
          <div className="min-w-0 flex-1">
            <div className="t-body truncate font-medium">{prompt.title}</div>
            <div className="t-meta truncate text-[var(--meeting-prompt-fg-muted)]">{promptSubtitle(prompt)}</div>
          </div>
          <button
            type="button"
            title="Open live recording"
            onClick={() => void takeNotes()}
            className="t-body flex shrink-0 items-center gap-1.5 rounded-full bg-[var(--meeting-prompt-fg)] px-3 py-1.5 text-[var(--meeting-prompt-bg)]"
          >
            <AudioLines aria-hidden className="size-4" />
            Take notes
          </button>
        </div>
        <button
          type="button"
          title="Dismiss"
          aria-label="Dismiss"
          onClick={onDismiss}
          className="absolute -left-2 -top-2 flex size-5 items-center justify-center rounded-full border border-[var(--meeting-prompt-border)] bg-[var(--meeting-prompt-bg)] text-[var(--meeting-prompt-fg)]"
        >
          <X aria-hidden className="size-3" />
        </button>
      </div>
    </div>
  );
}
