// The built front end in Chromium against a loopback core.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { startFakeCore } from "./fake-core.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = path.resolve(here, "..", process.env.QL_FRONTEND_E2E_DIST ?? "e2e-dist");
const CHROMIUM = process.env.QL_CHROMIUM ?? "/usr/bin/chromium";

if (!existsSync(CHROMIUM)) {
  throw new Error(`Chromium is not installed at ${CHROMIUM}: run scripts/setup.sh`);
}
if (!existsSync(path.join(dist, "index.html"))) {
  throw new Error(`No built front end at ${dist}: run "npx vite build --outDir e2e-dist" first`);
}

let browser;

before(async () => {
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
});

after(async () => {
  await browser?.close();
});

const normal = { get_startup_mode: { mode: "normal" } };

/** Opens one window's page; records every request, console CSP report and page error. */
async function openWindow(core, label, { storage = {} } = {}) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const requested = [];
  const violations = [];
  const errors = [];
  page.on("request", (request) => requested.push(request.url()));
  page.on("console", (message) => {
    if (/Content Security Policy/i.test(message.text())) violations.push(message.text());
  });
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.addInitScript((entries) => {
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    document.addEventListener("securitypolicyviolation", (event) => {
      console.error(`Content Security Policy violation: ${event.violatedDirective} ${event.blockedURI}`);
    });
  }, storage);
  await page.goto(core.pageUrl(label));
  return { page, context, requested, violations, errors };
}

describe("front end in Chromium", () => {
  it("\"settings\" renders the blank page with no policy violation", async () => {
    const core = await startFakeCore({ dist, commands: normal });
    try {
      const w = await openWindow(core, "settings");
      await w.page.getByTestId("blank-page").waitFor();
      assert.deepEqual(w.violations, []);
      assert.deepEqual(w.errors, []);
      await w.context.close();
    } finally {
      await core.close();
    }
  });

  it("\"dictation\" loads its own chunk and never the dashboard's; nothing leaves loopback", async () => {
    const core = await startFakeCore({ dist, commands: normal });
    try {
      const w = await openWindow(core, "dictation");
      await w.page.locator('[data-view="Dictation"]').waitFor();
      const chunks = w.requested.filter((u) => u.includes("/assets/") && u.endsWith(".js")).map((u) => path.basename(new URL(u).pathname));
      assert.ok(chunks.some((c) => c.startsWith("dictation-")), `dictation chunk requested: ${chunks}`);
      assert.ok(!chunks.some((c) => c.startsWith("dashboard-")), `dashboard chunk not requested: ${chunks}`);
      for (const url of w.requested) assert.equal(new URL(url).hostname, "127.0.0.1", url);
      assert.deepEqual(w.violations, []);
      await w.context.close();
    } finally {
      await core.close();
    }
  });

  it("safe mode shows the recovery notice in the dashboard", async () => {
    const core = await startFakeCore({ dist, commands: { get_startup_mode: { mode: "safeMode", failures: 2, lastVersion: "1.0.0" } } });
    try {
      const w = await openWindow(core, "dashboard");
      await w.page.getByText("Quillory is in recovery mode").waitFor();
      assert.equal(await w.page.locator('[data-view="Dashboard"]').count(), 0);
      assert.deepEqual(w.violations, []);
      await w.context.close();
    } finally {
      await core.close();
    }
  });

  it("under a light appearance \"main\" keeps its dark bar while \"meeting-prompt\" turns white", async () => {
    const core = await startFakeCore({ dist, commands: normal });
    try {
      const storage = { theme: "light" };
      const main = await openWindow(core, "main", { storage });
      await main.page.locator('[data-view="floating-bar"]').waitFor({ state: "attached" });
      const mainStyle = await main.page.evaluate(() => {
        const root = document.documentElement;
        const css = getComputedStyle(root);
        return { dark: root.classList.contains("dark"), bar: css.getPropertyValue("--floating-bar-bg").trim() };
      });
      assert.deepEqual(mainStyle, { dark: true, bar: "#161616" });

      const prompt = await openWindow(core, "meeting-prompt", { storage });
      await prompt.page.locator('[data-view="Meeting note"]').waitFor();
      const promptStyle = await prompt.page.evaluate(() => {
        const root = document.documentElement;
        const css = getComputedStyle(root);
        return {
          light: root.classList.contains("light"),
          bg: css.getPropertyValue("--meeting-prompt-bg").trim(),
          transparent: root.classList.contains("transparent-window"),
        };
      });
      assert.deepEqual(promptStyle, { light: true, bg: "#fff", transparent: true });
      assert.deepEqual([...main.violations, ...prompt.violations], []);
      await main.context.close();
      await prompt.context.close();
    } finally {
      await core.close();
    }
  });

  it("a core event reaches every page", async () => {
    const core = await startFakeCore({ dist, commands: normal });
    try {
      const a = await openWindow(core, "dashboard");
      const b = await openWindow(core, "transcript");
      await a.page.locator('[data-view="Dashboard"]').waitFor();
      await b.page.locator('[data-view="Dashboard"]').waitFor();
      // Both pages adopt the light appearance the moment either is told.
      core.broadcast("theme-changed", { theme: "light" });
      for (const w of [a, b]) {
        await w.page.waitForFunction(() => document.documentElement.classList.contains("light"));
      }
      await a.context.close();
      await b.context.close();
    } finally {
      await core.close();
    }
  });

  it("a wrong token is refused", async () => {
    const core = await startFakeCore({ dist, commands: normal });
    try {
      const response = await fetch(`${core.origin}/invoke`, {
        method: "POST",
        headers: { "content-type": "application/json", "x-ql-token": "wrong" },
        body: JSON.stringify({ cmd: "get_startup_mode", args: {} }),
      });
      assert.equal(response.status, 401);
      const foreign = await fetch(`${core.origin}/invoke`, {
        method: "POST",
        headers: { "content-type": "application/json", "x-ql-token": core.token, origin: "http://evil.test" },
        body: JSON.stringify({ cmd: "get_startup_mode", args: {} }),
      });
      assert.equal(foreign.status, 403);
    } finally {
      await core.close();
    }
  });
});
