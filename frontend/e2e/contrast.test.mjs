// The dashboard's pages and Home's record dock in Chromium, under both
// appearances, against the real program: the text of every control on
// every page of the sidebar stands out from its own ground. The record
// dock's buttons and its menu are held to the ratio body text needs; the
// other controls to the one for interface parts, which the design's
// secondary greys meet.

import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { contrastAgainstBackground, controlsBelowContrast, openWindow, useCoreAndBrowser } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const SHOTS = process.env.QL_SCREENSHOT_DIR ?? path.resolve(here, "..", "..", "build", "debug", "screenshots");
const DASHBOARD_SIZE = { width: 940, height: 780 };
// WCAG: body text, and interface parts and large text.
const AA_TEXT = 4.5;
const AA_PARTS = 3;
const PAGES = ["Home", "Recent", "People", "Companies", "Series", "Screen recordings", "Dictations"];

describe("contrast of the dashboard's controls against the real core", () => {
  const live = useCoreAndBrowser();

  for (const theme of ["dark", "light"]) {
    it(`every page's controls and the record dock are readable under a ${theme} appearance`, async () => {
      await mkdir(SHOTS, { recursive: true });
      const w = await openWindow(live.browser, live.core, "dashboard", { storage: { theme } });
      await w.page.setViewportSize(DASHBOARD_SIZE);
      await w.page.locator('[data-view="Dashboard"]').waitFor();
      assert.equal(await w.page.evaluate(() => document.documentElement.classList.contains("light")), theme === "light");

      const low = [];
      for (const name of PAGES) {
        const entry = w.page.getByRole("button", { name, exact: true }).first();
        await entry.click();
        // The sidebar marks the page as shown, and the page's frame after.
        await w.page.waitForFunction((n) => [...document.querySelectorAll('button[aria-current="page"]')].some((b) => b.textContent.trim() === n), name);
        await w.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        // Nothing on the page still fading in or out.
        await w.page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));
        for (const found of await controlsBelowContrast(w.page, AA_PARTS)) low.push({ page: name, ...found });
      }

      // Home's record dock: its button, then each entry of its menu.
      await w.page.getByRole("button", { name: "Home", exact: true }).first().click();
      const record = w.page.getByTestId("record-dock").getByRole("button", { name: "Record" });
      await record.waitFor();
      const ratio = await contrastAgainstBackground(record);
      assert.ok(ratio >= AA_TEXT, `the record dock's "Record" has a contrast of ${ratio.toFixed(2)}:1 (${theme})`);
      await w.page.screenshot({ path: path.join(SHOTS, `record-dock-${theme}.png`) });
      await record.click();
      const menu = w.page.getByRole("menu");
      await menu.waitFor();
      for (const found of await controlsBelowContrast(w.page, AA_TEXT))
        if (await menu.getByText(found.words, { exact: false }).count()) low.push({ page: "Record menu", ...found });
      await w.page.screenshot({ path: path.join(SHOTS, `record-dock-menu-${theme}.png`) });
      await w.page.keyboard.press("Escape");

      assert.deepEqual(low, [], `controls that do not stand out (${theme}):\n${low.map((l) => JSON.stringify(l)).join("\n")}`);
      await w.close();
    });
  }
});
