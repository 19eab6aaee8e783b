import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ScreenVideoTracker, VIDEO_MAX_ERROR_RETRIES, VIDEO_RETRY_MS, VIDEO_STALL_MS, type VideoState } from "./screen-video";

function tracker(address: string | null, resolve: () => Promise<string | null> = async () => address) {
  const states: VideoState[] = [];
  const reload = vi.fn();
  const resolver = vi.fn(resolve);
  const t = new ScreenVideoTracker(address, { resolve: resolver, onChange: (s) => states.push(s), reload });
  return { t, states, reload, resolver };
}

describe("screen video player", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("gives up after three stalls of 12 s while loading (about 36 s)", async () => {
    const { t, resolver } = tracker("/asset/v.mp4");
    await vi.advanceTimersByTimeAsync(VIDEO_STALL_MS * 3 - 1);
    expect(t.current().state).toBe("loading");
    expect(resolver).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.current().state).toBe("unavailable");
  });

  it("a new address starts the stall count again", async () => {
    let n = 0;
    const { t } = tracker("/asset/a.mp4", async () => (++n === 2 ? "/asset/b.mp4" : `/asset/${n === 1 ? "a" : "b"}.mp4`));
    await vi.advanceTimersByTimeAsync(VIDEO_STALL_MS * 2);
    expect(t.current()).toEqual({ state: "loading", address: "/asset/b.mp4" });
    await vi.advanceTimersByTimeAsync(VIDEO_STALL_MS * 2);
    expect(t.current().state).toBe("loading");
    await vi.advanceTimersByTimeAsync(VIDEO_STALL_MS);
    expect(t.current().state).toBe("unavailable");
  });

  it("gives up after 40 failed retries 3 s apart, reloading the same address meanwhile", async () => {
    const { t, reload, resolver } = tracker("/asset/v.mp4");
    t.failed();
    await vi.advanceTimersByTimeAsync(VIDEO_RETRY_MS * VIDEO_MAX_ERROR_RETRIES);
    expect(t.current().state).toBe("error");
    expect(resolver).toHaveBeenCalledTimes(VIDEO_MAX_ERROR_RETRIES);
    expect(reload).toHaveBeenCalledTimes(VIDEO_MAX_ERROR_RETRIES);
    // Errors the reloads cause do not restart the count.
    t.failed();
    await vi.advanceTimersByTimeAsync(VIDEO_RETRY_MS);
    expect(t.current().state).toBe("unavailable");
  });

  it("is ready once the element plays, and stops counting", async () => {
    const { t } = tracker("/asset/v.mp4");
    t.ready();
    await vi.advanceTimersByTimeAsync(VIDEO_STALL_MS * 5);
    expect(t.current().state).toBe("ready");
  });

  it("try again starts both counts over; with no address at all it is unavailable", async () => {
    const { t } = tracker("/asset/v.mp4");
    await vi.advanceTimersByTimeAsync(VIDEO_STALL_MS * 3);
    expect(t.current().state).toBe("unavailable");
    t.retry();
    expect(t.current().state).toBe("error");
    await vi.advanceTimersByTimeAsync(0);
    t.ready();
    expect(t.current().state).toBe("ready");

    const none = tracker(null);
    expect(none.t.current().state).toBe("unavailable");
    none.t.retry();
    expect(none.t.current().state).toBe("unavailable");
  });

  it("does nothing after it is disposed", async () => {
    const { t, states } = tracker("/asset/v.mp4");
    t.dispose();
    await vi.advanceTimersByTimeAsync(VIDEO_STALL_MS * 3);
    expect(states).toEqual([]);
  });
});
