import { afterEach, describe, expect, it, vi } from "vitest";
import { createMemoryTransport, invokeThrough, type MemoryTransport } from "../shell/bridge";
import { localOnlyCoordinator } from "./capture-coordinator";
import { RecordingController } from "./recording-controller";
import { AUTO_RECORDING_PAUSED_TOAST, AUTO_RECORDING_STARTED_TOAST, SCREEN_PAUSE_UNAVAILABLE, STOP_INCOMPLETE } from "./recording-texts";
import { startFailureMessage, startFailureNotice, type StartFailureNotice } from "./start-failure";
import { AUTO_RESTART_BLOCK_MS } from "./auto-capture-policy";

// A controller per window over one shared in-memory core, wired to the
// events as its provider wires it.
function makeWindow(core: MemoryTransport, label: string, clock: { now: number }) {
  const controller = new RecordingController({
    invoke: invokeThrough(core),
    emit: (event, payload) => core.emit(event, payload ?? null),
    windowLabel: label,
    coordinator: localOnlyCoordinator(),
    now: () => clock.now,
    random: () => label,
    logEvent: (message) => void core.invoke("log_frontend_event", { windowLabel: label, message }).catch(() => {}),
  });
  void core.listen("recording-control-state-changed", ({ payload }) => controller.onRemoteControl(payload));
  void core.listen("recording-stopped", ({ payload }) => controller.onStoppedEvent(payload));
  return controller;
}

function coreRecording(core: MemoryTransport, state: { recording: boolean; id: string | null }) {
  core.handle("get_recording_status", () => ({ is_recording: state.recording, is_paused: false, session_id: state.id, active_elapsed_seconds: 3 }));
  core.handle("get_current_recording_id", () => state.id);
  core.handlePartial("get_recording", () => ({ capture_mode: "audio", recording_origin: "manual" }));
}

const calls = (core: MemoryTransport, cmd: string) => core.calls.filter((c) => c.cmd === cmd);

afterEach(() => {
  vi.useRealTimers();
});

describe("the once-a-second status poll", () => {
  it("changes the snapshot only when the core's seconds leave the views' own count, or the status changes", async () => {
    const core = createMemoryTransport();
    const clock = { now: 10_000 };
    const core_ = { elapsed: 5, paused: false };
    core.handle("get_recording_status", () => ({ is_recording: true, is_paused: core_.paused, session_id: "rec-1", active_elapsed_seconds: core_.elapsed }));
    const window = makeWindow(core, "main", clock);
    window.onStartedEvent("rec-1");
    let snapshots = 0;
    window.subscribe(() => snapshots++);
    await window.refreshStatus();
    expect(window.state).toMatchObject({ elapsedSeconds: 5, elapsedReadAt: 10_000 });
    // A minute of polls that agree with the count: nothing for the views to draw.
    const before = snapshots;
    for (let s = 1; s <= 60; s++) {
      clock.now = 10_000 + s * 1000 + 300;
      core_.elapsed = 5 + s;
      await window.refreshStatus();
    }
    expect(snapshots).toBe(before);
    // The core is two seconds on (the machine slept): the count is taken again.
    core_.elapsed = 67;
    await window.refreshStatus();
    expect(window.state).toMatchObject({ elapsedSeconds: 67, elapsedReadAt: clock.now });
    // A pause is a new snapshot, with the seconds it stopped at.
    core_.paused = true;
    await window.refreshStatus();
    expect(window.state).toMatchObject({ status: "paused", elapsedSeconds: 67 });
  });
});

