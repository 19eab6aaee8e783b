import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PartialReply } from "../../shell/bridge";
import type { DiagnosticsSnapshot } from "../../shell/hand-built-replies";
import { flush, memoryHost } from "../../test/host";
import { AboutSettings } from "./about-settings";
import { AutoTriggerHistory, detectorSettingsLine, eventDetailLines } from "./auto-trigger-history";
import { ageText, asDiagnosticsSnapshot, audioHealthLines, dictationRuntimeLines, isWarningLogLine, type DictationRuntime } from "./diagnostics-model";
import { asMeetingDebugState } from "../../library/meeting-debug/meeting-debug-state";
import type { PlatformName } from "../../shell/platform";

afterEach(() => {
  vi.useRealTimers();
});

const SNAPSHOT = {
  debugLoggingEnabled: false,
  logDir: "/data/logs",
  logFilePath: "/data/logs/recorder.log",
  nowMs: 90_000,
  audio: { nowMs: 90_000, lastMicReceivedMs: 89_960, lastSpeakerReceivedMs: 77_650, lastAudioLevelsEmitMs: 0, droppedMic: 1, droppedSpeaker: 0, droppedSaveMixed: 2, droppedProcessMic: 0, droppedProcessSpeaker: 3 },
  recentLogs: ["2026-12-19 10:00:00.000 INFO [FSM] started", "2026-12-19 10:00:01.000 WARN [AUDIO] mic stalled", "2026-12-19 10:00:02.000 ERROR [AUDIO] gone"],
  droppedLogLines: 0,
};

/** The About tab's host with Developer Mode on and every read-out's command answering. */
function devHost(snapshot: PartialReply<DiagnosticsSnapshot> = SNAPSHOT) {
  const host = memoryHost("dashboard");
  localStorage.setItem("devMode", "true");
  host.handlePartial("get_update_install_location_status", () => ({ canUpdate: true, shouldWarn: false, appPath: null, message: null }));
  host.handle("get_update_channel", () => "stable");
  host.handle("get_local_api_base", () => "");
  host.handlePartial("get_meeting_debug_state", () => ({ events: [] }));
  host.handle("get_active_meeting_note_prompt", () => null);
  host.handlePartial("get_diagnostics_snapshot", () => snapshot);
  host.handle("check_accessibility_access", () => true);
  host.handle("check_input_monitoring_access", () => false);
  host.handle("get_dictation_hotkey_enabled", () => true);
  host.handle("get_dictation_hotkey", () => "right_option");
  host.handle("get_window_debug_state", () => ({ main: { visible: true, x: 10, y: 20, width: 350, height: 60, scaleFactor: 1 }, dictation: null }));
  return host;
}

const snapshotCalls = (host: ReturnType<typeof memoryHost>) => host.calls.filter((c) => c.cmd === "get_diagnostics_snapshot");
const debugLog = () => screen.getByTestId("debug-log").textContent ?? "";

