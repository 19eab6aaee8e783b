import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CalendarEvent } from "../shell/generated/commands";
import { flush, memoryHost } from "../test/host";
import { calendarEvent } from "../test/replies";
import { asCurrentMeeting, BACK_TO_BACK_INTERVAL_MS, BackToBackPrompt, meetingContext, switchToMeeting, type CurrentMeeting } from "./back-to-back";

afterEach(() => vi.useRealTimers());

function core(meeting: CalendarEvent | null) {
  const host = memoryHost("dashboard");
  host.handle("get_current_recording_id", () => "r1");
  host.handlePartial("get_recording", () => ({ id: "r1", title: "Standup", event_id: "ev-1", created_at: "2026-03-04T10:00:00Z" }));
  host.handle("get_current_meeting", () => meeting);
  return host;
}

const QUESTION = /Looks like "Design review" is happening now/;

describe("back-to-back meetings", () => {
  it("with the behaviour \"continue\", a new meeting during a recording shows nothing", async () => {
    core(calendarEvent({ id: "ev-2", title: "Design review" }));
    localStorage.setItem("back_to_back_behavior", "continue");
    render(<BackToBackPrompt active />);
    await act(flush);
    expect(screen.queryByText("New meeting detected")).toBeNull();
  });

  it("asks when the calendar's meeting differs from the recording's, and \"Keep\" is not asked again", async () => {
    const host = core(calendarEvent({ id: "ev-2", title: "Design review" }));
    vi.useFakeTimers();
    render(<BackToBackPrompt active />);
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByText(QUESTION)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Keep current recording" }));
    await act(async () => vi.advanceTimersByTimeAsync(BACK_TO_BACK_INTERVAL_MS));
    expect(host.calls.filter((c) => c.cmd === "get_current_meeting").length).toBe(2);
    expect(screen.queryByText(QUESTION)).toBeNull();
  });

  it("the same meeting as the recording's asks nothing; an inactive page checks nothing", async () => {
    const host = core(calendarEvent({ id: "ev-1", title: "Standup" }));
    const { rerender } = render(<BackToBackPrompt active />);
    await act(flush);
    expect(screen.queryByText("New meeting detected")).toBeNull();
    const calls = host.calls.length;
    rerender(<BackToBackPrompt active={false} />);
    await act(flush);
    expect(host.calls.length).toBe(calls);
  });

  it.each<[string, CalendarEvent | null, CurrentMeeting | null]>([
    ["no meeting", null, null],
    ["a meeting without an id to compare by", calendarEvent({ id: "", title: "Lunch" }), null],
    [
      "a meeting in full",
      calendarEvent({ id: "ev-2", title: "Design review", startTime: 10, endTime: 20, attendees: [{ name: "Ann", email: null }], meetingUrl: "https://meet.example/x" }),
      { id: "ev-2", title: "Design review", startTime: 10, endTime: 20, attendees: [{ name: "Ann", email: null }], meetingUrl: "https://meet.example/x" },
    ],
    ["an untitled meeting without a link", calendarEvent({ id: "ev-3", startTime: 10, endTime: 20, meetingUrl: "" }), { id: "ev-3", title: null, startTime: 10, endTime: 20, attendees: [], meetingUrl: null }],
  ])("the current meeting read from the core: %s", (_name, event, meeting) => {
    expect(asCurrentMeeting(event)).toEqual(meeting);
  });

  it("with the behaviour \"auto-split\", a new meeting stops the recording and starts one for it without asking", async () => {
    const host = core(calendarEvent({ id: "ev-2", title: "Design review", startTime: 10, endTime: 20, attendees: [{ name: null, email: "ann@x" }] }));
    localStorage.setItem("back_to_back_behavior", "auto-split");
    let current: string | null = "r1";
    host.handle("get_current_recording_id", () => current);
    host.handle("stop_recording", () => {
      current = null;
      return null;
    });
    host.handle("get_mic_muted", () => false);
    host.handle("get_speaker_muted", () => false);
    host.handle("start_recording", () => {
      current = "r2";
      return "r2";
    });
    host.handle("set_pending_dashboard_navigation", () => null);
    host.handle("open_recording_page_window", () => null);
    render(<BackToBackPrompt active />);
    for (let i = 0; i < 6; i++) await act(flush);
    expect(host.calls.find((c) => c.cmd === "start_recording")?.args).toMatchObject({
      origin: "calendar-upcoming",
      meetingContext: { eventId: "ev-2", eventTitle: "Design review", startTime: 10, endTime: 20, attendees: ["ann@x"], meetingUrl: null },
    });
    expect(screen.queryByText("New meeting detected")).toBeNull();
  });

  it("a switch stops, waits for the stop, and starts with the meeting's context; a stop that never ends is said plainly", async () => {
    const host = memoryHost("dashboard");
    let current: string | null = "r1";
    host.handle("stop_recording", () => {
      setTimeout(() => (current = null), 0);
      return null;
    });
    host.handle("get_current_recording_id", () => current);
    host.handle("get_mic_muted", () => false);
    host.handle("get_speaker_muted", () => true);
    host.handle("start_recording", () => "r2");
    host.handle("set_pending_dashboard_navigation", () => null);
    host.handle("open_recording_page_window", () => null);
    const meeting: CurrentMeeting = {
      id: "ev-2",
      title: "Design review",
      startTime: 1,
      endTime: 2,
      attendees: [{ name: "Ann", email: "ann@x" }, { name: "", email: "bo@x" }, { name: null, email: null }],
      meetingUrl: null,
    };
    await switchToMeeting(meeting, (ms) => new Promise((r) => setTimeout(r, ms / 150)));
    expect(host.calls.find((c) => c.cmd === "start_recording")?.args).toMatchObject({
      origin: "calendar-upcoming",
      speakerMuted: true,
      meetingContext: { eventId: "ev-2", eventTitle: "Design review", attendees: ["Ann", "bo@x", "Unknown"], meetingUrl: null },
    });
    expect(meetingContext(meeting).startTime).toBe(1);

    current = "r2";
    host.handle("stop_recording", () => null);
    let clock = 0;
    await expect(switchToMeeting(meeting, async (ms) => void (clock += ms), () => clock)).rejects.toThrow("Current recording is still stopping. Try again in a moment.");
  });
});
