// The AI & Models, Templates, Calendar, Dictation and Appearance tabs in
// Chromium against the real program. A user with no model downloads a
// Whisper model from a loopback model host (the progress bar driven by the
// core's progress events), makes it the transcription model and deletes it
// again, which clears it in the core. Screenshots go to the build folder.

import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import http from "node:http";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { invokeFromPage, newContext, openWindow, useCoreAndBrowser } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const SHOTS = process.env.QL_SCREENSHOT_DIR ?? path.resolve(here, "..", "..", "build", "debug", "screenshots");

// A model host on 127.0.0.1 that sends a made-up "ggml-base.bin" in small
// pieces with pauses, so that the download is seen on its way.
const CHUNK = 64 * 1024;
const CHUNKS = 48;

function startModelHost() {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    if (!req.url.endsWith("/ggml-base.bin")) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": "application/octet-stream", "content-length": String(CHUNK * CHUNKS) });
    let sent = 0;
    const next = () => {
      if (sent === CHUNKS) return res.end();
      sent += 1;
      res.write(Buffer.alloc(CHUNK, sent));
      setTimeout(next, 60);
    };
    next();
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve({ server, requests, base: `http://127.0.0.1:${server.address().port}` })));
}

describe("the AI & Models tab against the real core", () => {
  const live = useCoreAndBrowser();
  let host;
  before(async () => {
    host = await startModelHost();
  });
  after(() => host?.server.close());

  async function openTab(w, name, tab) {
    await w.page.keyboard.press("Control+Comma");
    await w.page.locator('[data-view="SettingsPage"]').waitFor();
    await w.page.getByTestId("settings-navigation").getByRole("tab", { name, exact: true }).click();
    await w.page.locator(`[data-view="SettingsPage"][data-tab="${tab}"]`).waitFor();
  }

  it("downloads a Whisper model with progress, and deleting the active model clears it in the core", async () => {
    await mkdir(SHOTS, { recursive: true });
    const set = await live.core.control({ action: "model_host", base: host.base });
    assert.equal(set.ok, true, JSON.stringify(set));

    const context = await newContext(live.browser);
    const w = await openWindow(live.browser, live.core, "dashboard", { context });
    await w.page.locator('[data-view="Dashboard"]').waitFor();
    await openTab(w, "AI & Models", "ai");
    await w.page.getByTestId("ai-settings").waitFor();
    const block = w.page.locator('[data-setting-id="whisper-models"]');
    await block.scrollIntoViewIfNeeded();
    await w.page.screenshot({ path: path.join(SHOTS, "settings-ai.png") });

    await block.getByRole("button", { name: "Download Whisper Base (Multilingual)" }).click();
    // The bar shows a percentage on its way, from the core's progress events.
    await w.page.waitForFunction(() => {
      const bar = document.querySelector('[data-setting-id="whisper-models"] [role="progressbar"]');
      const value = Number(bar?.getAttribute("aria-valuenow"));
      return value > 0 && value < 100;
    });
    await w.page.screenshot({ path: path.join(SHOTS, "settings-ai-downloading.png") });
    await block.getByRole("button", { name: "More for Whisper Base (Multilingual)" }).waitFor();
    const progress = w.events.filter((e) => e.event === "model-download-progress").map((e) => e.payload.percent);
    assert.ok(progress.length >= 2, `progress events: ${JSON.stringify(progress)}`);
    assert.ok(host.requests.some((u) => u.endsWith("/ggml-base.bin")), JSON.stringify(host.requests));
    const installed = await invokeFromPage(w, live.core, "list_installed_models");
    assert.ok(installed.value.includes("ggml-base.bin"), JSON.stringify(installed));

    // Made the core's active model (the engine picker's own commands are
    // not in this core yet), then the tab opened again, as a user would find it.
    assert.equal((await invokeFromPage(w, live.core, "set_active_whisper_model", { fileName: "ggml-base.bin" })).ok, true);
    assert.equal((await invokeFromPage(w, live.core, "get_active_whisper_model")).value, "ggml-base.bin");
    await w.page.getByRole("button", { name: "Close settings" }).click();
    await w.page.locator('[data-view="SettingsPage"]').waitFor({ state: "detached" });
    await openTab(w, "AI & Models", "ai");
    await block.scrollIntoViewIfNeeded();
    await w.page.screenshot({ path: path.join(SHOTS, "settings-ai-model-installed.png") });

    await block.getByRole("button", { name: "More for Whisper Base (Multilingual)" }).click();
    await w.page.getByRole("menuitem", { name: "Delete" }).click();
    await block.getByRole("button", { name: "Download Whisper Base (Multilingual)" }).waitFor();
    const active = await invokeFromPage(w, live.core, "get_active_whisper_model");
    assert.ok(active.ok && (active.value === null || active.value === ""), JSON.stringify(active));
    assert.ok(!(await invokeFromPage(w, live.core, "list_installed_models")).value.includes("ggml-base.bin"));
    await context.close();
  });

  it("the Templates, Calendar, Dictation and Appearance tabs open from the settings' sidebar", async () => {
    const context = await newContext(live.browser);
    const w = await openWindow(live.browser, live.core, "dashboard", { context });
    await w.page.locator('[data-view="Dashboard"]').waitFor();
    const tabs = [
      ["Templates", "templates", "templates-settings", "Meeting Notes"],
      ["Calendar", "calendar", "calendar-settings", "Calendar-based detection is not available on this platform yet. Meetings are detected from running meeting apps, visible meeting windows, and network activity: see Meeting detection in General settings."],
      ["Dictation & Snippets", "dictation", "dictation-settings", "Push-to-talk key"],
      ["Appearance", "appearance", "appearance-settings", "The recorder appears as a draggable floating bar."],
    ];
    await w.page.keyboard.press("Control+Comma");
    for (const [name, tab, testId, text] of tabs) {
      await w.page.getByTestId("settings-navigation").getByRole("tab", { name, exact: true }).click();
      await w.page.locator(`[data-view="SettingsPage"][data-tab="${tab}"]`).waitFor();
      await w.page.getByTestId(testId).getByText(text, { exact: true }).first().waitFor();
      await w.page.screenshot({ path: path.join(SHOTS, `settings-${tab}.png`) });
    }
    // Light theme from the Appearance tab: the root's class and the core-relayed event.
    await w.page.getByRole("radio", { name: "Light" }).click();
    await w.page.waitForFunction(() => document.documentElement.classList.contains("light"));
    assert.ok(w.events.some((e) => e.event === "theme-changed" && e.payload?.theme === "light"));
    await w.page.screenshot({ path: path.join(SHOTS, "settings-appearance-light.png") });
    await context.close();
  });
});
