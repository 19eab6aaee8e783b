// The real program started after three start-ups that never finished comes
// up in safe mode, and its pages say so: the recovery card in "main", the
// recovery notice in place of every other window's view.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launchBrowser, openWindow, startCore } from "./harness.mjs";

let browser;
let core;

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

before(async () => {
  core = await startCore({ dataFiles: { "startup_health.json": CRASHED_STARTS } });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await core?.stop();
});

describe("safe mode against the real core", () => {
  it("the core counts the third failed start and answers safe mode", async () => {
    const w = await openWindow(browser, core, "dashboard");
    const answer = await w.page.evaluate(async (token) => {
      const response = await fetch("/invoke", {
        method: "POST",
        headers: { "content-type": "application/json", "x-ql-token": token },
        body: JSON.stringify({ cmd: "get_startup_mode", args: {}, label: "dashboard" }),
      });
      return response.json();
    }, core.token);
    assert.deepEqual(answer, { ok: true, value: { mode: "safeMode", failures: 3, lastVersion: "0.9.0" } });
    await w.close();
  });

  it("\"dashboard\" shows the recovery notice instead of its view", async () => {
    const w = await openWindow(browser, core, "dashboard");
    await w.page.getByText("Quillory is in recovery mode").waitFor();
    assert.equal(await w.page.locator('[data-view="Dashboard"]').count(), 0);
    assert.deepEqual(w.violations, []);
    assert.deepEqual(w.errors, []);
    await w.close();
  });

  it("\"main\" shows the recovery card with the core's count and version", async () => {
    const w = await openWindow(browser, core, "main");
    const card = w.page.locator('[data-view="safe-mode-card"]');
    await card.waitFor();
    await card.getByText("The app closed unexpectedly while starting up 3 times in a row on version 0.9.0.").waitFor();
    assert.equal(await w.page.locator('[data-view="floating-bar"]').count(), 0);
    assert.deepEqual(w.violations, []);
    await w.close();
  });
});
