import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { memoryHost } from "../test/host";
import { LIVE_POLL_MS, liveRound, useLivePoll } from "./use-live-poll";
import { asCloudRecording } from "./workspace-model";

const NOW = Date.parse("2026-12-27T12:00:00Z");
const at = (minutes: number) => new Date(NOW + minutes * 60_000).toISOString();
const live = asCloudRecording({ id: "1", publicId: "p1", title: "Live", startedAt: at(-10), status: { bot: "in_call_recording" } })!;
const done = asCloudRecording({ id: "2", publicId: "p2", title: "Done", startedAt: at(-90), completedAt: at(-30), status: { bot: "in_call_recording" } })!;
const events = [
  { id: "e-now", startTime: at(-5), endTime: at(25) },
  { id: "e-later", startTime: at(60), endTime: at(90) },
];

afterEach(() => vi.useRealTimers());

describe("the live poll", () => {
  it("asks only the running meeting for its recordings and reads only the live recording again", async () => {
    const host = memoryHost("dashboard");
    const listed = vi.fn((args: unknown) => {
      expect((args as { request: { filter: unknown } }).request.filter).toEqual({ calendarEventId: "e-now" });
      return { authenticated: true, recordings: [{ id: "3", publicId: "p3", title: "Bot call", startedAt: at(-4), status: { bot: "joining_call" } }, { id: "2", publicId: "p2", completedAt: at(-30) }] };
    });
    const detail = vi.fn(() => ({ authenticated: true, recording: { id: "1", publicId: "p1", title: "Live (read again)", startedAt: at(-10), status: { bot: "in_call_not_recording" } } }));
    host.handlePartial("list_quillory_recordings", listed);
    host.handlePartial("get_quillory_recording_detail", detail);
    const found = await liveRound([live, done], events, NOW);
    expect(listed).toHaveBeenCalledTimes(1);
    expect(detail).toHaveBeenCalledTimes(1);
    expect(found.map((c) => [c.id, c.title]).sort()).toEqual([
      ["1", "Live (read again)"],
      ["3", "Bot call"],
    ]);
  });

  it("runs every 30 seconds while the cloud answers and something is live, and not while the page is hidden", async () => {
    vi.useFakeTimers({ now: NOW });
    const host = memoryHost("dashboard");
    const detail = vi.fn(() => ({ authenticated: true, recording: { id: "1", publicId: "p1", title: "Live", startedAt: at(-10), status: { bot: "in_call_recording" } } }));
    host.handlePartial("get_quillory_recording_detail", detail);
    const merged = vi.fn();
    const { rerender } = renderHook(({ state, cloud }) => useLivePoll(state, cloud, [], merged), { initialProps: { state: "fresh" as const, cloud: [done] } });
    await act(() => vi.advanceTimersByTimeAsync(LIVE_POLL_MS));
    expect(detail).not.toHaveBeenCalled();
    rerender({ state: "fresh", cloud: [live, done] });
    await act(() => vi.advanceTimersByTimeAsync(LIVE_POLL_MS));
    expect(detail).toHaveBeenCalledTimes(1);
    expect(merged).toHaveBeenCalledTimes(1);
    const hidden = vi.spyOn(document, "hidden", "get").mockReturnValue(true);
    await act(() => vi.advanceTimersByTimeAsync(LIVE_POLL_MS));
    expect(detail).toHaveBeenCalledTimes(1);
    hidden.mockReturnValue(false);
    await act(async () => void document.dispatchEvent(new Event("visibilitychange")));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(detail).toHaveBeenCalledTimes(2);
    hidden.mockRestore();
  });
});
