import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  ActiveRecordingDock,
  PausedTime,
  dockElapsedSeconds,
  dockLook,
  dockTitle,
  formatDockElapsed,
  meetingColorNumber,
} from "./active-recording-dock";

const meeting = { id: "r1", title: "Standup", event_title: null, kind: "meeting", capture_mode: "audio", created_at: "2026-03-04T10:00:00Z" };

describe("the active recording dock's texts", () => {
  it("counts from the row's start, less the paused time, as m:ss or h:mm:ss", () => {
    const start = Date.parse(meeting.created_at);
    // Started five minutes ago, paused for ninety seconds.
    expect(formatDockElapsed(dockElapsedSeconds(meeting, 90_000, start + 300_000))).toBe("3:30");
    for (const [seconds, text] of [
      [0, "0:00"],
      [59.9, "0:59"],
      [600, "10:00"],
      [3599, "59:59"],
      [3600, "1:00:00"],
      [36_061, "10:01:01"],
      [-5, "0:00"],
    ] as const)
      expect(formatDockElapsed(seconds)).toBe(text);
    // A start that cannot be read counts from now.
    expect(dockElapsedSeconds({ ...meeting, created_at: "soon" }, 0, start)).toBe(0);
  });

  it("keeps paused time for one recording at a time", () => {
    const paused = new PausedTime();
    paused.observe("a", false, 0);
    paused.observe("a", true, 1_000);
    paused.observe("a", true, 5_000); // still the same pause
    expect(paused.pausedMs("a", 6_000)).toBe(5_000);
    paused.observe("a", false, 11_000);
    paused.observe("a", true, 20_000);
    paused.observe("a", false, 22_000);
    expect(paused.pausedMs("a", 40_000)).toBe(12_000);
    paused.observe("b", false, 41_000);
    expect(paused.pausedMs("a", 42_000)).toBe(0);
    expect(paused.pausedMs("b", 42_000)).toBe(0);
  });

  it("says the state word only when paused or its controls are busy, and always tells screen readers", () => {
    const snippet = { ...meeting, kind: "snippet" };
    const screenRow = { ...meeting, capture_mode: "screen" };
    const cases = [
      [meeting, "recording", "recording", null, null, "Call recording in progress"],
      [meeting, "recording", "idle", null, null, "Call recording in progress"],
      [screenRow, "recording", "recording", null, null, "Screen recording in progress"],
      [snippet, "recording", "recording", null, null, "Dictation in progress"],
      [meeting, "paused", "paused", null, "Paused", "Capture is paused"],
      [snippet, "paused", "recording", null, "Paused", "Capture is paused"],
      [meeting, "recording", "pausing", null, "Pausing", "Waiting for every recording source to pause"],
      [meeting, "paused", "resuming", null, "Resuming", "Waiting for every recording source to resume"],
      [meeting, "recording", "stopping", null, "Stopping", "Waiting for recording capture to stop"],
      [meeting, "recording", "partial", null, "Partially paused", "Paused on this device; the team recording continues"],
      [meeting, "recording", "uncertain", null, "Check recording", "Quillory could not confirm every recording source"],
      [meeting, "recording", "uncertain", "The screen source did not answer", "Check recording", "The screen source did not answer"],
    ] as const;
    for (const [row, status, control, message, word, spoken] of cases)
      expect(dockLook(row, status, control, message), `${row.kind} ${status} ${control}`).toEqual({ word, spoken });
  });

  it("titles the dock by its event, its title or its kind, and colours meetings by their event title", () => {
    expect(dockTitle({ ...meeting, event_title: "Weekly sync" })).toBe("Weekly sync");
    expect(dockTitle(meeting)).toBe("Standup");
    expect(dockTitle({ ...meeting, title: "", capture_mode: "screen" })).toBe("Screen recording");
    expect(dockTitle({ ...meeting, title: "" })).toBe("New recording");
    // h = h × 31 + code in 32-bit signed arithmetic: "a" is 97, "ab" 3105.
    expect(meetingColorNumber("a")).toBe((97 % 8) + 1);
    expect(meetingColorNumber("ab")).toBe((3105 % 8) + 1);
    expect(meetingColorNumber("")).toBe(1);
    // A title long enough to wrap around to negative hashes still lands in 1 to 8.
    const long = "Quarterly planning with the whole product organisation";
    let h = 0;
    for (const c of long) h = (Math.imul(h, 31) + c.charCodeAt(0)) | 0;
    expect(h).toBeLessThan(0);
    expect(meetingColorNumber(long)).toBe((((h % 8) + 8) % 8) + 1);
  });
});

