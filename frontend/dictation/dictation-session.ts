// One dictation in the dictation bar window, from the start request to the
// text in the user's application: start the snippet capture (or, while a
// meeting recording runs, listen to its live transcript), show the words as
// they come, stop, wait for the core's final transcript, clean it up, paste
// it (or leave it on the clipboard) and save the result into the snippet.
//
// The session runs on the window's one script thread, but every step awaits
// core commands: each step remembers the generation it began in and drops
// its result once a start, reset or finalize has raised it.

import { emit, errorText, invoke } from "../shell/bridge";
import { ClosingTimer } from "./closing-timer";
import { finalizeWatchdogMs, type FinalizedPayload } from "./finalized-payload";
import { VOICE_LEVEL, toneProfileFor } from "./hotkey";
import { DictationMetrics } from "./metrics";
import { piggybackSnippet } from "./piggyback-snippet";
import { deliverLateTranscript } from "./late-transcript";
import { currentRecordingId, frontmostApp } from "./session-queries";
import { FINALIZATION_TIMEOUT_MESSAGE, NOTHING_CAPTURED, TRANSCRIPTION_FAILED, restView, type SessionView } from "./session-view";
import { startSnippetRecording } from "./snippet-start";
import { quietPiggybackText, settleLiveText, sleep, type LiveText } from "./text-settling";
import { cleanUp, cleanupMode, pasteOrCopy, withCleanupNote } from "./text-delivery";
import { bestTranscript, hasWords, mergeFinalAndInterim, normalizeText, wordCount } from "./text-rules";

export const FALLBACK_DELAY_MS = 3500;
const SPEECH_HINT_LEVEL = 0.01;
const TAIL_WAIT_MS = 280;
const SHORT_TAIL_WAIT_MS = 40;
const SHORT_TAIL_SILENCE_MS = 350;
const TAIL_POLL_MS = 35;
const HIDE_AFTER_DONE_MS = 2000;
const HIDE_AFTER_PASTE_FAILED_MS = 2500;
const RESET_AFTER_DONE_VISIBLE_MS = 1500;
const HIDE_AFTER_NOTHING_MS = 900;
const HIDE_AFTER_FAILED_MS = 2200;
const ADOPT_DELAY_MS = 50;

const TAG = "[DictationBar]";
const TRIGGER_TAG = "[DictationBar][DictationTrigger]";

export interface SessionHost {
  /** Whether the window stays up at rest. */
  alwaysVisible(): boolean;
  /** Whether the cursor is over the window; closing waits until it leaves. */
  hovered(): boolean;
}

export class DictationSession {
  private generation = 0;
  private view: SessionView = restView();
  private listeners = new Set<() => void>();
  private targetApp: string | null = null;
  private tone = "default";
  private parentId: string | null = null;
  private finalLines: string[] = [];
  private lastFinalKey: string | null = null;
  private sawFinal = false;
  private accepting = false;
  private maxLevel = 0;
  private lastVoiceAt = 0;
  private cancelId: string | null = null;
  private pendingIntent: "stop" | "cancel" | null = null;
  private stopFromControl = false;
  private finalizeBegun = new Set<string>();
  /** Snippets the watchdog gave up on, whose transcript may still come. */
  private abandoned = new Set<string>();
  private disposed = false;
  private listeningSince = 0;
  private watchdog: ReturnType<typeof setTimeout> | null = null;
  private metrics = new DictationMetrics("DictationBar");
  level = 0;

  private readonly closing: ClosingTimer;

  constructor(private readonly host: SessionHost) {
    this.closing = new ClosingTimer(() => host.hovered());
  }

  // ---- store ----