describe("two windows", () => {
  it("a stop in one window makes the other adopt \"stopping\" and refuse a start without calling the core", async () => {
    const core = createMemoryTransport();
    const clock = { now: 1_000 };
    const state = { recording: true, id: "rec-1" as string | null };
    coreRecording(core, state);
    let finishStop!: () => void;
    core.handle("stop_recording", () => new Promise<null>((resolve) => (finishStop = () => resolve(null))));
    const a = makeWindow(core, "main", clock);
    const b = makeWindow(core, "dashboard", clock);
    a.onStartedEvent("rec-1");
    b.onStartedEvent("rec-1");

    const stopping = a.stop("manual");
    await vi.waitFor(() => expect(calls(core, "stop_recording")).toHaveLength(1));
    expect(b.state).toMatchObject({ controlState: "stopping", busy: true });
    expect(await b.start({ origin: "manual" })).toBe(false);
    expect(calls(core, "start_recording")).toHaveLength(0);

    state.recording = false;
    finishStop();
    await stopping;
    expect(a.state).toMatchObject({ status: "idle", controlState: "idle", recordingId: null });
    // A's confirmed stop reaches B as "recording-stopped" with the id.
    expect(b.state).toMatchObject({ status: "idle", controlState: "idle" });
  });

  it("an older recording's \"recording-stopped\" does not stop the display of the current one", () => {
    const core = createMemoryTransport();
    const b = makeWindow(core, "dashboard", { now: 0 });
    b.onStartedEvent("rec-2");
    b.onStoppedEvent("rec-1");
    expect(b.state).toMatchObject({ status: "recording", recordingId: "rec-2" });
    b.onStoppedEvent("rec-2");
    expect(b.state).toMatchObject({ status: "idle", recordingId: null });
  });

  it("a remote pause that never reports a final state turns \"uncertain\" after 20 s", () => {
    vi.useFakeTimers();
    const core = createMemoryTransport();
    const b = makeWindow(core, "dashboard", { now: 0 });
    b.onStartedEvent("rec-1");
    b.onRemoteControl({ senderId: "main-1-x", recordingId: "rec-1", generation: 3, state: "pausing", message: null });
    expect(b.state).toMatchObject({ controlState: "pausing", busy: true });
    vi.advanceTimersByTime(19_999);
    expect(b.state.controlState).toBe("pausing");
    vi.advanceTimersByTime(1);
    expect(b.state).toMatchObject({
      controlState: "uncertain",
      controlMessage: "A recording control window closed before the final state was confirmed.",
      busy: false,
    });
    // An older generation from the same sender is ignored.
    b.onRemoteControl({ senderId: "main-1-x", recordingId: "rec-1", generation: 2, state: "recording", message: null });
    expect(b.state.controlState).toBe("uncertain");
  });
});

// A main window over a core whose starts number their recordings and whose
// stops end them.
function autoWindow(now = 10_000_000) {
  const core = createMemoryTransport();
  const clock = { now };
  const state = { recording: false, id: null as string | null };
  coreRecording(core, state);
  core.handle("start_recording", () => {
    state.recording = true;
    state.id = `rec-${calls(core, "start_recording").length}`;
    return state.id;
  });
  core.handle("stop_recording", () => {
    state.recording = false;
    state.id = null;
    return null;
  });
  core.handle("log_frontend_event", () => null);
  const main = makeWindow(core, "main", clock);
  return { core, clock, state, main };
}

