// The dictation hot-key tracker of the floating style. The core reports one
// "dictation-hotkey-down" and one "dictation-hotkey-up" per physical press;
// this turns them into dictation sessions: hold to talk, double-tap to lock,
// a lone tap that stops by itself, and a short tail after every stop so the
// last word reaches the speech engine. It starts and stops the snippet
// recording itself and leaves the visible session to the dictation bar
// window, which it drives with dictation requests.
//
// A press first arms the instant (warm) microphone: its speech model loads
// and the clean-up's model warms while the user speaks, so the release is
// not followed by a model load. The microphone is primed ahead: once when
// the tracker starts and after every recording (a sound server takes up to
// two seconds to deliver a new stream's first audio, a later start only
// milliseconds), and again at the press itself, before anything is awaited,
// so that its pre-roll holds what is said while the press makes its way to
// the arm. The release disarms it, and the snippet it makes ends with the
// same finalized event as a recorded one. Where the instant microphone
// cannot arm, or "Instant dictation" is off in the settings, the snippet is
// recorded as before.
//
// Every handler awaits core commands, so a key-up can arrive while a key-down
// is still starting the session: such releases are queued and replayed in
// order once the start has settled.

import { useEffect, useRef } from "react";
import { emit, errorText, invoke, type CommandReplies } from "../shell/bridge";
import { useListen } from "../shell/listeners";
import { readFlag, readKey, writeKey } from "../shell/storage";
import { VOICE_LEVEL, isStreamedEngine, toneProfileFor } from "./hotkey";
import { startSnippetRecording } from "./snippet-start";

export const HOLD_THRESHOLD_MS = 260;
export const DOUBLE_TAP_WINDOW_MS = 480;
export const BLIP_GUARD_MS = 45;
export const SILENCE_MARK_MS = 250;
export const TAIL_AFTER_VOICE_MS = 180;
export const TAIL_AFTER_SILENCE_MS = 80;
export const STREAMED_TAIL_MS = 0;
export const FINISHING_GUARD_MS = 45_000;
/** How long after a recording's stop the microphone is primed again. */
export const PRIME_AFTER_RECORDING_MS = 2000;
/** The tracker's name for a dictation armed on the instant microphone, until disarming names its snippet. */
export const WARM_ACTIVE = "warm-active";

const TAG = "[App][DictationHotkey]";
const FAIL_TAG = "[DictationHotkey]";

/** Tail delay after a stop decision. */
export function tailDelayMs(backend: string | null, lastVoiceAt: number, now: number): number {
  if (isStreamedEngine(backend)) return STREAMED_TAIL_MS;
  if (lastVoiceAt > 0 && now - lastVoiceAt >= SILENCE_MARK_MS) return TAIL_AFTER_SILENCE_MS;
  return TAIL_AFTER_VOICE_MS;
}

interface PendingRelease {
  upAt: number;
  duration: number;
}

type DictationAction = "start" | "stop";

/** Tells the bar of the warm dictation's state, kept too for a bar window that is only now being created. */
function sendWarmState(state: { armed: boolean; snippetId?: string | null; failed?: string }): void {
  writeKey("dictation_warm_state", JSON.stringify(state));
  void emit("dictation-warm-state", state).catch(() => {});
}

