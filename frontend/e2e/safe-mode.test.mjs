// The real program started after three start-ups that never finished comes
// up in safe mode, and its pages say so: the recovery card in "main", the
// recovery notice in place of every other window's view.

import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { invokeFromPage, openWindow, useCoreAndBrowser } from "./harness.mjs";

// What a start that crashed leaves behind: the in-progress sentinel still
// set, after two earlier failed starts of version 0.9.0.
const CRASHED_STARTS = {
  state: {
    startupInProgress: true,
    startupStartedAtMs: 1_760_000_000_000,
    version: "0.9.0",
    consecutiveFailedStartups: 2,
    safeModeShown: false,
    lastHarvestedAtMs: 0,
    pendingCrashReports: [],
  },
};

const live = useCoreAndBrowser({ dataFiles: { "startup_health.json": CRASHED_STARTS } });

describe("safe mode against the real core", () => {
  it("the core counts the third failed start and answers safe mode", async () => {
    const w = await openWindow(live.browser, live.core, "dashboard");
    const answer = await invokeFromPage(w, live.core, "get_startup_mode");
    assert.deepEqual(answer, { ok: true, value: { mode: "safeMode", failures: 3, lastVersion: "0.9.0" } });
    await w.close();
  });

  it("\"dashboard\" shows the recovery notice instead of its view", async () => {
    const w = await openWindow(live.browser, live.core, "dashboard");
    await w.page.getByText("Quillory is in recovery mode").waitFor();
    assert.equal(await w.page.locator('[data-view="Dashboard"]').count(), 0);
    assert.deepEqual(w.violations, []);
    assert.deepEqual(w.errors, []);
    await w.close();
  });

  it("\"main\" shows the recovery card with the core's count and version", async () => {
    const w = await openWindow(live.browser, live.core, "main");
    const card = w.page.locator('[data-view="safe-mode-card"]');
    await card.waitFor();
    await card.getByText("The app closed unexpectedly while starting up 3 times in a row on version 0.9.0.").waitFor();
    assert.equal(await w.page.locator('[data-view="floating-bar"]').count(), 0);
    assert.deepEqual(w.violations, []);
    await w.close();
  });
});