describe("automatic start", () => {

  it("is declined for 12 h after a manual stop of an automatic recording of the same meeting", async () => {
    const { core, clock, main } = autoWindow();
    await main.onAutoStart({ meeting_url: " https://meet.example/abc/ " });
    expect(calls(core, "start_recording")).toHaveLength(1);
    expect(calls(core, "start_recording")[0]!.args.origin).toBe("auto-meeting");

    await main.stop("manual");
    expect(main.state.status).toBe("idle");

    await main.onAutoStart({ meeting_url: "https://meet.example/abc" });
    expect(calls(core, "start_recording")).toHaveLength(1);
    expect(core.calls.some((c) => c.cmd === "log_frontend_event" && c.args.message === "auto-start: declined: user stopped auto-recording for this meeting")).toBe(true);

    clock.now += AUTO_RESTART_BLOCK_MS - 1;
    await main.onAutoStart({ meetingUrl: "https://meet.example/abc" });
    expect(calls(core, "start_recording")).toHaveLength(1);

    clock.now += 1;
    await main.onAutoStart({ meetingUrl: "https://meet.example/abc" });
    expect(calls(core, "start_recording")).toHaveLength(2);
  });

  it("is said in the program's own windows: the bar comes up unfocused and the page says why", async () => {
    const { core, main } = autoWindow();
    await main.onAutoStart({ meeting_url: "https://meet.example/said" });
    expect(calls(core, "start_recording")).toHaveLength(1);
    expect(calls(core, "show_main_window").map((c) => c.args)).toEqual([{ focus: false }]);
    expect(core.emitted.filter((e) => e.event === "recorder-toast").map((e) => e.payload)).toEqual([AUTO_RECORDING_STARTED_TOAST]);

    // A takeover says so in its own words, once.
    await main.stop("manual");
    core.emitted.length = 0;
    await main.onAutoStart({ origin: "capture-standby-takeover", meeting_url: "https://meet.example/other" });
    expect(calls(core, "start_recording")).toHaveLength(2);
    expect(core.emitted.filter((e) => e.event === "recorder-toast")).toEqual([]);
  });

  it("a different meeting is not blocked by the stop of another", async () => {
    const { core, main } = autoWindow();
    await main.onAutoStart({ meeting_url: "https://meet.example/one" });
    await main.stop("manual");
    await main.onAutoStart({ meeting_url: "https://meet.example/two" });
    expect(calls(core, "start_recording")).toHaveLength(2);
  });

  it("the fourth failure for one meeting sends \"Automatic recording paused\" once, then stops trying", async () => {
    const { core, clock, main } = autoWindow();
    core.handle("start_recording", () => {
      throw new Error("audio device busy");
    });
    const toasts = () => core.emitted.filter((e) => e.event === "recorder-toast");
    const waits = [0, 30_000, 60_000, 120_000];
    for (const [i, wait] of waits.entries()) {
      clock.now += wait;
      await main.onAutoStart({ meeting_url: "https://meet.example/x" });
      expect(calls(core, "start_recording")).toHaveLength(i + 1);
      expect(toasts()).toHaveLength(i === 3 ? 1 : 0);
    }
    expect(toasts()[0]!.payload).toEqual(AUTO_RECORDING_PAUSED_TOAST);
    clock.now += 10_000_000;
    await main.onAutoStart({ meeting_url: "https://meet.example/x" });
    expect(calls(core, "start_recording")).toHaveLength(4);
    expect(toasts()).toHaveLength(1);
    // A failed automatic start shows no blocking alert and leaves the window idle.
    expect(main.state).toMatchObject({ status: "idle", controlState: "idle", busy: false });
  });

  it("the backoff declines an attempt before its wait has passed", async () => {
    const { core, clock, main } = autoWindow();
    core.handle("start_recording", () => {
      throw new Error("audio device busy");
    });
    await main.onAutoStart({ meeting_url: "https://meet.example/x" });
    clock.now += 29_999;
    await main.onAutoStart({ meeting_url: "https://meet.example/x" });
    expect(calls(core, "start_recording")).toHaveLength(1);
  });
});

