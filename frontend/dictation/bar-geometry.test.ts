import { describe, expect, it } from "vitest";
import { NO_REPORT, compactMeterHeight, dictationMeterHeight, dictationMeterWeights, formatElapsed, meterStep, placeAfterFlip, sizeReport } from "./bar-geometry";

describe("floating bar size reports", () => {
  it("sends no paint for a capsule 6 px wide or less once the margins are added", () => {
    expect(sizeReport(NO_REPORT, 0, 40, true).report).toEqual({ paint: null, window: null });
    expect(sizeReport(NO_REPORT, 0.4, 40, true).report.paint).toEqual({ width: 7, height: 46, left: 132, top: 12 });
  });

  it("a vertical bar's window is at least 320 tall; a horizontal one at least 320 wide; each keeps its tooltips' room", () => {
    // The room is left of a vertical bar, above a horizontal one: the paint starts after it.
    const vertical = sizeReport(NO_REPORT, 38, 100, true).report;
    expect(vertical).toEqual({ paint: { width: 44, height: 106, left: 132, top: 12 }, window: { width: 188, height: 320 } });
    const horizontal = sizeReport(NO_REPORT, 100, 38, false).report;
    expect(horizontal).toEqual({ paint: { width: 106, height: 44, left: 12, top: 44 }, window: { width: 320, height: 100 } });
  });

  it("flipping from horizontal to vertical keeps the larger width: the window only grows", () => {
    let last = NO_REPORT;
    const step = (w: number, h: number, vertical: boolean) => {
      const { report, next } = sizeReport(last, w, h, vertical);
      last = next;
      return report;
    };
    expect(step(400, 38, false).window).toEqual({ width: 430, height: 100 });
    expect(step(38, 300, true).window).toEqual({ width: 430, height: 330 });
    expect(step(38, 100, true).window).toEqual({ width: 430, height: 330 });
    // The same paint again asks for no window change.
    expect(step(38, 100, true)).toEqual({ paint: { width: 44, height: 106, left: 132, top: 12 }, window: null });
  });

  it("places the window 32 px from the right edge, centred, after a flip", () => {
    expect(placeAfterFlip({ left: 0, top: 0, width: 1280, height: 800 }, { width: 44, height: 106 })).toEqual({ x: 1192, y: 335 });
    expect(placeAfterFlip({ left: 100, top: 50, width: 40, height: 40 }, { width: 44, height: 106 })).toEqual({ x: 100, y: 50 });
    // With the tooltips' room left of the capsule, the capsule is what stands 32 px from the edge.
    expect(placeAfterFlip({ left: 0, top: 0, width: 1280, height: 800 }, { width: 44, height: 106, left: 132, top: 12 })).toEqual({ x: 1072, y: 335 });
  });

  it("formats elapsed time and the dictation meter's weights", () => {
    expect([formatElapsed(0), formatElapsed(65.9), formatElapsed(3600), formatElapsed(3725)]).toEqual(["0:00", "1:05", "1:00:00", "1:02:05"]);
    const six = dictationMeterWeights(6);
    expect(six).toHaveLength(6);
    expect(six[0]).toBeCloseTo(0.3 + 0.7 * (1 - 2.5 / 3));
    expect(six[2]).toBeCloseTo(six[3]!);
  });
});

describe("the bar's meter steps", () => {
  it.each([
    // compact: 9 px at full scale (level 1/15 and above)
    ["compact", 0.05, 7],
    ["compact", 0.0501, 7],
    ["compact", 0.2, 9],
    ["compact", 0, 2],
    ["compact", 0.003, 2],
  ] as const)("%s meter, level %f → a %i px bar", (kind, level, px) => {
    expect(compactMeterHeight(meterStep(kind, level))).toBeCloseTo(px, 9);
  });

  it("levels that differ by less than a pixel land on the same step; the dictation meter's steps are its own", () => {
    expect(meterStep("compact", 0.049)).toBe(meterStep("compact", 0.051));
    expect(meterStep("canvas", 0.03)).not.toBe(meterStep("canvas", 0.04));
    expect(dictationMeterHeight(meterStep("dictation", 0.02), 1)).toBeCloseTo(Math.round(0.02 * 18 * 18), 9);
  });
});
