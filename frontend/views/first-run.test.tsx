import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { memoryHost } from "../test/host";
import type { PartialReply } from "../shell/bridge";
import type { OnboardingRecord } from "../shell/hand-built-replies";
import { useFirstRunCheck } from "./main-start-up";

afterEach(() => vi.useRealTimers());

describe("first-run check", () => {
  it.each<[PartialReply<OnboardingRecord>, number]>([
    [{ completed: false, current_step: "goals" }, 1],
    [{ completed: true }, 0],
    [{}, 1],
  ])("state %j opens the setup window %i time(s), 500 ms after the main window", async (state, opened) => {
    vi.useFakeTimers();
    const host = memoryHost("main");
    host.handlePartial("get_onboarding_state", () => state);
    host.handle("open_setup_window", () => null);
    renderHook(() => useFirstRunCheck());
    await act(() => vi.advanceTimersByTimeAsync(499));
    expect(host.calls.some((c) => c.cmd === "get_onboarding_state")).toBe(false);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(host.calls.filter((c) => c.cmd === "open_setup_window")).toHaveLength(opened);
  });
});