/** Stores the action for a bar window that is only now being created, opens the window and tells it. */
export async function sendDictationRequest(action: DictationAction, source: string): Promise<boolean> {
  try {
    console.info(`${TAG} sendDictationRequest`, { action, source, style: "floating" });
    writeKey("dictation_request", action);
    await invoke("open_dictation_window");
    await emit("dictation-request", { action });
    return true;
  } catch (error) {
    console.error("Failed to request dictation:", error);
    return false;
  }
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class HotkeyTracker {
  private keyDown = false;
  private downAt = 0;
  private pressPending = false;
  private starting = false;
  private kind: "snippet" | "piggyback" | "warm" | null = null;
  private warmTarget: { sourceApp: string | null; tone: string | null } = { sourceApp: null, tone: null };
  private snippetId: string | null = null;
  private piggybackActive = false;
  private locked = false;
  private stopOnUp = false;
  private awaitingSecondTap = false;
  private lastTapUpAt = 0;
  private singleTapTimer: ReturnType<typeof setTimeout> | null = null;
  private tailTimer: ReturnType<typeof setTimeout> | null = null;
  private pendingReleases: PendingRelease[] = [];
  private lastVoiceAt = 0;
  private backend: string | null = null;
  private finishingSince: number | null = null;
  private primeTimer: ReturnType<typeof setTimeout> | null = null;
  private disposed = false;

  /**
   * Gets the instant microphone ready while dictation is on: started once and
   * stopped again, so that a press soon after finds it starting at once.
   * Nothing is opened with the hot-key or "Instant dictation" off.
   */
  async primeMicrophone(): Promise<void> {
    if (this.disposed || !readFlag("dictation_warm_mic_enabled", true)) return;
    const enabled = await invoke("get_dictation_hotkey_enabled").catch(() => false);
    if (enabled !== true || this.disposed || this.kind !== null) return;
    await invoke("warm_dictation_prewarm", { micDeviceId: readKey("preferred_mic_device"), prime: true }).catch((error) =>
      console.info(`${TAG} instant microphone not primed`, errorText(error)),
    );
  }

  /** Primes the microphone again a little after a recording stopped. */
  primeAfterRecording(): void {
    if (this.primeTimer) clearTimeout(this.primeTimer);
    this.primeTimer = setTimeout(() => {
      this.primeTimer = null;
      void this.primeMicrophone();
    }, PRIME_AFTER_RECORDING_MS);
  }

  /** Reads the effective dictation backend; a failure keeps the one known. */
  async readBackend(): Promise<void> {
    try {
      const value = await invoke("get_effective_dictation_stt_backend");
      if (typeof value === "string") this.backend = value;
    } catch {
      // keep the backend as it was
    }
  }

  dispose(): void {
    this.disposed = true;
    this.cancelTimers();
    if (this.primeTimer) clearTimeout(this.primeTimer);
    if (this.kind === "warm") void invoke("warm_dictation_cancel").catch(() => {});
  }

  /** For the views and tests: a short name of the state. */
  get sessionActive(): boolean {
    return ((this.kind === "snippet" || this.kind === "warm") && this.snippetId !== null) || (this.kind === "piggyback" && this.piggybackActive);
  }

  get isLocked(): boolean {
    return this.locked;
  }

  onMicLevel(mic: unknown): void {
    if (typeof mic === "number" && mic > VOICE_LEVEL) this.lastVoiceAt = Date.now();
  }

  onBarState(payload: { mode?: unknown; stopping?: unknown; snippetId?: unknown } | null): void {
    const mode = payload?.mode;
    // The bar finished the snippet this tracker holds (its own Stop or
    // Cancel): forget it, so that the next press starts a new dictation
    // instead of only finding that the old one has ended.
    if ((mode === "done" || mode === "error") && this.kind === "snippet" && payload?.snippetId === this.snippetId && !this.keyDown) {
      this.cancelTimers();
      this.clearSnippet();
      this.locked = false;
      this.stopOnUp = false;
      this.awaitingSecondTap = false;
      this.lastTapUpAt = 0;
    }
    // The bar cancelled the warm dictation (it ended the capture itself).
    if (mode === "idle" && this.kind === "warm" && !this.keyDown) {
      this.cancelTimers();
      this.clearSnippet();
      this.locked = false;
    }
    if (mode === "processing" || (payload?.stopping === true && (mode === "listening" || mode === "starting"))) {
      this.finishingSince = Date.now();
    } else if (mode === "idle" || mode === "done" || mode === "error") {
      this.finishingSince = null;
    }
  }

  async onKeyDown(): Promise<void> {
    if (this.disposed || this.keyDown) return;
    const now = Date.now();
    const idle = !this.sessionActive && !this.pressPending && !this.starting;
    // Whether a session or a start was already under way before this press:
    // only then can the press be the second tap of a double tap.
    const busyBefore = !idle;
    if (idle && this.finishingSince !== null && now - this.finishingSince < FINISHING_GUARD_MS) {
      this.keyDown = true;
      this.downAt = now;
      console.info(`${TAG} press ignored: previous dictation still finishing`, { elapsedMs: now - this.finishingSince });
      return;
    }
    if (idle) this.locked = false;
    const fresh = idle;
    if (fresh) this.pressPending = true;
    const wasLocked = this.locked;
    this.downAt = now;
    this.keyDown = true;
    this.lastVoiceAt = 0;
    this.cancelTimers();

    if (busyBefore && this.doubleTapAt(now)) {
      console.info(`${TAG} double tap: locking dictation on`);
      this.locked = true;
      this.awaitingSecondTap = false;
      this.lastTapUpAt = 0;
      this.pendingReleases = [];
      return;
    }
    if (wasLocked && this.sessionActive) {
      await this.stopSession();
      return;
    }

    // The microphone runs from the press on (its pre-roll keeps the audio
    // until the arm); a press that only stops or locks primes nothing.
    if (fresh && readFlag("dictation_warm_mic_enabled", true))
      void invoke("warm_dictation_prewarm", { micDeviceId: readKey("preferred_mic_device"), prime: true }).catch(() => {});
    void invoke("prewarm_snippet_cleaner").catch(() => {});
    await this.readBackend();
    if (this.disposed) return;
    if (!fresh && !this.sessionActive) return;

    if (!this.sessionActive) {
      const current = await this.currentSnippet();
      if (this.disposed) return;
      if (current && !this.sessionActive) {
        this.adopt(current);
        return;
      }
    }
    if (this.starting || this.sessionActive) {
      if (fresh) this.pressPending = false;
      return;
    }

    const sinceDown = Date.now() - this.downAt;
    if (sinceDown < BLIP_GUARD_MS) {
      await sleep(BLIP_GUARD_MS - sinceDown);
      if (this.disposed) return;
      if (!this.keyDown && !this.locked) {
        console.info(`${TAG} Ignored transient down/up blip before start`);
        this.pressPending = false;
        this.pendingReleases = [];
        return;
      }
    }

    const status = await invoke("get_recording_status").catch(() => null);
    if (this.disposed) return;
    if (status?.is_recording === true) {
      const current = await this.currentSnippet();
      if (this.disposed) return;
      if (current) {
        this.adopt(current);
        return;
      }
      this.starting = true;
      this.kind = "piggyback";
      this.piggybackActive = true;
      const sent = await sendDictationRequest("start", "hotkey:start-piggyback");
      if (!sent) {
        console.error("Failed to start piggyback dictation:");
        this.kind = null;
        this.piggybackActive = false;
      }
      this.starting = false;
      this.pressPending = false;
      this.replayReleases();
      return;
    }

    await invoke("open_dictation_window").catch((error) => console.error(`${FAIL_TAG} Failed to open the dictation bar:`, error));
    const app = await invoke("get_frontmost_app").catch(() => null);
    if (this.disposed) return;
    this.starting = true;
    const sourceApp = typeof app === "string" ? app : null;
    if (await this.armWarm(sourceApp)) {
      this.starting = false;
      this.pressPending = false;
      if (!this.disposed) this.replayReleases();
      return;
    }
    try {
      const id = await startSnippetRecording({
        origin: "dictation-hotkey",
        triggerContext: "hotkey:down",
        sourceApp,
        dictationTone: toneProfileFor(sourceApp),
      });
      this.kind = "snippet";
      this.snippetId = id;
    } catch (error) {
      console.error(`${FAIL_TAG} Failed to start snippet:`, errorText(error));
      this.kind = null;
      this.snippetId = null;
    }
    this.starting = false;
    this.pressPending = false;
    if (!this.disposed) this.replayReleases();
  }

  onKeyUp(): void {
    if (this.disposed) return;
    const wasDown = this.keyDown;
    this.keyDown = false;
    const now = Date.now();
    const duration = this.downAt > 0 ? Math.max(0, now - this.downAt) : 0;
    if (!wasDown && !this.starting && !this.pressPending) {
      console.info(`${TAG} Ignored orphan key-up while no key-down was tracked`);
      return;
    }
    if (this.starting || this.pressPending) {
      this.pendingReleases.push({ upAt: now, duration });
      return;
    }
    this.release(now, duration);
  }

  // ---- rules ----

  private doubleTapAt(pressAt: number): boolean {
    let awaiting = this.awaitingSecondTap;
    let lastTap = this.lastTapUpAt;
    const lastPending = this.pendingReleases.at(-1);
    if (lastPending && lastPending.duration < HOLD_THRESHOLD_MS) {
      lastTap = lastPending.upAt;
      awaiting = true;
    }
    if (!awaiting || lastTap === 0) return false;
    if (!this.sessionActive && !this.pressPending && !this.starting) return false;
    const gap = pressAt - lastTap;
    return gap >= 0 && gap <= DOUBLE_TAP_WINDOW_MS;
  }

  private adopt(id: string): void {
    this.kind = "snippet";
    this.snippetId = id;
    this.pressPending = false;
    this.stopOnUp = true;
    this.replayReleases();
  }

  /** Arms the instant microphone for this press; false where it cannot (the snippet is then recorded). */
  private async armWarm(sourceApp: string | null): Promise<boolean> {
    // Settings › Dictation › "Instant dictation" off: the classic capture.
    if (!readFlag("dictation_warm_mic_enabled", true)) return false;
    try {
      await invoke("warm_dictation_arm", { micDeviceId: readKey("preferred_mic_device") });
    } catch (error) {
      console.info(`${TAG} instant microphone not armed; recording the snippet instead`, errorText(error));
      return false;
    }
    this.kind = "warm";
    this.snippetId = WARM_ACTIVE;
    this.warmTarget = { sourceApp, tone: toneProfileFor(sourceApp) };
    sendWarmState({ armed: true });
    return true;
  }

  /** Disarms the instant microphone; the bar then waits for the snippet it names. */
  private async disarmWarm(): Promise<void> {
    const { sourceApp, tone } = this.warmTarget;
    this.clearSnippet();
    this.finishingSince = Date.now();
    try {
      const id = await invoke("warm_dictation_disarm", { sourceApp, dictationTone: tone });
      sendWarmState({ armed: false, snippetId: typeof id === "string" ? id : null });
    } catch (error) {
      console.error(`${FAIL_TAG} Failed to finish the instant dictation:`, errorText(error));
      this.finishingSince = null;
      sendWarmState({ armed: false, snippetId: null, failed: "Dozovoza could not finish the captured dictation. Audio was kept when available." });
    }
  }

  private async currentSnippet(): Promise<string | null> {
    try {
      const id = await invoke("get_current_recording_id");
      if (typeof id !== "string" || id.length === 0) return null;
      const row = await invoke("get_recording", { id });
      return row?.kind === "snippet" ? id : null;
    } catch {
      return null;
    }
  }

  private replayReleases(): void {
    if (!this.sessionActive) return;
    let releases = this.pendingReleases;
    this.pendingReleases = [];
    if (releases.length === 0) {
      if (this.keyDown) return;
      const now = Date.now();
      releases = [{ upAt: now, duration: Math.max(0, now - this.downAt) }];
    }
    for (const r of releases) this.release(r.upAt, r.duration);
  }

  private release(upAt: number, duration: number): void {
    if (this.stopOnUp) {
      this.stopOnUp = false;
      console.info(`${TAG} release stops the adopted snippet`);
      this.scheduleTailStop("stopOnUp");
      return;
    }
    if (this.locked || !this.sessionActive) return;
    this.cancelTimers();
    if (duration >= HOLD_THRESHOLD_MS) {
      this.lastTapUpAt = 0;
      this.awaitingSecondTap = false;
      this.scheduleTailStop("hold-release");
    } else if (this.awaitingSecondTap && this.lastTapUpAt !== 0 && upAt - this.lastTapUpAt <= DOUBLE_TAP_WINDOW_MS) {
      console.info(`${TAG} double tap: locking dictation on`);
      this.locked = true;
      this.awaitingSecondTap = false;
      this.lastTapUpAt = 0;
    } else {
      this.lastTapUpAt = upAt;
      this.awaitingSecondTap = true;
      // A press at exactly the window's end still locks (the window is
      // inclusive), so the lone-tap stop waits until the window has closed.
      this.singleTapTimer = setTimeout(() => {
        this.singleTapTimer = null;
        if (this.disposed || this.locked || this.keyDown || !this.awaitingSecondTap || !this.sessionActive) return;
        this.awaitingSecondTap = false;
        this.scheduleTailStop("single-tap");
      }, DOUBLE_TAP_WINDOW_MS + 1);
    }
  }

  private scheduleTailStop(reason: string): void {
    if (this.tailTimer) clearTimeout(this.tailTimer);
    const delay = tailDelayMs(this.backend, this.lastVoiceAt, Date.now());
    const fire = () => {
      this.tailTimer = null;
      if (this.disposed) return;
      if (this.keyDown) return console.info(`${TAG} tail stop skipped (key still down)`);
      if (this.locked) return console.info(`${TAG} tail stop skipped (dictation locked)`);
      if (!this.sessionActive) return console.info(`${TAG} tail stop skipped (no active session)`);
      const sinceVoiceMs = this.lastVoiceAt > 0 ? Date.now() - this.lastVoiceAt : null;
      console.info(`${TAG} tail stop firing`, { reason, delayMs: delay, sinceVoiceMs });
      void this.stopSession();
    };
    // A streamed engine needs no tail: stop in the same turn as the decision.
    if (delay === 0) fire();
    else this.tailTimer = setTimeout(fire, delay);
  }

  private cancelTimers(): void {
    if (this.singleTapTimer) clearTimeout(this.singleTapTimer);
    if (this.tailTimer) clearTimeout(this.tailTimer);
    this.singleTapTimer = null;
    this.tailTimer = null;
  }

  private clearSnippet(): void {
    this.snippetId = null;
    this.kind = null;
  }

  /** The bar's Stop while the instant microphone is armed. */
  async stopWarm(): Promise<void> {
    if (this.kind === "warm" && this.sessionActive) await this.stopSession();
  }

  async stopSession(): Promise<void> {
    this.cancelTimers();
    this.lastTapUpAt = 0;
    this.awaitingSecondTap = false;
    this.pendingReleases = [];
    this.stopOnUp = false;
    this.locked = false;
    if (this.kind === "warm") {
      await this.disarmWarm();
      return;
    }
    if (this.kind === "piggyback") {
      this.piggybackActive = false;
      this.kind = null;
      this.finishingSince = Date.now();
      await sendDictationRequest("stop", "hotkey:stop-piggyback");
      return;
    }
    const id = this.snippetId;
    if (!id) return;
    let current: CommandReplies["get_current_recording_id"];
    try {
      current = await invoke("get_current_recording_id");
    } catch (error) {
      console.error(`${FAIL_TAG} Could not check active snippet before stop:`, error);
      return;
    }
    if (current !== id) {
      if (this.snippetId === id) this.clearSnippet();
      return;
    }
    this.finishingSince = Date.now();
    void emit("dictation-stopping", { id }).catch(() => {});
    try {
      await invoke("stop_recording", { origin: "dictation-hotkey", expectedKind: "snippet", expectedRecordingId: id });
    } catch (error) {
      console.error(`${FAIL_TAG} Failed to stop snippet:`, error);
      try {
        const again = await invoke("get_current_recording_id");
        if (again === id) {
          // The core still records it: keep the session so that the next
          // press or release can stop it again.
          this.finishingSince = null;
          void emit("dictation-stop-failed", { id }).catch(() => {});
          return;
        }
      } catch (checkError) {
        console.error(`${FAIL_TAG} Could not reconcile failed stop:`, checkError);
        return;
      }
    }
    if (this.snippetId === id) this.clearSnippet();
  }
}

/**
 * Registers the tracker while `enabled` (the main window in the floating
 * style): its four listeners, and its timers cleared when it goes away.
 */
export function useDictationHotkey(enabled: boolean): void {
  const tracker = useRef<HotkeyTracker | null>(null);
  useEffect(() => {
    if (!enabled) return;
    const t = new HotkeyTracker();
    tracker.current = t;
    void t.readBackend();
    void t.primeMicrophone();
    return () => {
      t.dispose();
      if (tracker.current === t) tracker.current = null;
    };
  }, [enabled]);
  const options = { enabled, failureMessage: `${FAIL_TAG} Failed to listen:` };
  useListen("dictation-hotkey-down", () => void tracker.current?.onKeyDown(), "DictationHotkey", options);
  useListen("dictation-hotkey-up", () => tracker.current?.onKeyUp(), "DictationHotkey", options);
  useListen<{ mic?: unknown }>("audio-levels", ({ payload }) => tracker.current?.onMicLevel(payload?.mic), "DictationHotkey", options);
  useListen<{ mic?: unknown }>("dictation-audio-levels", ({ payload }) => tracker.current?.onMicLevel(payload?.mic), "DictationHotkey", options);
  // A recording takes the microphone from dictation: ready it again once the
  // recording has let go of the recording state (the prime is refused before).
  useListen("recording-stopped", () => tracker.current?.primeAfterRecording(), "DictationHotkey", options);
  // The bar's own Stop on a warm dictation.
  useListen("dictation-warm-stop", () => void tracker.current?.stopWarm(), "DictationHotkey", options);
  useListen<{ mode?: unknown; stopping?: unknown }>(
    "dictation-bar-state",
    ({ payload }) => tracker.current?.onBarState(payload),
    "DictationHotkey",
    options,
  );
}
