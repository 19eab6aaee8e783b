import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { memoryHost } from "../test/host";
import { HotkeyTracker, PRIME_AFTER_RECORDING_MS, tailDelayMs } from "./hotkey-tracker";

function trackerHost(backend = "whisper") {
  const host = memoryHost("main");
  const state = { current: null as string | null, recording: false, backend, failStop: false };
  let startGate: Promise<void> | null = null;
  host.handle("get_effective_dictation_stt_backend", () => state.backend);
  host.handle("prewarm_snippet_cleaner", () => null);
  host.handle("get_current_recording_id", () => state.current);
  host.handlePartial("get_recording", (args) => ({ id: args.id, kind: String(args.id).startsWith("snippet") ? "snippet" : "meeting" }));
  host.handlePartial("get_recording_status", () => ({ is_recording: state.recording }));
  host.handle("open_dictation_window", () => null);
  host.handle("get_frontmost_app", () => "Editor");
  host.handle("start_recording", async () => {
    if (startGate) await startGate;
    state.current = "snippet_1";
    return "snippet_1";
  });
  host.handle("stop_recording", () => {
    if (state.failStop) throw new Error("capture did not stop");
    state.current = null;
    return null;
  });
  const tracker = new HotkeyTracker();
  const count = (cmd: string) => host.calls.filter((c) => c.cmd === cmd).length;
  const holdStart = () => {
    let open!: () => void;
    startGate = new Promise((resolve) => (open = resolve));
    return () => {
      startGate = null;
      open();
    };
  };
  return { host, state, tracker, count, holdStart };
}

const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms);

