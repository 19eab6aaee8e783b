import { afterEach, describe, expect, it, vi } from "vitest";
import { everySecondOnTheBeat } from "./second-beat";

describe("the second's beat", () => {
  afterEach(() => vi.useRealTimers());

  // Started anywhere in a second, even just after its turn, the beat comes
  // within a second and just after each turn from then on.
  it.each([0, 3, 5, 6, 500, 999])("started %i ms into a second, it beats just after each turn", (into) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    vi.setSystemTime(1_767_139_200_000 + into);
    const beats: number[] = [];
    const stop = everySecondOnTheBeat(() => beats.push(Date.now() % 1000));
    vi.advanceTimersByTime(1000);
    expect(beats).toHaveLength(1);
    vi.advanceTimersByTime(3000);
    expect(beats).toHaveLength(4);
    for (const at of beats) expect(at).toBe(5);
    stop();
    vi.advanceTimersByTime(5000);
    expect(beats).toHaveLength(4);
  });
});
