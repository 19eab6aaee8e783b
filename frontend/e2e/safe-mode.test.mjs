// The real program started after three start-ups that never finished comes
// up in safe mode, and its pages say so: the recovery card in "main", the
// recovery notice in place of every other window's view; continuing from the
// card restarts it in a normal start.

import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { describe, it } from "node:test";
import { contrastAgainstBackground, invokeFromPage, openWindow, useCoreAndBrowser } from "./harness.mjs";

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

describe("safe mode against the real core", () => {
  const live = useCoreAndBrowser({ dataFiles: { "startup_health.json": CRASHED_STARTS } });

  it("the core counts the third failed start and answers safe mode", async () => {
    const w = await openWindow(live.browser, live.core, "dashboard");
    const answer = await invokeFromPage(w, live.core, "get_startup_mode");
    assert.deepEqual(answer, { ok: true, value: { mode: "safeMode", failures: 3, lastVersion: "0.9.0" } });
    await w.close();
  });

  for (const theme of ["dark", "light"]) {
    it(`"dashboard" shows the recovery notice instead of its view, readable under a ${theme} appearance`, async () => {
      const w = await openWindow(live.browser, live.core, "dashboard", { storage: { theme } });
      await w.page.getByText("Quillory is in recovery mode").waitFor();
      assert.equal(await w.page.locator('[data-view="Dashboard"]').count(), 0);
      // Every line of the notice against what is behind it: the page's
      // colours must reach a view outside the window router.
      for (const text of ["Quillory is in recovery mode", "Use the main Quillory window"]) {
        const ratio = await contrastAgainstBackground(w.page.getByText(text));
        assert.ok(ratio >= 4.5, `"${text}" has a contrast of ${ratio.toFixed(2)}:1 (${theme})`);
      }
      assert.deepEqual(w.violations, []);
      assert.deepEqual(w.errors, []);
      await w.close();
    });
  }

  it("\"main\" is the recovery card's size and shows the card with the core's count and version and both buttons", async () => {
    const size = await live.core.control({ action: "window_size", label: "main" });
    assert.deepEqual(size, { ok: true, value: { width: 373, height: 300 } });
    const w = await openWindow(live.browser, live.core, "main");
    const card = w.page.locator('[data-view="safe-mode-card"]');
    await card.waitFor();
    await card.getByText("The app closed unexpectedly while starting up 3 times in a row on version 0.9.0.").waitFor();
    assert.equal(await w.page.locator('[data-view="floating-bar"]').count(), 0);
    // The buttons lie inside the window, where a user can reach them.
    for (const name of ["Continue anyway", /Install/]) {
      const box = await card.getByRole("button", { name }).boundingBox();
      assert.ok(box && box.x >= 0 && box.y >= 0 && box.x + box.width <= 373 && box.y + box.height <= 300, `${name}: ${JSON.stringify(box)}`);
    }
    assert.deepEqual(w.violations, []);
    await w.close();
  });

  // Last: it ends the safe-mode start.
  it("\"Continue anyway\" clears the failures and restarts the program in a normal start", async () => {
    const w = await openWindow(live.browser, live.core, "main");
    await w.page.getByRole("button", { name: "Continue anyway" }).click();
    const core = await live.core.restarted();
    assert.match(core.output(), /\[host\] restarting\n/);
    const health = JSON.parse(await readFile(path.join(core.dataDir, "startup_health.json"), "utf8")).state;
    assert.equal(health.consecutiveFailedStartups, 0);
    assert.equal(health.safeModeShown, false);
    await w.close();

    const after = await openWindow(live.browser, core, "dashboard");
    await after.page.locator('[data-view="Dashboard"]').waitFor();
    assert.deepEqual(await invokeFromPage(after, core, "get_startup_mode"), { ok: true, value: { mode: "normal" } });
    await after.close();
  });
});