describe("diagnostics read-outs", () => {
  it.each([
    [90_000, 0, "n/a"],
    [90_000, 89_960, "40ms"],
    [90_000, 89_000, "1.0s"],
    [90_000, 77_650, "12.3s"],
    [90_000, 90_500, "0ms"],
  ])("at %d a stamp of %d reads %s", (now, then, text) => {
    expect(ageText(now, then)).toBe(text);
  });

  it("audio health says what each stream last did, the drops, and the logger's drops only when there are any", () => {
    const s = asDiagnosticsSnapshot(SNAPSHOT);
    expect(audioHealthLines(s)).toEqual(["Mic last seen: 40ms ago", "Speaker last seen: 12.3s ago", "Levels emit: n/a ago", "Dropped: mic=1 spk=0 save=2 proc_mic=0 proc_spk=3"]);
    expect(audioHealthLines(asDiagnosticsSnapshot({ ...SNAPSHOT, droppedLogLines: 4 })).at(-1)).toBe("Logger dropped 4 line(s) due to backpressure");
    // Whatever the core sent that is no count reads as none.
    expect(asDiagnosticsSnapshot({ audio: { nowMs: -1, droppedSaveMixed: Number.NaN }, recentLogs: ["a"], logFilePath: "" })).toMatchObject({ audio: { droppedMic: 0, nowMs: 0, droppedSaveMixed: 0 }, recentLogs: ["a"], logFilePath: null });
  });

  it.each<[string, Partial<DictationRuntime>, string | null, string[], PlatformName]>([
    ["all answered", {}, "floating", ["style=floating hotkey=Right Alt", "input-monitoring=n/a accessibility=n/a", "main=visible 350x60 @ 10,20", "dictation=n/a"], "linux"],
    ["all answered on macOS", {}, "floating", ["style=floating hotkey=Right Option", "input-monitoring=no accessibility=yes"], "macos"],
    ["the hot-key off", { hotkeyEnabled: false }, null, ["style=n/a hotkey=disabled"], "linux"],
    ["no key named", { hotkey: null }, null, ["style=n/a hotkey=unknown"], "linux"],
    ["nothing answered", { accessibility: null, inputMonitoring: null, hotkeyEnabled: null, hotkey: null, windows: null }, null, ["style=n/a hotkey=n/a", "input-monitoring=n/a accessibility=n/a", "main=n/a", "dictation=n/a"], "macos"],
  ])("the dictation runtime with %s", (_, change, style, expected, platform) => {
    const runtime: DictationRuntime = {
      accessibility: true,
      inputMonitoring: false,
      hotkeyEnabled: true,
      hotkey: "right_option",
      windows: { main: { visible: true, x: 10, y: 20, width: 350, height: 60 }, dictation: null },
      ...change,
    };
    expect(dictationRuntimeLines(runtime, style, platform).slice(0, expected.length)).toEqual(expected);
  });

  it.each([
    ["linux", "option", "hotkey=Alt"],
    ["windows", "left_option", "hotkey=Left Alt"],
    ["macos", "right_option", "hotkey=Right Option"],
    ["linux", "a_key_of_its_own", "hotkey=a_key_of_its_own"],
  ] as const)("on %s the key %s reads as the keyboard names it", (platform, hotkey, expected) => {
    const runtime: DictationRuntime = { accessibility: null, inputMonitoring: null, hotkeyEnabled: true, hotkey, windows: null };
    expect(dictationRuntimeLines(runtime, null, platform)[0]).toBe(`style=n/a ${expected}`);
  });

  it("backend lines with \" ERROR \" or \"WARN \" are warnings", () => {
    expect(SNAPSHOT.recentLogs.map(isWarningLogLine)).toEqual([false, true, true]);
    expect(isWarningLogLine("NOERROR here")).toBe(false);
  });

  it("Developer Mode polls the snapshot and the runtime every 5 s and shows them; off, it stops", async () => {
    vi.useFakeTimers();
    const host = devHost();
    localStorage.setItem("window_style", "notch");
    render(<AboutSettings />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(snapshotCalls(host).map((c) => c.args)).toEqual([{ maxLines: 250 }]);
    expect(screen.getByTestId("read-out-audio-health").textContent).toContain("Mic last seen: 40ms ago");
    expect(screen.getByTestId("read-out-dictation-runtime").textContent).toContain("style=notch hotkey=");
    expect(screen.getByTestId("read-out-dictation-runtime").textContent).not.toContain("right_option");
    const logs = screen.getByTestId("read-out-backend-logs");
    expect(logs.querySelectorAll("span")).toHaveLength(3);
    expect(screen.getByText(/ERROR \[AUDIO\] gone/).className).toContain("ql-status-paused");
    expect(screen.getByText(/INFO \[FSM\] started/).className).not.toContain("ql-status-paused");
    expect(screen.getByRole("button", { name: "/data/logs/recorder.log" })).toBeTruthy();

    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(snapshotCalls(host)).toHaveLength(2);
    expect(host.calls.filter((c) => c.cmd === "get_window_debug_state")).toHaveLength(2);

    fireEvent.click(screen.getByRole("switch", { name: "Developer Mode" }));
    await act(() => vi.advanceTimersByTimeAsync(15_000));
    expect(snapshotCalls(host)).toHaveLength(2);
    expect(screen.queryByTestId("read-out-audio-health")).toBeNull();
  });

  it("an empty snapshot says how to get logs; a failing one shows the error, or a fallback text", async () => {
    const host = devHost({ ...SNAPSHOT, recentLogs: [] });
    const view = render(<AboutSettings />);
    await act(flush);
    expect(screen.getByText("No backend logs yet. Enable backend debug logging and reproduce the issue.")).toBeTruthy();
    view.unmount();
    host.handle("get_diagnostics_snapshot", () => {
      throw new Error("logger gone");
    });
    const again = render(<AboutSettings />);
    await act(flush);
    expect(screen.getByText("Diagnostics error: logger gone")).toBeTruthy();
    expect(screen.getByTestId("read-out-audio-health").textContent).toBe("Loading…");
    again.unmount();
    host.handle("get_diagnostics_snapshot", () => {
      throw new Error("");
    });
    render(<AboutSettings />);
    await act(flush);
    expect(screen.getByText("Diagnostics error: Failed to load diagnostics")).toBeTruthy();
  });

  it("the logging switch asks the core, logs and reloads the snapshot; a refusal is logged and shown", async () => {
    const host = devHost();
    let enabled = false;
    host.handle("set_debug_logging_enabled", (args) => {
      enabled = args.enabled === true;
      return null;
    });
    host.handle("get_diagnostics_snapshot", () => ({ ...SNAPSHOT, debugLoggingEnabled: enabled }));
    render(<AboutSettings />);
    await act(flush);
    const toggle = () => screen.getByRole("switch", { name: "Backend Debug Logging" });
    expect(toggle().getAttribute("aria-checked")).toBe("false");
    fireEvent.click(toggle());
    await act(flush);
    await act(flush);
    expect(host.calls.find((c) => c.cmd === "set_debug_logging_enabled")!.args).toEqual({ enabled: true });
    expect(snapshotCalls(host)).toHaveLength(2);
    expect(toggle().getAttribute("aria-checked")).toBe("true");
    expect(debugLog()).toContain("Backend debug logging enabled");

    host.handle("set_debug_logging_enabled", () => {
      throw new Error("Failed to save settings.json: disk full");
    });
    fireEvent.click(toggle());
    await act(flush);
    expect(debugLog()).toContain("ERROR: Failed to save settings.json: disk full");
    expect(screen.getAllByText("Failed to save settings.json: disk full").length).toBeGreaterThan(0);
    expect(toggle().getAttribute("aria-checked")).toBe("true");
  });

  it("Copy Diagnostics copies the 600-line report", async () => {
    const host = devHost();
    host.handle("get_diagnostics_report", () => "{\n  \"appVersion\": \"1.2.3\"\n}");
    host.handle("set_clipboard_text", () => null);
    render(<AboutSettings />);
    await act(flush);
    fireEvent.click(screen.getByRole("button", { name: "Copy Diagnostics" }));
    await act(flush);
    expect(host.calls.find((c) => c.cmd === "get_diagnostics_report")!.args).toEqual({ maxLines: 600 });
    expect(host.calls.find((c) => c.cmd === "set_clipboard_text")!.args).toEqual({ text: "{\n  \"appVersion\": \"1.2.3\"\n}" });
    expect(debugLog()).toContain("Copied backend diagnostics report to clipboard");
  });
});

describe("custom local URL", () => {
  function localHost() {
    const host = devHost();
    localStorage.setItem("use_local_ql", "true");
    host.handle("get_local_api_base", () => "http://localhost:3000");
    host.handle("is_authenticated", () => false);
    host.handle("set_local_api_base", () => null);
    return host;
  }
  const field = () => screen.getByRole("textbox", { name: "Custom Local URL" }) as HTMLInputElement;
  const save = () => screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;

  it("is offered only with the local environment", async () => {
    const host = devHost();
    host.handle("get_local_api_base", () => "");
    render(<AboutSettings />);
    await act(flush);
    expect(screen.queryByRole("textbox", { name: "Custom Local URL" })).toBeNull();
  });

  it("shows the stored URL, saves only a change, trimmed, on Enter", async () => {
    const host = localHost();
    render(<AboutSettings />);
    await act(flush);
    expect(field().value).toBe("http://localhost:3000");
    expect(save().disabled).toBe(true);
    fireEvent.change(field(), { target: { value: "  http://localhost:3000 " } });
    expect(save().disabled).toBe(true);
    fireEvent.change(field(), { target: { value: "  https://api-dev.example.test " } });
    expect(save().disabled).toBe(false);
    fireEvent.submit(field().form!);
    await act(flush);
    expect(host.calls.filter((c) => c.cmd === "set_local_api_base").map((c) => c.args)).toEqual([{ url: "https://api-dev.example.test" }]);
    expect(debugLog()).toContain("Custom local URL set to https://api-dev.example.test");
    expect(host.calls.some((c) => c.cmd === "logout")).toBe(false);
    expect(field().value).toBe("https://api-dev.example.test");
    expect(save().disabled).toBe(true);
  });

  it("a blank field clears it; signed in, it signs out, and a refused sign-out is said as such", async () => {
    const host = localHost();
    host.handle("is_authenticated", () => true);
    host.handle("logout", () => null);
    const view = render(<AboutSettings />);
    await act(flush);
    fireEvent.change(field(), { target: { value: "   " } });
    fireEvent.click(save());
    await act(flush);
    expect(host.calls.find((c) => c.cmd === "set_local_api_base")!.args).toEqual({ url: null });
    expect(debugLog()).toContain("Custom local URL cleared (using *-local.quillory.com defaults)");
    expect(debugLog()).toContain("Logged out — sign in again to use the new local URL");
    view.unmount();

    host.handle("logout", () => {
      throw new Error("Command logout is not available yet");
    });
    render(<AboutSettings />);
    await act(flush);
    fireEvent.change(field(), { target: { value: "http://127.0.0.1:4000" } });
    fireEvent.click(save());
    await act(flush);
    expect(debugLog()).toContain("Custom local URL set to http://127.0.0.1:4000");
    expect(debugLog()).toContain("Failed to log out after changing the custom local URL: This program cannot do that yet. Update it, then try again.");
    expect(debugLog()).not.toContain("Failed to save custom local URL");
  });

  it("an address the core refuses is logged and stays in the field", async () => {
    const host = localHost();
    host.handle("set_local_api_base", () => {
      throw new Error("The local API base may use plain http only for this computer (localhost, 127.0.0.1 or ::1); use https for any other host");
    });
    render(<AboutSettings />);
    await act(flush);
    fireEvent.change(field(), { target: { value: "http://10.0.0.5:3000" } });
    fireEvent.click(save());
    await act(flush);
    expect(debugLog()).toContain("Failed to save custom local URL: The local API base may use plain http only");
    expect(field().value).toBe("http://10.0.0.5:3000");
    expect(host.calls.some((c) => c.cmd === "is_authenticated")).toBe(false);
  });
});

describe("take-notes preview", () => {
  it("follows the prompt's events and a refused switch goes back", async () => {
    const host = devHost();
    host.handle("set_debug_meeting_note_prompt_visible", () => null);
    render(<AboutSettings />);
    await act(flush);
    const toggle = () => screen.getByRole("switch", { name: "Preview Take-Notes Pop-Up" });
    expect(toggle().getAttribute("aria-checked")).toBe("false");
    act(() => host.deliver("meeting-note-prompt-updated", { meetingId: "m" }));
    expect(toggle().getAttribute("aria-checked")).toBe("true");
    fireEvent.click(toggle());
    await act(flush);
    expect(host.calls.find((c) => c.cmd === "set_debug_meeting_note_prompt_visible")!.args).toEqual({ visible: false });
    expect(debugLog()).toContain("Take-notes prompt preview hidden");
    host.handle("set_debug_meeting_note_prompt_visible", () => {
      throw new Error("no prompt window");
    });
    fireEvent.click(toggle());
    await act(flush);
    expect(toggle().getAttribute("aria-checked")).toBe("false");
  });
});

const EVENT = {
  eventType: "auto-stop",
  triggerStage: "meeting-ended",
  recordedAt: "2026-12-19T10:00:00Z",
  tick: 12,
  detectDurationMs: 37,
  appName: "Zoom",
  meetingUrl: null,
  detectionMethod: "udp-sessions",
  confidence: 0.8999999761581421,
  rawIsActive: false,
  computedIsActive: true,
  meetsDetectionThreshold: true,
  meetsAutoRecordThreshold: false,
  meetsEndThreshold: true,
  detectionMode: "balanced",
  detectionSensitivityThreshold: 0.5,
  autoRecordThreshold: "high",
  autoRecordThresholdValue: 0.75,
  autoStopEnabled: true,
  gracePeriodSeconds: 30,
  graceElapsedSeconds: 31,
  recordingId: null,
  recordingIdBefore: "rec-4",
  reason: "Meeting ended after the grace period",
};

describe("auto-trigger history details", () => {
  it("an event reads its stage, thresholds, checks, the recording before, the signal and the grace", () => {
    const state = asMeetingDebugState({ events: [EVENT], detectionMode: "balanced", detectionSensitivityThreshold: 0.5, autoRecordThresholdValue: 0.75, autoStopEnabled: false });
    expect(detectorSettingsLine(state)).toBe("Balanced mode · detect 0.50 · auto-record 0.75 · stop off");
    expect(eventDetailLines(state.events[0]!)).toEqual([
      "Stage: meeting-ended",
      "Mode: balanced",
      "Thresholds: detect 0.50 · auto 0.75",
      "Checks: detect Yes · auto No · end Yes",
      "Recording: rec-4",
      "Meeting URL: None",
      "Signal: raw No · computed Yes",
      "Grace: 31s of 30s",
    ]);
    const bare = asMeetingDebugState({ events: [{ eventType: "auto-start", gracePeriodSeconds: 20, graceElapsedSeconds: null }] });
    expect(eventDetailLines(bare.events[0]!).slice(4)).toEqual(["Recording: None", "Meeting URL: None", "Signal: raw No · computed No", "Grace: 20s configured"]);
    expect(detectorSettingsLine(bare)).toBe("Unknown mode · detect n/a · auto-record n/a · stop off");
  });

  it("opens on a jump to its row, not on a jump elsewhere", async () => {
    const host = memoryHost("dashboard");
    host.handlePartial("get_meeting_debug_state", () => ({ events: [] }));
    render(<AutoTriggerHistory openRequest={0} />);
    await act(flush);
    const refresh = () => screen.queryByRole("button", { name: "Refresh auto-trigger history" });
    act(() => void window.dispatchEvent(new CustomEvent("settings-target-request", { detail: "developer-mode" })));
    expect(refresh()).toBeNull();
    act(() => void window.dispatchEvent(new CustomEvent("settings-target-request", { detail: "auto-trigger-history" })));
    expect(refresh()).toBeTruthy();
  });

  it("a row shows the app, method, confidence and time taken; opened, it copies the event as indented JSON", async () => {
    vi.useFakeTimers();
    const host = memoryHost("dashboard");
    host.handlePartial("get_meeting_debug_state", () => ({ events: [EVENT, { ...EVENT, appName: null }], autoRecordEnabled: true }));
    host.handle("set_clipboard_text", () => null);
    render(<AutoTriggerHistory openRequest={1} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByText("Zoom")).toBeTruthy();
    expect(screen.getByText("Unknown app")).toBeTruthy();
    expect(screen.getAllByText("udp-sessions · Confidence 0.90 · 37 ms")).toHaveLength(2);
    expect(screen.queryByText("Stage: meeting-ended")).toBeNull();
    fireEvent.click(screen.getByText("Zoom"));
    expect(screen.getByText("Stage: meeting-ended")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Copy event JSON" }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(host.calls.find((c) => c.cmd === "set_clipboard_text")!.args).toEqual({ text: JSON.stringify(EVENT, null, 2) });
    expect(screen.getByRole("button", { name: "Copied" })).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(1200));
    expect(screen.getByRole("button", { name: "Copy event JSON" })).toBeTruthy();
  });
});

describe("check permissions", () => {
  it("logs every check, the platform's missing ones as not available, and the readiness's action", async () => {
    const host = devHost();
    host.handle("check_microphone_access", () => true);
    host.handle("check_system_audio_access", () => {
      throw new Error("no monitor source");
    });
    host.handle("check_automation_access", () => true);
    host.handle("check_calendar_permission", () => "denied");
    host.handlePartial("get_transcription_readiness", () => ({ isReady: false, statusMessage: "No speech model installed", actionNeeded: "Download a model" }));
    render(<AboutSettings />);
    await act(flush);
    fireEvent.click(screen.getAllByRole("button", { name: "Check" })[1]!);
    await act(flush);
    const lines = [...screen.getByTestId("debug-log").querySelectorAll("span")].map((s) => s.textContent!.slice(11));
    expect(lines).toEqual([
      "Testing permissions...",
      "Microphone access: true",
      "Screen recording access: error (no monitor source)",
      "Accessibility access: true",
      "Automation access: true",
      "Calendar permission: denied",
      "Speech Recognition: check not available",
      "Transcription ready: false - No speech model installed",
      "  Action needed: Download a model",
    ]);
  });
});
