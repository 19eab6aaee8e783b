import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { asLocalRecording } from "../library/recordings/recording-model";
import { memoryHost } from "../test/host";
import { IDLE_LINK } from "./cloud-link";
import { CloudCapture, pollDeadline, readSdkPlayback, SDK_POLL_GRACE_MS, SDK_POLL_MS } from "./cloud-capture";

beforeEach(() => vi.useFakeTimers({ now: Date.parse("2026-12-27T12:00:00Z") }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const recording = (over: Record<string, unknown> = {}) =>
  asLocalRecording({ id: "rec-1", title: "Weekly sync", created_at: "2026-12-27T11:00:00Z", visited_at: "2026-12-27T11:00:00Z", record_end: "2026-12-27T11:58:00Z", ...over })!;
const card = () => screen.queryByTestId("cloud-media-card");

describe("reading the playback answer", () => {
  it("plays only parts with an address and is complete only when linked, ready and every part has one", () => {
    const read = readSdkPlayback({ interviewId: "9", assetUrl: "https://m/all.mp4", status: "ready", parts: [{ partNumber: 1, assetUrl: "https://m/1.mp4" }, { partNumber: 2 }] })!;
    expect(read.parts.map((p) => p.partNumber)).toEqual([1]);
    expect([read.linked, read.complete]).toEqual([true, false]);
    expect(readSdkPlayback({ interviewId: "9", status: "ready", parts: [] })!.linked).toBe(false);
  });

  it("waits until six minutes after the end, else after the start plus the length, else after the first poll", () => {
    const now = Date.parse("2026-12-27T12:00:00Z");
    expect(pollDeadline(recording(), now)).toBe(Date.parse("2026-12-27T11:58:00Z") + SDK_POLL_GRACE_MS);
    expect(pollDeadline(recording({ record_end: null, record_start: "2026-12-27T11:00:00Z", duration: 600 }), now)).toBe(Date.parse("2026-12-27T11:10:00Z") + SDK_POLL_GRACE_MS);
    const undated = recording({ record_end: null, created_at: "", duration: 0 });
    expect(pollDeadline(undated, now)).toBe(now + SDK_POLL_GRACE_MS);
    // A later look keeps the first poll's time.
    expect(pollDeadline(undated, now + 60_000)).toBe(now + SDK_POLL_GRACE_MS);
  });
});

describe("the cloud capture on the recording page", () => {
  it("plays the last playable part of a split capture and lets the user pick another", async () => {
    const host = memoryHost("dashboard");
    host.handlePartial("get_dazize_desktop_playback", () => ({ interviewId: null, status: "processing", parts: [{ partNumber: 1, assetUrl: "https://m/1.mp4" }, { partNumber: 2 }, { partNumber: 3, assetUrl: "https://m/3.mp4" }] }));
    render(<CloudCapture recording={recording({ cloud_capture_mode: "video" })} live={false} signedIn link={IDLE_LINK} onSignIn={() => {}} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByText("Recorded in 2 parts")).toBeTruthy();
    expect(card()!.querySelector("video")?.getAttribute("src")).toBe("https://m/3.mp4");
    await act(async () => screen.getByRole("button", { name: "Part 1" }).click());
    expect(card()!.querySelector("video")?.getAttribute("src")).toBe("https://m/1.mp4");
  });

  it("gives up after three empty answers when the recording has no cloud capture mode, then shows nothing", async () => {
    const host = memoryHost("dashboard");
    const asked = vi.fn(() => ({ status: "processing", parts: [] }));
    host.handlePartial("get_dazize_desktop_playback", asked);
    render(<CloudCapture recording={recording()} live={false} signedIn link={IDLE_LINK} onSignIn={() => {}} />);
    await act(() => vi.advanceTimersByTimeAsync(SDK_POLL_MS * 5));
    expect(asked).toHaveBeenCalledTimes(3);
    expect(card()).toBeNull();
  });

  it("marks a capture-mode recording exhausted at the deadline and a fallback to the local upload at once", async () => {
    const host = memoryHost("dashboard");
    const asked = vi.fn(() => ({ status: "processing", parts: [] }));
    host.handlePartial("get_dazize_desktop_playback", asked);
    const { unmount } = render(<CloudCapture recording={recording({ cloud_capture_mode: "audio_only" })} live={false} signedIn link={IDLE_LINK} onSignIn={() => {}} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(card()!.textContent).toContain("Checking Quillory for the cloud audio capture…");
    // The deadline is four minutes away: 40 more attempts at most.
    await act(() => vi.advanceTimersByTimeAsync(5 * 60_000));
    expect(asked.mock.calls.length).toBeLessThan(45);
    expect(card()!.textContent).toContain("Quillory's cloud audio capture did not finish linking.");
    unmount();

    const fallback = vi.fn(() => ({ fallbackToLocalUpload: true, parts: [] }));
    host.handlePartial("get_dazize_desktop_playback", fallback);
    render(<CloudCapture recording={recording({ cloud_capture_mode: "video" })} live={false} signedIn link={IDLE_LINK} onSignIn={() => {}} />);
    await act(() => vi.advanceTimersByTimeAsync(SDK_POLL_MS * 3));
    expect(fallback).toHaveBeenCalledTimes(1);
    expect(card()!.textContent).toContain("Quillory's cloud video capture did not finish linking.");
  });
});