describe("the dock on screen", () => {
  afterEach(() => vi.useRealTimers());

  it("ticks on the second's beat while recording and stands still while paused", () => {
    vi.useFakeTimers();
    // Shown 400 ms into its 66th second: the running time and the dot change
    // when the clock's second turns (with the bar's and the recording page's
    // running times), not a second after the dock happened to mount.
    vi.setSystemTime(Date.parse(meeting.created_at) + 65_400);
    const row = { ...meeting, id: "ticking", event_title: "Weekly sync" };
    const onOpen = vi.fn();
    const { rerender } = render(
      <ActiveRecordingDock row={row} status="recording" controlState="recording" controlMessage={null} askBarBelow onOpen={onOpen} />,
    );
    const dock = screen.getByTestId("active-recording-dock");
    expect(dock.getAttribute("aria-label")).toBe("Return to active recording: Weekly sync");
    expect(dock.textContent?.endsWith("Open")).toBe(true);
    expect(screen.getByTestId("dock-elapsed").textContent).toBe("1:05");
    expect(screen.queryByTestId("dock-word")).toBeNull();
    expect(screen.getByTestId("dock-spoken").textContent).toBe("Call recording in progress");
    expect(screen.getByTestId("dock-color").dataset.color).toBe(String(meetingColorNumber("Weekly sync")));
    // The dot blinks with the seconds: no animation runs between them.
    const dot = () => screen.getByTestId("dock-dot");
    expect(dot().className).not.toMatch(/animate-/);
    expect(dot().getAttribute("data-dim")).toBeNull();
    act(() => vi.advanceTimersByTime(599));
    expect(screen.getByTestId("dock-elapsed").textContent).toBe("1:05");
    expect(dot().getAttribute("data-dim")).toBeNull();
    act(() => vi.advanceTimersByTime(10));
    expect(screen.getByTestId("dock-elapsed").textContent).toBe("1:06");
    expect(dot().getAttribute("data-dim")).toBe("true");
    act(() => vi.advanceTimersByTime(1_000));
    expect(dot().getAttribute("data-dim")).toBeNull();
    expect(screen.getByTestId("dock-elapsed").textContent).toBe("1:07");

    rerender(<ActiveRecordingDock row={row} status="paused" controlState="paused" controlMessage={null} askBarBelow onOpen={onOpen} />);
    act(() => vi.advanceTimersByTime(30_000));
    expect(screen.getByTestId("dock-elapsed").textContent).toBe("1:07");
    expect(screen.getByTestId("dock-word").textContent).toBe("Paused");

    // Resumed: the thirty paused seconds are not counted.
    rerender(<ActiveRecordingDock row={row} status="recording" controlState="recording" controlMessage={null} askBarBelow onOpen={onOpen} />);
    act(() => vi.advanceTimersByTime(1_000));
    expect(screen.getByTestId("dock-elapsed").textContent).toBe("1:08");
    dock.click();
    expect(onOpen).toHaveBeenCalledTimes(1);
  });

  it("shows a screen recording's icon instead of a colour", () => {
    render(
      <ActiveRecordingDock
        row={{ ...meeting, id: "screen", capture_mode: "screen", event_title: "Demo" }}
        status="recording"
        controlState="recording"
        controlMessage={null}
        askBarBelow={false}
        onOpen={() => {}}
      />,
    );
    expect(screen.getByTestId("dock-icon")).toBeTruthy();
    expect(screen.queryByTestId("dock-color")).toBeNull();
  });
});

describe("the active recording dock's place", () => {
  const box = (left: number, top: number, width: number, height: number) =>
    ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON: () => ({}) }) as DOMRect;

  it("sits 12 px above the floating chat, at its left edge and width; without one, centred over the ask bar or the bottom", async () => {
    const { dockPlacement, DROP_AREA_ATTRIBUTE } = await import("../ui/dock-placement");
    const view = box(200, 0, 1000, 800);
    expect(dockPlacement(box(260, 700, 640, 48), view, true)).toEqual({ left: 60, width: 640, bottom: 112 });
    expect(dockPlacement(null, view, true)).toEqual({ left: 0, right: 0, bottom: 92 });
    expect(dockPlacement(null, view, false)).toEqual({ left: 0, right: 0, bottom: 20 });

    // On the page: the last drop area that is laid out, measured again when
    // the page changes.
    const host = document.createElement("div");
    document.body.append(host);
    const first = document.createElement("div");
    const hidden = document.createElement("div");
    for (const area of [first, hidden]) area.setAttribute(DROP_AREA_ATTRIBUTE, "");
    first.getBoundingClientRect = () => box(300, 600, 500, 40);
    hidden.getBoundingClientRect = () => box(0, 0, 0, 0);
    document.body.append(first, hidden);
    const view2 = box(0, 0, 1200, 900);
    host.getBoundingClientRect = () => view2;
    // The dock's container is the element it is rendered in (jsdom lays out nothing).
    render(<ActiveRecordingDock row={meeting} status="recording" controlState="recording" controlMessage={null} askBarBelow onOpen={() => {}} />, { container: host });
    const place = screen.getByTestId("active-recording-dock-place");
    expect(place.style.left).toBe("300px");
    expect(place.style.width).toBe("500px");
    expect(place.style.bottom).toBe("312px");
    expect(screen.getByTestId("active-recording-dock").className).not.toContain("max-w-[620px]");

    // The chat closes: the dock goes back to the bottom centre.
    await act(async () => {
      first.remove();
      await new Promise((resolve) => requestAnimationFrame(() => resolve(null)));
    });
    expect(place.style.bottom).toBe("92px");
    expect(place.style.width).toBe("");
    expect(screen.getByTestId("active-recording-dock").className).toContain("max-w-[620px]");
    hidden.remove();
    host.remove();
  });
});
