import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PartialReply } from "../../shell/bridge";
import type { MeetingDebugEvent } from "../../shell/hand-built-replies";
import { flush, memoryHost } from "../../test/host";
import { asMeetingDebugState, detectorStatus, eventCountBadge, eventLabel, eventTime, MEETING_DEBUG_POLL_MS, startedByDetector } from "./meeting-debug-state";
import { MeetingDebugWindow } from "./meeting-debug-window";

const ev = (eventType: string, recordingId: string | null, recordingIdBefore: string | null = null) => ({ eventType, recordingId, recordingIdBefore, reason: "", recordedAt: "" });
const state = (events: ReturnType<typeof ev>[], extra: Record<string, unknown> = {}) => asMeetingDebugState({ events, currentRecordingId: "rec-1", autoRecordEnabled: true, meetingDetected: true, ...extra });

describe("detector status", () => {
  it.each([
    ["started by the detector", [ev("auto-start", "rec-1")], {}, "Auto recording"],
    ["a newer auto-stop naming it as the recording before", [ev("auto-stop", "rec-2", "rec-1"), ev("auto-start", "rec-1")], {}, "Meeting detected"],
    ["a newer auto-stop naming it", [ev("auto-stop", "rec-1"), ev("auto-start", "rec-1")], {}, "Meeting detected"],
    ["an older auto-stop does not count", [ev("auto-start", "rec-1"), ev("auto-stop", "rec-1")], {}, "Auto recording"],
    ["an auto-start of another recording", [ev("auto-start", "rec-9")], {}, "Meeting detected"],
    ["watching", [], { meetingDetected: false }, "Watching"],
    ["off", [ev("auto-start", "rec-9")], { autoRecordEnabled: false }, "Auto trigger off"],
    ["no recording", [ev("auto-start", "rec-1")], { currentRecordingId: null, autoRecordEnabled: false }, "Auto trigger off"],
  ])("%s", (_, events, extra, label) => expect(detectorStatus(state(events, extra)).label).toBe(label));

  it("reads the auto-stop after an auto-start as no longer automatic", () => {
    expect(startedByDetector(state([ev("auto-stop", "rec-2", "rec-1"), ev("auto-start", "rec-1")]))).toBe(false);
  });

  it.each([
    [0, null],
    [1, "1"],
    [9, "9"],
    [10, "9+"],
    [12, "9+"],
  ])("%i events show %j", (n, badge) => expect(eventCountBadge(n)).toBe(badge));

  it.each([
    ["auto-start", "Auto Start"],
    ["meeting_detected", "Meeting Detected"],
    ["", "Unknown"],
  ])("event %j reads %j", (type, label) => expect(eventLabel(type)).toBe(label));

  it("keeps a text that is no time", () => expect(eventTime("soon")).toBe("soon"));
});

describe("meeting debug window", () => {
  afterEach(() => vi.useRealTimers());

  function debugHost(events: PartialReply<MeetingDebugEvent>[]) {
    const host = memoryHost("meeting-debug");
    localStorage.setItem("devMode", "true");
    localStorage.setItem("meetingDebugIndicatorVisible", "true");
    host.handlePartial("get_meeting_debug_state", () => ({ events, currentRecordingId: null, autoRecordEnabled: true, meetingDetected: false }));
    host.handle("close_meeting_debug_window", () => null);
    host.handle("open_settings_window", () => null);
    return host;
  }

  it("shows twelve events as 9+, the newest reason, and opens the history", async () => {
    const events = Array.from({ length: 12 }, (_, i) => ({ eventType: "meeting-detected", reason: i === 0 ? "Zoom audio" : "older", recordedAt: "not a time" }));
    const host = debugHost(events);
    render(<MeetingDebugWindow />);
    await act(flush);
    expect(screen.getByTestId("meeting-debug-count").textContent).toBe("9+");
    const plate = screen.getByRole("button", { name: "Watching. Open auto-trigger history" });
    expect(plate.textContent).toContain("Zoom audio · not a time");
    fireEvent.click(plate);
    expect(host.calls.at(-1)).toEqual({ cmd: "open_settings_window", args: { tab: "about", settingId: "auto-trigger-history" } });
  });

  it("says the detector is unavailable with the error, and stops polling and hides when a flag goes off", async () => {
    vi.useFakeTimers();
    const host = debugHost([]);
    host.handle("get_meeting_debug_state", () => {
      throw new Error("detector gone");
    });
    render(<MeetingDebugWindow />);
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByRole("button", { name: "Detector unavailable. Open auto-trigger history" }).textContent).toContain("detector gone");
    await act(async () => vi.advanceTimersByTimeAsync(MEETING_DEBUG_POLL_MS));
    const polls = host.calls.filter((c) => c.cmd === "get_meeting_debug_state").length;
    expect(polls).toBe(2);
    localStorage.setItem("meetingDebugIndicatorVisible", "false");
    await act(async () => {
      window.dispatchEvent(new Event("feature-flags-changed"));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(host.calls.some((c) => c.cmd === "close_meeting_debug_window")).toBe(true);
    expect(screen.queryByTestId("meeting-debug-plate")).toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(MEETING_DEBUG_POLL_MS * 3));
    expect(host.calls.filter((c) => c.cmd === "get_meeting_debug_state").length).toBe(polls);
  });
});