describe("dictation hot-key tracker", () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: 1_800_000_000_000 });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("tail delay: none for a streamed engine, 80 ms after 250 ms of silence, else 180 ms", () => {
    const now = 10_000;
    const cases: [string | null, number, number][] = [
      ["deepgram", now - 10, 0],
      ["ql_transcription_v2", 0, 0],
      ["apple_speech", 0, 0],
      ["whisper", 0, 180],
      ["whisper", now - 249, 180],
      ["whisper", now - 250, 80],
      [null, now - 1000, 80],
    ];
    for (const [backend, lastVoiceAt, expected] of cases) expect(tailDelayMs(backend, lastVoiceAt, now)).toBe(expected);
  });

  it.each([
    [259, "tap"],
    [260, "hold"],
  ])("a press held %i ms is a %s", async (heldMs, kind) => {
    const { tracker, count, host } = trackerHost();
    void tracker.onKeyDown();
    await advance(heldMs);
    tracker.onKeyUp();
    expect(count("start_recording")).toBe(1);
    expect(host.calls.find((c) => c.cmd === "start_recording")!.args).toMatchObject({
      kind: "snippet",
      origin: "dictation-hotkey",
      triggerContext: "hotkey:down",
      micMuted: false,
      speakerMuted: true,
      captureSystemAudio: false,
      sourceApp: "Editor",
      dictationTone: "default",
    });
    await advance(180);
    expect(count("stop_recording")).toBe(kind === "hold" ? 1 : 0);
    if (kind === "tap") {
      await advance(481);
      expect(count("stop_recording")).toBe(1);
    }
    expect(host.calls.find((c) => c.cmd === "stop_recording")!.args).toEqual({
      origin: "dictation-hotkey",
      expectedKind: "snippet",
      expectedRecordingId: "snippet_1",
    });
    expect(host.emitted.find((e) => e.event === "dictation-stopping")!.payload).toEqual({ id: "snippet_1" });
  });

  it("a press arms the instant microphone and its release disarms it; the bar hears both; a failed disarm says why", async () => {
    for (const disarm of ["snippet_20270101_000000_000_0000", null, "fail"] as const) {
      const { tracker, count, host } = trackerHost();
      localStorage.setItem("preferred_mic_device", "mic-2");
      host.handle("warm_dictation_arm", () => null);
      host.handle("warm_dictation_disarm", () => {
        if (disarm === "fail") throw new Error("capture stopped");
        return disarm;
      });
      void tracker.onKeyDown();
      await advance(60);
      expect(host.calls.find((c) => c.cmd === "warm_dictation_arm")!.args).toEqual({ micDeviceId: "mic-2" });
      expect(tracker.sessionActive).toBe(true);
      expect(host.emitted.filter((e) => e.event === "dictation-warm-state").map((e) => e.payload)).toEqual([{ armed: true }]);
      await advance(340);
      tracker.onKeyUp();
      await advance(180);
      expect(count("start_recording")).toBe(0);
      expect(count("stop_recording")).toBe(0);
      expect(host.calls.find((c) => c.cmd === "warm_dictation_disarm")!.args).toEqual({ sourceApp: "Editor", dictationTone: "default" });
      const last = host.emitted.filter((e) => e.event === "dictation-warm-state").at(-1)!.payload as Record<string, unknown>;
      if (disarm === "fail") expect(last).toMatchObject({ armed: false, snippetId: null, failed: expect.stringContaining("could not finish") });
      else expect(last).toEqual({ armed: false, snippetId: disarm });
      expect(tracker.sessionActive).toBe(false);
      localStorage.clear();
    }
  });

  it("the bar's Stop ends a warm dictation and its Cancel lets the tracker go", async () => {
    const { tracker, count, host } = trackerHost();
    host.handle("warm_dictation_arm", () => null);
    host.handle("warm_dictation_disarm", () => "snippet_x");
    void tracker.onKeyDown();
    await advance(60);
    tracker.onKeyUp();
    await advance(100);
    void tracker.onKeyDown();
    await advance(50);
    tracker.onKeyUp();
    await advance(0);
    expect(tracker.isLocked).toBe(true);
    await tracker.stopWarm();
    expect(count("warm_dictation_disarm")).toBe(1);

    await advance(50_000);
    void tracker.onKeyDown();
    await advance(60);
    expect(tracker.sessionActive).toBe(true);
    tracker.onKeyUp();
    tracker.onBarState({ mode: "idle" });
    expect(tracker.sessionActive).toBe(false);
  });

  it("a second press 480 ms after a tap's release locks; at 481 ms the tap has already stopped", async () => {
    for (const gap of [480, 481]) {
      const { tracker, count } = trackerHost("deepgram");
      void tracker.onKeyDown();
      await advance(100);
      tracker.onKeyUp();
      await advance(gap);
      void tracker.onKeyDown();
      await advance(0);
      if (gap === 480) {
        expect(tracker.isLocked).toBe(true);
        await advance(100);
        tracker.onKeyUp();
        await advance(5000);
        expect(count("stop_recording")).toBe(0);
        // While locked the next press stops at once and its release does nothing.
        void tracker.onKeyDown();
        await advance(0);
        expect(count("stop_recording")).toBe(1);
        tracker.onKeyUp();
        await advance(1000);
        expect(count("stop_recording")).toBe(1);
        expect(count("start_recording")).toBe(1);
      } else {
        expect(tracker.isLocked).toBe(false);
        expect(count("stop_recording")).toBe(1);
      }
      tracker.dispose();
    }
  });

  it("a down and up within 45 ms start nothing and open no window", async () => {
    const { tracker, count } = trackerHost();
    void tracker.onKeyDown();
    await advance(30);
    tracker.onKeyUp();
    await advance(1000);
    expect(count("start_recording")).toBe(0);
    expect(count("open_dictation_window")).toBe(0);
    // The next press starts normally.
    void tracker.onKeyDown();
    await advance(300);
    expect(count("start_recording")).toBe(1);
  });

  it("a release that arrives while the snippet is starting is replayed and counts toward a double tap", async () => {
    const { tracker, count, holdStart } = trackerHost();
    const openStart = holdStart();
    void tracker.onKeyDown();
    await advance(60);
    expect(count("start_recording")).toBe(1);
    tracker.onKeyUp(); // up at +60, queued
    await advance(100);
    openStart();
    await advance(0);
    expect(tracker.sessionActive).toBe(true);
    await advance(380); // 480 ms after the queued release
    void tracker.onKeyDown();
    await advance(0);
    expect(tracker.isLocked).toBe(true);
    tracker.onKeyUp();
    await advance(3000);
    expect(count("stop_recording")).toBe(0);
  });

  it("a key-up with no tracked key-down is ignored", async () => {
    const { tracker, count } = trackerHost();
    tracker.onKeyUp();
    await advance(1000);
    expect(count("start_recording") + count("stop_recording")).toBe(0);
  });

  it("with a batch engine the stop follows 180 ms after recent voice and 80 ms after 250 ms of silence", async () => {
    const { tracker, count } = trackerHost();
    void tracker.onKeyDown();
    await advance(300);
    tracker.onMicLevel(0.2); // voice at +300
    await advance(400);
    tracker.onKeyUp(); // 400 ms of silence
    await advance(79);
    expect(count("stop_recording")).toBe(0);
    await advance(1);
    expect(count("stop_recording")).toBe(1);
  });

  it("a press while a meeting recording runs asks the dictation bar for a piggyback dictation", async () => {
    const { tracker, count, state, host } = trackerHost("deepgram");
    state.recording = true;
    state.current = "meeting_1";
    void tracker.onKeyDown();
    await advance(300);
    tracker.onKeyUp();
    await advance(10);
    expect(count("start_recording")).toBe(0);
    const requests = host.emitted.filter((e) => e.event === "dictation-request").map((e) => e.payload);
    expect(requests).toEqual([{ action: "start" }, { action: "stop" }]);
    expect(localStorage.getItem("dictation_request")).toBe("stop");
  });

  it("a press while a snippet started elsewhere runs adopts it and its release stops it", async () => {
    const { tracker, count, state } = trackerHost();
    state.current = "snippet_9";
    void tracker.onKeyDown();
    await advance(50);
    tracker.onKeyUp();
    await advance(180);
    expect(count("start_recording")).toBe(0);
    expect(count("stop_recording")).toBe(1);
  });

  it("presses are ignored while the dictation bar is finishing, until it reports done", async () => {
    const { tracker, count } = trackerHost();
    tracker.onBarState({ mode: "processing", stopping: false });
    void tracker.onKeyDown();
    await advance(300);
    tracker.onKeyUp();
    await advance(1000);
    expect(count("start_recording")).toBe(0);
    tracker.onBarState({ mode: "done", stopping: false });
    void tracker.onKeyDown();
    await advance(300);
    expect(count("start_recording")).toBe(1);
  });

  it("a failed stop of a snippet the core still records keeps the session and says so", async () => {
    const { tracker, count, state, host } = trackerHost();
    state.failStop = true;
    void tracker.onKeyDown();
    await advance(300);
    tracker.onKeyUp();
    await advance(200);
    expect(count("stop_recording")).toBe(1);
    expect(host.emitted.filter((e) => e.event === "dictation-stop-failed").map((e) => e.payload)).toEqual([{ id: "snippet_1" }]);
    expect(tracker.sessionActive).toBe(true);
    // The next press and release stop it again.
    state.failStop = false;
    void tracker.onKeyDown();
    await advance(300);
    tracker.onKeyUp();
    await advance(200);
    expect(count("stop_recording")).toBe(2);
    expect(tracker.sessionActive).toBe(false);
  });

  it("after the dictation bar has finished the held snippet, the next press starts a new one at once", async () => {
    const { tracker, count, state } = trackerHost();
    void tracker.onKeyDown();
    await advance(100);
    tracker.onKeyUp();
    await advance(100);
    void tracker.onKeyDown();
    await advance(100);
    tracker.onKeyUp(); // double tap: locked
    expect(tracker.isLocked).toBe(true);
    // The user stops from the bar; the bar reports the snippet done.
    state.current = null;
    tracker.onBarState({ mode: "done", stopping: false, snippetId: "snippet_1" });
    expect(tracker.sessionActive).toBe(false);
    void tracker.onKeyDown();
    await advance(300);
    expect(count("start_recording")).toBe(2);
    expect(tracker.isLocked).toBe(false);
  });

  it("the instant microphone is primed ahead: at the start and after a recording with the hot-key and Instant dictation on", async () => {
    const cases: { hotkey: boolean; instant: string | null; primes: number }[] = [
      { hotkey: true, instant: null, primes: 1 },
      { hotkey: true, instant: "false", primes: 0 },
      { hotkey: false, instant: "true", primes: 0 },
    ];
    for (const c of cases) {
      const { tracker, count, host } = trackerHost();
      localStorage.setItem("preferred_mic_device", "mic-3");
      if (c.instant !== null) localStorage.setItem("dictation_warm_mic_enabled", c.instant);
      host.handle("get_dictation_hotkey_enabled", () => c.hotkey);
      host.handle("warm_dictation_prewarm", () => null);
      await tracker.primeMicrophone();
      expect(count("warm_dictation_prewarm")).toBe(c.primes);
      if (c.primes) expect(host.calls.find((call) => call.cmd === "warm_dictation_prewarm")!.args).toEqual({ micDeviceId: "mic-3", prime: true });
      // A recording gave the microphone back: primed again once it has let go.
      tracker.primeAfterRecording();
      await advance(PRIME_AFTER_RECORDING_MS - 1);
      expect(count("warm_dictation_prewarm")).toBe(c.primes);
      await advance(1);
      expect(count("warm_dictation_prewarm")).toBe(2 * c.primes);
      tracker.dispose();
      localStorage.clear();
    }
  });

  it("a fresh press primes the instant microphone before anything is awaited; a press that locks primes nothing", async () => {
    const { tracker, host } = trackerHost();
    host.handle("warm_dictation_prewarm", () => null);
    host.handle("warm_dictation_arm", () => null);
    const primes = () => host.calls.filter((c) => c.cmd === "warm_dictation_prewarm").length;
    void tracker.onKeyDown();
    // In the same turn as the press, ahead of every other command.
    expect(host.calls.map((c) => c.cmd).slice(0, 2)).toEqual(["warm_dictation_prewarm", "prewarm_snippet_cleaner"]);
    expect(host.calls[0].args).toEqual({ micDeviceId: null, prime: true });
    await advance(60);
    expect(tracker.sessionActive).toBe(true);
    tracker.onKeyUp();
    await advance(100);
    void tracker.onKeyDown(); // the second tap locks the dictation on
    await advance(0);
    expect(tracker.isLocked).toBe(true);
    expect(primes()).toBe(1);
    tracker.dispose();

    const off = trackerHost();
    localStorage.setItem("dictation_warm_mic_enabled", "false");
    void off.tracker.onKeyDown();
    await advance(300);
    expect(off.count("warm_dictation_prewarm")).toBe(0);
    off.tracker.dispose();
    localStorage.clear();
  });
});
