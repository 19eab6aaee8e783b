import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { analyticsInitialised, initAnalytics, recordedAnalyticsEvents, resetAnalyticsForTests, trackEvent } from "../shell/analytics";
import { avatarInitials, avatarTextSize } from "./avatar";
import { clampPercent, Progress } from "./progress";
import { nextRadioValue, RadioGroup } from "./radio-group";

describe("UI kit", () => {
  it.each([
    ["  ", "framed", "?"],
    ["ada lovelace byron", "framed", "AL"],
    ["ada lovelace byron", "disc", "A"],
    ["émile", "framed", "É"],
  ] as const)("initials of %j (%s) are %s", (name, variant, expected) => {
    expect(avatarInitials(name, variant)).toBe(expected);
  });

  it.each([
    [56, "framed", 24],
    [24, "framed", 11],
    [28, "framed", 12],
    [36, "framed", 14],
    [80, "disc", 8],
  ] as const)("avatar text at size %d (%s) is %dpx", (size, variant, px) => {
    expect(avatarTextSize(size, variant)).toBe(px);
  });

  it("progress clamps to 0..100", () => {
    expect([140, -5, 37.5, Number.NaN].map(clampPercent)).toEqual([100, 0, 37.5, 0]);
    render(<Progress value={140} />);
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("100");
  });

  it.each([
    ["ArrowLeft", "a", "c"],
    ["ArrowUp", "a", "c"],
    ["ArrowRight", "c", "a"],
    ["ArrowDown", "b", "c"],
    ["ArrowRight", "zz", "a"],
    ["Enter", "a", null],
  ])("%s from %s selects %s", (key, current, expected) => {
    expect(nextRadioValue(["a", "b", "c"], current, key)).toBe(expected);
  });

  it("a radio group keeps only the current option tabbable and moves focus with the arrows", async () => {
    function Group() {
      const [value, setValue] = useState<"a" | "b" | "c">("a");
      return (
        <RadioGroup<"a" | "b" | "c">
          label="choice"
          value={value}
          onChange={setValue}
          options={[
            { value: "a", label: "A" },
            { value: "b", label: "B" },
            { value: "c", label: "C" },
          ]}
        />
      );
    }
    render(<Group />);
    const radios = screen.getAllByRole("radio");
    expect(radios.map((r) => r.tabIndex)).toEqual([0, -1, -1]);
    radios[0]!.focus();
    await userEvent.keyboard("{ArrowLeft}");
    expect(screen.getByRole("radio", { name: "C" }).getAttribute("aria-checked")).toBe("true");
    expect(document.activeElement).toBe(screen.getByRole("radio", { name: "C" }));
  });

  it("analytics with an empty key, or set up twice, initialises nothing and drops events", () => {
    resetAnalyticsForTests();
    initAnalytics({ apiKey: "", platform: "desktop" });
    initAnalytics({ apiKey: "  ", platform: "desktop" });
    trackEvent("recording_started");
    expect(analyticsInitialised()).toBe(false);
    expect(recordedAnalyticsEvents()).toEqual([]);
  });
});