  snapshot = (): SessionView => this.view;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<SessionView>): void {
    const before = this.view;
    this.view = { ...before, ...patch };
    if (before.mode !== this.view.mode || before.stopping !== this.view.stopping) {
      void emit("dictation-bar-state", { mode: this.view.mode, stopping: this.view.stopping, snippetId: this.view.sessionId }).catch(() => {});
    }
    for (const l of [...this.listeners]) l();
  }

  dispose(): void {
    this.disposed = true;
    this.generation++;
    this.closing.clear();
    this.clearWatchdog();
  }

  private clearWatchdog(): void {
    if (this.watchdog) clearTimeout(this.watchdog);
    this.watchdog = null;
  }

  /**
   * A stopped snippet whose final transcript never comes must not leave the
   * bar waiting for ever: past a bound that grows with the dictation's
   * length, it is marked failed (its audio stays for a re-transcription).
   */
  private armWatchdog(id: string): void {
    if (this.watchdog) return;
    const ms = finalizeWatchdogMs(Date.now() - this.listeningSince);
    this.watchdog = setTimeout(() => {
      this.watchdog = null;
      if (this.disposed || this.finalizeBegun.has(id) || this.view.sessionId !== id) return;
      if (this.view.mode !== "listening" && this.view.mode !== "processing") return;
      this.finalizeBegun.add(id);
      this.abandoned.add(id);
      this.generation++;
      this.accepting = false;
      console.error(`${TAG} No final transcript arrived; the snippet is kept as failed`, { id, waitedMs: ms });
      invoke("save_dictation_snippet_outcome", {
        recordingId: id,
        status: "failed",
        stage: "finalization",
        code: "finalization_timeout",
        message: FINALIZATION_TIMEOUT_MESSAGE,
        backend: null,
        incrementRetryCount: false,
      }).catch((error) => console.error(`${TAG} Failed to save the snippet outcome:`, error));
      void emit("snippets-updated", { recordingId: id }).catch(() => {});
      this.metrics.complete("failed-kept");
      this.set({ mode: "error", errorText: FINALIZATION_TIMEOUT_MESSAGE, feedback: "Retry from Snippets", stopping: false });
      this.closing.schedule(HIDE_AFTER_FAILED_MS, () => (this.host.alwaysVisible() ? this.reset() : this.resetAndHide()));
    }, ms);
  }

  // ---- closing after a dictation ----

  /** The cursor left the window: a close that fell due meanwhile runs now. */
  cursorLeft(): void {
    this.closing.runDue();
  }

  private hideWindow(): void {
    invoke("hide_dictation_window").catch((error) => console.error(`${TAG} Failed to hide the window:`, error));
  }

  /** Back to rest; hides the window unless it stays visible. */
  resetAndHide(hideEvenIfVisible = false): void {
    this.reset();
    if (hideEvenIfVisible || !this.host.alwaysVisible()) this.hideWindow();
  }

  reset(): void {
    this.generation++;
    this.closing.clear();
    this.clearWatchdog();
    this.finalLines = [];
    this.lastFinalKey = null;
    this.sawFinal = false;
    this.accepting = false;
    this.maxLevel = 0;
    this.lastVoiceAt = 0;
    this.level = 0;
    this.pendingIntent = null;
    this.stopFromControl = false;
    this.parentId = null;
    this.set(restView());
  }

  private afterDone(pasteFailed: boolean): void {
    if (this.host.alwaysVisible()) this.closing.schedule(RESET_AFTER_DONE_VISIBLE_MS, () => this.reset());
    else this.closing.schedule(pasteFailed ? HIDE_AFTER_PASTE_FAILED_MS : HIDE_AFTER_DONE_MS, () => this.resetAndHide());
  }

  // ---- live text and levels ----

  private liveText(): string {
    return mergeFinalAndInterim(this.finalLines, this.view.interim);
  }

  private readonly liveProbe: LiveText = {
    text: () => this.liveText(),
    interim: () => this.view.interim,
    sawFinal: () => this.sawFinal,
  };

  onTranscript(raw: unknown): void {
    if (!this.accepting) return;
    const p = (typeof raw === "object" && raw !== null ? raw : {}) as Record<string, unknown>;
    const source = p.source;
    if (source !== undefined && source !== null && source !== "mic" && source !== "mixed") return;
    const text = typeof p.text === "string" ? p.text : "";
    const isFinal = p.is_final === true || p.isFinal === true;
    if (!isFinal) {
      if (!this.view.interim && text) this.metrics.mark("first-interim");
      this.set({ interim: text });
      return;
    }
    const key = `${typeof p.start === "number" ? p.start : 0}:${text}`;
    if (key !== this.lastFinalKey && text.trim()) {
      if (!this.sawFinal) this.metrics.mark("first-final");
      this.finalLines = [...this.finalLines, text];
      this.lastFinalKey = key;
    }
    this.sawFinal = true;
    this.set({ interim: "", finalText: normalizeText(this.finalLines.join(" ")) });
  }

  onMicLevel(mic: unknown): void {
    if (this.view.mode !== "listening" || this.view.stopping || typeof mic !== "number") return;
    this.maxLevel = Math.max(this.maxLevel, mic);
    if (mic > VOICE_LEVEL) this.lastVoiceAt = Date.now();
    this.level = mic;
  }

  // ---- start ----

  async start(trigger: string): Promise<void> {
    const mode = this.view.mode;
    if (mode === "starting" || mode === "listening" || mode === "processing") return;
    this.reset();
    this.metrics = new DictationMetrics("DictationBar");
    this.metrics.mark("start-requested", { trigger });
    console.info(`${TRIGGER_TAG} start requested`, { trigger });
    const gen = this.generation;
    this.set({ mode: "starting" });
    const app = await frontmostApp();
    if (gen !== this.generation) return;
    this.targetApp = app;
    this.tone = toneProfileFor(app);
    try {
      const status = await invoke("get_recording_status").catch(() => null);
      if (gen !== this.generation) return;
      if (status?.is_recording === true) {
        this.parentId = await currentRecordingId().catch(() => null);
        if (gen !== this.generation) return;
        this.metrics.mark("piggyback-listening");
        console.info(`${TRIGGER_TAG} entering piggyback mode`, { parent: this.parentId });
        this.accepting = true;
        this.set({ mode: "listening", kind: "piggyback", sessionId: null, stopping: false });
        return;
      }
      const id = await startSnippetRecording({ origin: "dictation-bar", triggerContext: trigger, sourceApp: app, dictationTone: this.tone });
      if (gen !== this.generation) return;
      console.info(`${TRIGGER_TAG} snippet session started`, { id });
      const intent = this.pendingIntent;
      this.pendingIntent = null;
      this.enterListening(id, app);
      if (intent === "cancel") {
        this.cancelId = id;
        this.set({ stopping: true, mode: "processing", cancelling: true });
        invoke("stop_recording", { origin: "dictation-bar", expectedKind: "snippet", expectedRecordingId: id }).catch(() => {});
      } else if (intent === "stop") {
        this.set({ stopping: true });
        invoke("stop_recording", { origin: "dictation-bar", expectedKind: "snippet", expectedRecordingId: id }).catch(() => {});
      }
    } catch (error) {
      if (gen !== this.generation) return;
      this.metrics.mark("start-error");
      this.metrics.complete("start-error");
      console.error(`${TRIGGER_TAG} failed to start dictation`, error);
      this.set({ mode: "error", errorText: errorText(error) || "Dictation could not start.", stopping: false });
    }
  }

  private enterListening(id: string, app: string | null): void {
    this.finalLines = [];
    this.lastFinalKey = null;
    this.sawFinal = false;
    this.accepting = true;
    this.maxLevel = 0;
    this.targetApp = app;
    this.listeningSince = Date.now();
    this.metrics.setSession(id);
    this.metrics.mark("listening");
    this.set({ mode: "listening", kind: "snippet", sessionId: id, stopping: false, cancelling: false, finalText: "", interim: "", errorText: null, feedback: null });
  }

  /** Takes over a snippet the core is already recording (started by the hot-key or elsewhere). */
  async adoptCurrentSnippet(): Promise<void> {
    const mode = this.view.mode;
    if (mode === "starting" || mode === "listening" || mode === "processing") return;
    const gen = this.generation;
    try {
      const id = await currentRecordingId();
      if (!id || gen !== this.generation) return;
      const row = await invoke("get_recording", { id });
      if (gen !== this.generation || row?.kind !== "snippet") return;
      const m = this.view.mode;
      if (m === "starting" || m === "listening" || m === "processing") return;
      this.closing.clear();
      this.metrics = new DictationMetrics("DictationBar", id);
      this.enterListening(id, typeof row.source_app === "string" ? row.source_app : null);
    } catch {
      // nothing to adopt
    }
  }

  /**
   * "dictation-warm-state" from the hot-key: listening while its instant
   * microphone is armed; once disarmed, waiting for that snippet's final
   * transcript (none: nothing was captured, or the capture could not end).
   */
  onWarmState(raw: unknown): void {
    const p = (typeof raw === "object" && raw !== null ? raw : {}) as { armed?: unknown; snippetId?: unknown; failed?: unknown };
    if (p.armed === true) {
      if (this.view.mode !== "idle" && this.view.mode !== "done" && this.view.mode !== "error") return;
      this.reset();
      this.accepting = true;
      this.listeningSince = Date.now();
      this.set({ mode: "listening", kind: "snippet", warm: true });
      return;
    }
    if (!this.view.warm) return;
    const id = typeof p.snippetId === "string" && p.snippetId.length > 0 ? p.snippetId : null;
    if (id) {
      this.set({ mode: "processing", stopping: true, sessionId: id, warm: false });
      this.armWatchdog(id);
    } else if (typeof p.failed === "string") {
      this.set({ mode: "error", errorText: p.failed, warm: false, stopping: false });
      this.closing.schedule(HIDE_AFTER_FAILED_MS, () => (this.host.alwaysVisible() ? this.reset() : this.resetAndHide()));
    } else {
      this.resetAndHide();
    }
  }

  onRecordingStarted(): void {
    setTimeout(() => {
      if (!this.disposed) void this.adoptCurrentSnippet();
    }, ADOPT_DELAY_MS);
  }

  // ---- stop and cancel ----

  async stop(): Promise<void> {
    const { mode, stopping, kind, sessionId } = this.view;
    if (mode === "starting") {
      this.pendingIntent = "stop";
      this.set({ stopping: true });
      return;
    }
    if (mode !== "listening" || stopping) return;
    if (this.view.warm) {
      // The hot-key holds the instant microphone: it ends the capture.
      this.set({ stopping: true });
      void emit("dictation-warm-stop", {}).catch(() => {});
      return;
    }
    if (kind === "piggyback") {
      this.set({ stopping: true });
      this.accepting = false;
      await this.finishPiggyback();
      return;
    }
    if (!sessionId) return;
    const gen = this.generation;
    try {
      const current = await currentRecordingId();
      if (gen !== this.generation) return;
      if (current !== sessionId) {
        this.reset();
        return;
      }
      this.set({ stopping: true });
      this.metrics.mark("stop-requested", { source: "ui" });
      this.metrics.released();
      // Let the last word reach the speech engine.
      const since = Date.now();
      for (;;) {
        const now = Date.now();
        const quiet = this.lastVoiceAt > 0 && now - this.lastVoiceAt >= SHORT_TAIL_SILENCE_MS;
        const wait = (quiet ? SHORT_TAIL_WAIT_MS : TAIL_WAIT_MS) - (now - since);
        if (wait <= 0) break;
        await sleep(Math.min(TAIL_POLL_MS, wait));
        if (gen !== this.generation || this.view.sessionId !== sessionId) return;
      }
      await invoke("stop_recording", { origin: "dictation-bar", expectedKind: "snippet", expectedRecordingId: sessionId });
      if (gen === this.generation) this.armWatchdog(sessionId);
    } catch (error) {
      if (gen !== this.generation) return;
      console.error("Failed to stop dictation:", error);
      this.set({ stopping: false, mode: "error", errorText: errorText(error) });
    }
  }

  async cancel(): Promise<void> {
    const { mode, kind, sessionId } = this.view;
    if (mode === "idle") {
      if (!this.host.alwaysVisible()) this.hideWindow();
      return;
    }
    if (mode === "starting") {
      this.pendingIntent = "cancel";
      this.set({ stopping: true });
      return;
    }
    if (mode !== "listening") return;
    if (this.view.warm) {
      invoke("warm_dictation_cancel").catch(() => {});
      this.resetAndHide();
      return;
    }
    this.metrics.mark("cancel-requested");
    if (kind === "piggyback") {
      console.info(`${TAG} cancelled`);
      this.accepting = false;
      this.reset();
      return;
    }
    const gen = this.generation;
    const current = await currentRecordingId().catch(() => null);
    if (gen !== this.generation) return;
    if (!sessionId || current !== sessionId) {
      this.reset();
      return;
    }
    this.cancelId = sessionId;
    this.set({ stopping: true, mode: "processing", cancelling: true });
    this.armWatchdog(sessionId);
    invoke("stop_recording", { origin: "dictation-bar", expectedKind: "snippet", expectedRecordingId: sessionId }).catch(() => {});
  }

  /** A stop asked by the hot-key ("dictation-stopping") or by a recording control. */
  onStopRequested(id: unknown, fromControl: boolean): void {
    const { mode, kind, sessionId, stopping } = this.view;
    if (mode !== "listening" || kind !== "snippet" || !sessionId || id !== sessionId || stopping) return;
    this.metrics.mark("stop-requested", { source: fromControl ? "control" : "hotkey" });
    this.metrics.released();
    this.stopFromControl = fromControl;
    this.set({ stopping: true });
    this.armWatchdog(sessionId);
  }

  onStopFailed(id: unknown): void {
    if (this.view.mode === "listening" && id === this.view.sessionId) {
      this.clearWatchdog();
      this.set({ stopping: false });
    }
  }

  onControlState(raw: unknown): void {
    const p = (typeof raw === "object" && raw !== null ? raw : {}) as { state?: unknown; recordingId?: unknown };
    if (p.state === "stopping") {
      this.onStopRequested(p.recordingId, true);
    } else if ((p.state === "recording" || p.state === "paused") && this.view.mode === "listening" && this.view.stopping && this.stopFromControl && p.recordingId === this.view.sessionId) {
      this.stopFromControl = false;
      this.clearWatchdog();
      this.set({ stopping: false });
    }
  }

  // ---- requests from other windows ----

  onRequest(action: unknown, source: "event" | "pending"): void {
    const mode = this.view.mode;
    if (action === "start") void this.start(`${source}:start`);
    else if (action === "stop") void this.stop();
    else if (action === "cancel") {
      if (mode === "processing") this.resetAndHide();
      else void this.cancel();
    } else if (action === "toggle") {
      if (mode === "starting" || mode === "listening") void this.stop();
      else if (mode === "processing") console.info(`${TRIGGER_TAG} toggle ignored while processing`);
      else void this.start(`${source}:toggle`);
    }
  }

  // ---- finalize ----

  /** "session-stopped": when the finalized payload never comes, finish from what is known. */
  onSessionStopped(raw: unknown): void {
    const id = typeof raw === "string" ? raw : null;
    if (!id) return;
    const held = this.view.sessionId;
    if (held && held !== id) return;
    if (this.view.kind === "piggyback") return;
    if (this.view.mode !== "listening" && this.view.mode !== "processing") return;
    this.set({ stopping: true, sessionId: id, kind: "snippet" });
    this.armWatchdog(id);
    setTimeout(() => void this.fallbackFinalize(id), FALLBACK_DELAY_MS);
  }

  private async fallbackFinalize(id: string): Promise<void> {
    if (this.disposed || this.finalizeBegun.has(id) || this.view.sessionId !== id) return;
    try {
      if ((await currentRecordingId()) === id) return;
      const row = await invoke("get_recording", { id });
      if (this.finalizeBegun.has(id) || this.view.sessionId !== id) return;
      const stored = typeof row?.transcript === "string" ? row.transcript : "";
      const text = bestTranscript(this.liveText(), stored);
      if (!hasWords(text)) {
        console.info(`${TAG} Fallback found no transcript; leaving session for the real finalize`);
        return;
      }
      console.info(`${TAG} Finalized payload did not arrive; using fallback transcript`);
      await this.finalize({
        id,
        backend: "fallback",
        transcript: text,
        sourceApp: typeof row?.source_app === "string" ? row.source_app : null,
        dictationTone: typeof row?.dictation_tone === "string" ? row.dictation_tone : null,
        hadSpeech: true,
        settleMinWaitMs: 80,
        settleQuietWindowMs: 160,
        settleMaxWaitMs: 900,
      });
    } catch (error) {
      console.error(`${TAG} Fallback finalize failed:`, error);
    }
  }

  async finalize(payload: FinalizedPayload): Promise<void> {
    const held = this.view.sessionId;
    const id = payload.id;
    if (id && this.abandoned.has(id)) {
      await this.deliverLate(id, payload);
      return;
    }
    if (!id || (held && held !== id) || this.finalizeBegun.has(id)) return;
    if (this.view.kind === "piggyback") return;
    this.finalizeBegun.add(id);
    this.closing.clear();
    this.clearWatchdog();
    this.generation++;
    const gen = this.generation;
    this.accepting = false;
    const cancelled = this.cancelId === id;
    this.set({ sessionId: id, kind: "snippet", mode: "processing", cancelling: cancelled });
    this.metrics.setSession(id);
    this.metrics.released();
    this.metrics.mark("backend-finalized", { backend: payload.backend });
    this.metrics.sinceRelease("releaseToFinalizedMs");

    if (cancelled) {
      this.cancelId = null;
      const keep = payload.hadSpeech || hasWords(payload.transcript) || this.maxLevel >= SPEECH_HINT_LEVEL;
      if (keep) {
        await invoke("save_dictation_snippet_result", {
          recordingId: id,
          notes: normalizeText(payload.transcript),
          sourceApp: payload.sourceApp,
          dictationTone: payload.dictationTone,
        })
          .then(() => emit("snippets-updated", {}))
          .catch((error) => console.error("Failed to save snippet notes:", error));
      } else {
        await invoke("delete_recording", { id }).catch((error) => console.error(`${TAG} Failed to delete the empty snippet:`, error));
      }
      this.metrics.complete(keep ? "cancelled-kept" : "cancelled");
      if (gen === this.generation) this.resetAndHide();
      return;
    }

    // The transcript: the core's when it has words, else the settled live text.
    let text = normalizeText(payload.transcript);
    if (!hasWords(text)) {
      const settled = await settleLiveText(this.liveProbe, payload, () => gen !== this.generation);
      if (gen !== this.generation) return;
      text = normalizeText(bestTranscript(settled, payload.transcript));
    }
    this.metrics.mark("transcript-settled");

    const nothingUsable = !hasWords(text) || (!hasWords(payload.transcript) && this.maxLevel < VOICE_LEVEL && wordCount(text) <= 2);
    if (nothingUsable) {
      if (!payload.hadSpeech && !hasWords(text) && this.maxLevel < SPEECH_HINT_LEVEL) {
        await invoke("delete_recording", { id }).catch((error) => console.error(`${TAG} Failed to delete the empty snippet:`, error));
        this.metrics.complete("empty");
        if (gen !== this.generation) return;
        this.set({ mode: "done", feedback: NOTHING_CAPTURED, finalText: "", interim: "", stopping: false });
        this.closing.schedule(HIDE_AFTER_NOTHING_MS, () => this.resetAndHide());
      } else {
        this.metrics.complete("failed-kept");
        void emit("snippets-updated", {}).catch(() => {});
        this.set({ mode: "error", errorText: TRANSCRIPTION_FAILED, feedback: "Re-transcribe from Snippets", stopping: false });
        this.closing.schedule(HIDE_AFTER_FAILED_MS, () => (this.host.alwaysVisible() ? this.reset() : this.resetAndHide()));
      }
      return;
    }

    const app = (await frontmostApp()) ?? this.targetApp ?? payload.sourceApp;
    if (gen !== this.generation) return;
    const tone = payload.dictationTone ?? toneProfileFor(app);
    let finalText = text;
    let cleanupSkipped: string | null = null;
    if (cleanupMode() === "raw") {
      this.metrics.mark("cleanup-skipped", { mode: "raw" });
    } else {
      this.set({ finalText: text, interim: "" });
      this.metrics.mark("cleanup-started", { mode: "blocking" });
      ({ text: finalText, skipped: cleanupSkipped } = await cleanUp(text, app, tone));
      if (gen !== this.generation) return;
      this.metrics.mark("cleanup-completed", { mode: "blocking" });
      this.metrics.sinceRelease("releaseToCleanupDoneMs");
    }
    const { feedback, pasteFailed } = await pasteOrCopy(finalText, app);
    if (gen !== this.generation) return;
    if (feedback === "Pasted" || feedback === "Copied") this.metrics.mark(feedback === "Pasted" ? "pasted" : "copied");

    let shownFeedback = withCleanupNote(feedback, cleanupSkipped);
    try {
      await invoke("save_dictation_snippet_result", { recordingId: id, notes: finalText, sourceApp: app, dictationTone: tone });
      void emit("snippets-updated", {}).catch(() => {});
    } catch (error) {
      console.error("Failed to save snippet notes:", error);
      // The text reached the user; say plainly that the library does not hold it.
      shownFeedback = `${shownFeedback} (not saved to Snippets: ${errorText(error)})`;
    }
    if (gen !== this.generation) return;
    this.metrics.detail("feedback", shownFeedback);
    this.metrics.report();
    this.metrics.complete("done");
    this.set({ mode: "done", finalText, interim: "", feedback: shownFeedback, pasteFailed, stopping: false });
    this.afterDone(pasteFailed);
  }

  /**
   * The transcript of a snippet the watchdog gave up on arrived after all:
   * while the bar still shows that snippet's failure, it says where the
   * words went.
   */
  private async deliverLate(id: string, payload: FinalizedPayload): Promise<void> {
    this.abandoned.delete(id);
    const text = normalizeText(payload.transcript);
    if (!hasWords(text)) return;
    const shown = () => !this.disposed && this.view.sessionId === id && this.view.mode === "error";
    const feedback = await deliverLateTranscript(id, text, payload, shown);
    if (!feedback || !shown()) return;
    this.set({ mode: "done", finalText: text, interim: "", feedback, pasteFailed: false, stopping: false });
    this.afterDone(false);
  }

  // ---- piggyback ----

  private async finishPiggyback(): Promise<void> {
    const gen = this.generation;
    this.set({ mode: "processing" });
    const text = normalizeText(await quietPiggybackText(this.liveProbe));
    if (!hasWords(text) || (this.maxLevel < VOICE_LEVEL && wordCount(text) <= 2)) {
      if (gen !== this.generation) return;
      this.set({ mode: "done", feedback: NOTHING_CAPTURED, finalText: "", interim: "", stopping: false });
      this.closing.schedule(HIDE_AFTER_NOTHING_MS, () => this.resetAndHide());
      return;
    }
    // From here the result is saved even when a new dictation has begun.
    const app = (await frontmostApp()) ?? this.targetApp;
    const tone = toneProfileFor(app);
    let finalText = text;
    let cleanupSkipped: string | null = null;
    if (cleanupMode() !== "raw") {
      if (gen === this.generation) this.set({ finalText: text, interim: "" });
      ({ text: finalText, skipped: cleanupSkipped } = await cleanUp(text, app, tone));
    }
    const { feedback, pasteFailed } = await pasteOrCopy(finalText, app);
    const now = new Date();
    const parent = this.parentId ?? (await currentRecordingId().catch(() => null));
    let shownFeedback = withCleanupNote(feedback, cleanupSkipped);
    try {
      await invoke("create_recording", {
        recording: piggybackSnippet({ now, text, finalText, app, tone, parent }),
      });
      void emit("snippets-updated", {}).catch(() => {});
    } catch (error) {
      console.error("Failed to save piggyback snippet:", error);
      shownFeedback = `${shownFeedback} (not saved to Snippets: ${errorText(error)})`;
    }
    if (gen !== this.generation) return;
    this.set({ mode: "done", finalText, interim: "", feedback: shownFeedback, pasteFailed, stopping: false });
    this.afterDone(pasteFailed);
  }
}