describe("automatic stop and the end of a meeting", () => {
  // Who started the recording (this window automatically, or not) and what
  // its row says decide whether "auto-stop-recording" may end it.
  it.each([
    ["a manual recording is never stopped", "manual", "manual", { recording_id: "rec-1" }, false],
    ["one this window started automatically is stopped", "auto-meeting", "auto-meeting", { recording_id: "rec-1" }, true],
    ["one whose row says it started automatically is stopped", "manual", "auto-meeting", { recordingId: "rec-1" }, true],
    ["a stop for another recording is ignored", "auto-meeting", "auto-meeting", { recording_id: "rec-0" }, false],
  ] as const)("%s", async (_name, origin, rowOrigin, payload, stops) => {
    const core = createMemoryTransport();
    const state = { recording: false, id: null as string | null };
    coreRecording(core, state);
    core.handlePartial("get_recording", () => ({ capture_mode: "audio", recording_origin: rowOrigin }));
    core.handle("start_recording", () => {
      state.recording = true;
      state.id = "rec-1";
      return state.id;
    });
    core.handle("stop_recording", () => {
      state.recording = false;
      state.id = null;
      return null;
    });
    const main = makeWindow(core, "main", { now: 0 });
    await main.start({ origin, skipAutoOpenRecordingPage: true });
    expect(main.state.status).toBe("recording");
    await main.onAutoStop(payload);
    expect(calls(core, "stop_recording")).toEqual(stops ? [{ cmd: "stop_recording", args: { origin: "auto-meeting", expectedRecordingId: "rec-1" } }] : []);
    expect(main.state.status).toBe(stops ? "idle" : "recording");
  });

  it("the block on restarting a meeting the user stopped clears 120 s after the meeting ends", async () => {
    vi.useFakeTimers();
    const { core, main } = autoWindow(0);
    const url = { meeting_url: "https://meet.example/abc" };
    await main.onAutoStart(url);
    await main.stop("manual");
    main.onMeetingEnded();
    await vi.advanceTimersByTimeAsync(119_999);
    await main.onAutoStart(url);
    expect(calls(core, "start_recording")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await main.onAutoStart(url);
    expect(calls(core, "start_recording")).toHaveLength(2);
  });
});

describe("a failed live transcript", () => {
  it("is kept for the recording under way, through a pause, and goes when it ends or another starts", () => {
    const core = createMemoryTransport();
    const bar = makeWindow(core, "floating-bar", { now: 0 });
    bar.onTranscriptionError("before any recording");
    expect(bar.state.liveTranscriptFailure).toBeNull();

    bar.onStartedEvent("rec-1");
    bar.onTranscriptionError("The local transcription server could not start. Live transcription is off for this recording; the saved audio will be transcribed afterwards.");
    expect(bar.state.liveTranscriptFailure).toMatch(/^The local transcription server could not start\./);
    bar.onPausedEvent();
    bar.onStartedEvent("rec-1"); // resumed
    expect(bar.state.liveTranscriptFailure).not.toBeNull();
    bar.onTranscriptionError("  ");
    expect(bar.state.liveTranscriptFailure).toBe("Live transcription failed.");
    // The cloud's socket ending, as the socket library words it, is said in the user's words.
    bar.onTranscriptionError("WebSocket error: WebSocket read failed: End of file");
    expect(bar.state.liveTranscriptFailure).toBe("The connection to Quillory broke off. Try again.");

    bar.onStoppedEvent("rec-1");
    expect(bar.state.liveTranscriptFailure).toBeNull();
    bar.onStartedEvent("rec-2");
    bar.onTranscriptionError("Transcription stream ended unexpectedly");
    bar.onStartedEvent("rec-3");
    expect(bar.state.liveTranscriptFailure).toBeNull();
  });
});

describe("stop and pause", () => {
  it("a stop after which the core still records keeps the control on \"recording\" with the message", async () => {
    const core = createMemoryTransport();
    const state = { recording: true, id: "rec-1" as string | null };
    coreRecording(core, state);
    core.handle("stop_recording", () => null);
    const main = makeWindow(core, "main", { now: 0 });
    main.onStartedEvent("rec-1");
    await main.stop("manual");
    expect(main.state).toMatchObject({ status: "recording", controlState: "recording", controlMessage: STOP_INCOMPLETE, busy: false });
    expect(core.emitted.filter((e) => e.event === "recording-stopped")).toHaveLength(0);
    expect(calls(core, "stop_recording")[0]!.args).toEqual({ origin: "manual", expectedRecordingId: "rec-1" });
  });

  it("pausing a screen recording is refused with its message and the recording goes on", async () => {
    const core = createMemoryTransport();
    const state = { recording: true, id: "rec-9" as string | null };
    coreRecording(core, state);
    core.handlePartial("get_recording", () => ({ capture_mode: "screen" }));
    core.handle("pause_recording", () => null);
    const main = makeWindow(core, "dashboard", { now: 0 });
    main.onStartedEvent("rec-9");
    await expect(main.pause()).rejects.toThrow(SCREEN_PAUSE_UNAVAILABLE);
    expect(calls(core, "pause_recording")).toHaveLength(0);
    expect(main.state).toMatchObject({ status: "recording", controlState: "recording", controlMessage: SCREEN_PAUSE_UNAVAILABLE, busy: false });
    expect(main.pauseUnavailableReason).toBe(SCREEN_PAUSE_UNAVAILABLE);
  });

  it("pause and resume pass the recording id to the core", async () => {
    const core = createMemoryTransport();
    const state = { recording: true, id: "rec-3" as string | null };
    coreRecording(core, state);
    core.handle("pause_recording", () => null);
    core.handle("resume_recording", () => null);
    const w = makeWindow(core, "main", { now: 0 });
    w.onStartedEvent("rec-3");
    await w.pause();
    expect(w.state).toMatchObject({ status: "paused", controlState: "paused", busy: false });
    await w.resume();
    expect(w.state).toMatchObject({ status: "recording", controlState: "recording" });
    expect(calls(core, "pause_recording")[0]!.args).toEqual({ expectedRecordingId: "rec-3" });
    expect(calls(core, "resume_recording")[0]!.args).toEqual({ expectedRecordingId: "rec-3" });
  });

  it("a failed manual start reports its notice and returns the window to idle", async () => {
    const core = createMemoryTransport();
    coreRecording(core, { recording: false, id: null });
    core.handle("start_recording", () => {
      throw new Error("Microphone access denied");
    });
    const reported: StartFailureNotice[] = [];
    const w = new RecordingController({
      invoke: invokeThrough(core),
      emit: (event, payload) => core.emit(event, payload ?? null),
      windowLabel: "main",
      coordinator: localOnlyCoordinator(),
      reportStartFailure: (n) => reported.push(n),
    });
    await expect(w.start()).rejects.toThrow("Microphone access denied");
    expect(reported).toEqual([startFailureNotice("Microphone access denied", "audio")]);
    expect(reported[0]!.title).toBe("Permission Error");
    expect(w.state).toMatchObject({ status: "idle", controlState: "idle", busy: false, recordingId: null });
  });
});

// The core's text for a library whose file could not be opened at the start.
const UNOPENED_LIBRARY =
  "Your library could not be opened: its file is damaged, is not a library file, or cannot be read. It is kept as it was, at /home/u/.local/share/com.quillory.recorder/recordings.db, and your recordings' audio files are untouched. Until it opens, no recording can be listed, saved or searched. To start again with an empty library, quit Quillory Dozovoza, move that file to another folder (keep it: it may still be recovered), and start the program again.";

describe("start failure messages", () => {
  it.each([
    ["Webcam unavailable", "audio", "⚠️ Camera Error"],
    ["screen capture failed", "screen", "⚠️ Screen Recording Error"],
    ["screen capture failed", "audio", "Failed to start recording: screen capture failed"],
    ["Permission denied", "audio", "⚠️ Permission Error"],
    ["No audio device", "audio", "⚠️ Audio Device Error"],
    ["boom", "audio", "Failed to start recording: boom"],
  ] as const)("%s (%s)", (error, mode, first) => {
    for (const platform of ["windows", "linux"] as const) expect(startFailureMessage(error, mode, platform).split("\n\n")[0]).toBe(first);
  });

  // "audio files are untouched" made the damaged library an audio device's fault.
  it("a start that failed at the library says what the library says, whatever device words it holds", () => {
    for (const error of [UNOPENED_LIBRARY, "Failed to create recording: access permission denied"])
      for (const mode of ["audio", "screen"] as const)
        for (const platform of ["windows", "linux"] as const) expect(startFailureNotice(error, mode, platform)).toEqual({ title: "Failed to start recording", description: error });
  });

  it("Windows names its Settings pages; elsewhere the texts name no page the system does not have", () => {
    for (const error of ["Webcam unavailable", "Permission denied"]) {
      expect(startFailureMessage(error, "audio", "windows")).toContain("Windows Settings");
      for (const platform of ["linux", "macos", "unknown"] as const) expect(startFailureMessage(error, "audio", platform)).not.toMatch(/Windows|ms-settings/);
    }
    expect(startFailureMessage("screen capture failed", "screen", "linux")).not.toContain("Windows");
  });

  it("a notice's title is the message's first paragraph, its description the rest", () => {
    expect(startFailureNotice("Permission denied", "audio", "linux")).toEqual({
      title: "Permission Error",
      description: "Please allow microphone access in your system's privacy settings, then check your input and output devices in its sound settings.",
    });
    expect(startFailureNotice("boom", "audio", "linux")).toEqual({ title: "Failed to start recording", description: "boom" });
  });
});
