import { act, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { memoryHost } from "../test/host";
import { POLL_INTERVAL_MS, RecordingStatusProvider, reportStartFailure, useOptionalRecordingStatus, useRecordingField } from "./recording-status-provider";

describe("a failed start, told to the user", () => {
  it.each([
    ["main", true],
    ["dictation", true],
    ["dashboard", false],
    ["setup", false],
  ] as const)("from %s: the dashboard's toast, and a desktop notification where the window shows no toasts (%s)", (label, notifies) => {
    const host = memoryHost(label);
    const notify = vi.fn();
    const alert = vi.fn();
    vi.stubGlobal("alert", alert);
    const notice = { title: "Permission Error", description: "Please allow microphone access." };
    reportStartFailure(notice, label, notify);
    expect(host.emitted).toEqual([{ event: "recorder-toast", payload: { level: "error", title: "Permission Error", description: "Please allow microphone access." } }]);
    expect(notify).toHaveBeenCalledTimes(notifies ? 1 : 0);
    // Never a blocking dialog: in the 70-pixel bar it would be clipped and freeze it.
    expect(alert).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });
});

describe("a view that reads single fields of the recording status", () => {
  it("re-renders when its field changes, not at every reading of the elapsed time", async () => {
    const host = memoryHost("dashboard");
    let elapsed = 10;
    let recording = true;
    host.handle("get_recording_status", () => ({ is_recording: recording, is_paused: false, session_id: "rec-1", active_elapsed_seconds: elapsed }));
    host.handle("get_current_recording_id", () => "rec-1");
    host.handle("get_mic_muted", () => false);
    host.handle("get_speaker_muted", () => false);
    let fieldRenders = 0;
    let wholeRenders = 0;
    function FieldView() {
      fieldRenders += 1;
      return <span data-testid="field">{useRecordingField("status")}</span>;
    }
    function WholeView() {
      wholeRenders += 1;
      return <span data-testid="whole">{useOptionalRecordingStatus()?.elapsedSeconds ?? "none"}</span>;
    }
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    try {
      render(
        <RecordingStatusProvider windowLabel="dashboard">
          <FieldView />
          <WholeView />
        </RecordingStatusProvider>,
      );
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(screen.getByTestId("field").textContent).toBe("recording");
      const [fieldBefore, wholeBefore] = [fieldRenders, wholeRenders];
      // Readings that the count on from the last one does not foresee (a
      // reading that agrees with it changes nothing).
      for (const next of [21, 32, 43]) {
        elapsed = next;
        await act(async () => vi.advanceTimersByTime(POLL_INTERVAL_MS));
        await act(() => vi.advanceTimersByTimeAsync(0));
      }
      // The whole status moved on with the readings; the field view did not re-render.
      expect(["21", "32", "43"]).toContain(screen.getByTestId("whole").textContent);
      expect(wholeRenders).toBeGreaterThan(wholeBefore);
      expect(fieldRenders).toBe(fieldBefore);
      recording = false;
      await act(async () => vi.advanceTimersByTime(POLL_INTERVAL_MS));
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(screen.getByTestId("field").textContent).toBe("idle");
    } finally {
      vi.useRealTimers();
    }
  });
});
