import { describe, expect, it } from "vitest";
import { systemSettingsAvailable } from "./platform";

describe("the system's settings pages", () => {
  it.each([
    ["windows", false, true],
    ["macos", false, true],
    // Linux: only where the desktop host found the desktop's settings program.
    ["linux", true, true],
    ["linux", false, false],
    ["unknown", false, false],
  ] as const)("%s, host says %s → %s", (platform, hostHasThem, available) => {
    expect(systemSettingsAvailable(platform, hostHasThem)).toBe(available);
  });
});
