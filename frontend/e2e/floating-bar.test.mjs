// The floating bar in Chromium at the main window's real size, against the
// real program recording from a private PulseAudio server: its controls on
// a first start, a recording started and stopped through its buttons, and
// the elapsed time while it runs. Screenshots go to the build folder.

import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { PAGE_TIMEOUT_MS, invokeFromPage, newContext, openWindow, useCoreWithPulse } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const SHOTS = process.env.QL_SCREENSHOT_DIR ?? path.resolve(here, "..", "..", "build", "debug", "screenshots");

// The main window as the configuration creates it.
const MAIN_SIZE = { width: 350, height: 64 };

describe("floating bar against the real core", () => {
  const live = useCoreWithPulse();

  // The window size the core last gave "main" (the bar asks it to grow).
  async function mainWindowSize() {
    const ops = await live.core.control({ action: "shell_operations" });
    assert.equal(ops.ok, true, JSON.stringify(ops));
    let size = null;
    for (const op of ops.value) {
      const m = /^size main (\d+) (\d+)$/.exec(op);
      if (m) size = { width: Number(m[1]), height: Number(m[2]) };
    }
    return size;
  }

  it("shows its controls on a first start, records from the microphone with the elapsed time, and stops", async () => {
    await mkdir(SHOTS, { recursive: true });
    const w = await openWindow(live.browser, live.core, "main");
    await w.page.setViewportSize(MAIN_SIZE);
    const bar = w.page.getByTestId("floating-bar");
    await bar.waitFor();
    await w.page.getByRole("button", { name: "Dictate" }).waitFor();
    const start = w.page.getByRole("button", { name: "Start Recording" });
    await start.waitFor();

    // The page asked the core for a window that fits the vertical bar.
    let size = null;
    for (let i = 0; i < 100 && !size; i++) {
      size = await mainWindowSize();
      if (!size) await new Promise((r) => setTimeout(r, 100));
    }
    assert.ok(size, "the bar asked for a window size");
    assert.ok(size.height >= 320, `a vertical bar's window is at least 320 tall: ${JSON.stringify(size)}`);
    await w.page.setViewportSize(size);
    await w.page.screenshot({ path: path.join(SHOTS, "floating-bar-idle.png") });

    await start.click();
    await w.page.getByTestId("bar-elapsed").waitFor();
    await w.page.waitForFunction(() => {
      const text = document.querySelector('[data-testid="bar-elapsed"]')?.textContent ?? "";
      return /^\d+:\d\d$/.test(text) && text !== "0:00";
    });
    const status = await invokeFromPage(w, live.core, "get_recording_status", {}, "main");
    assert.equal(status.ok, true, JSON.stringify(status));
    assert.equal(status.value.is_recording, true);
    assert.equal(await bar.getAttribute("data-state"), "recording");

    // The stop button shows while the bar is hovered.
    await bar.hover();
    await w.page.screenshot({ path: path.join(SHOTS, "floating-bar-recording.png") });
    await w.page.getByRole("button", { name: "Stop recording" }).click();
    await w.page.getByRole("button", { name: "Start Recording" }).waitFor();
    assert.equal(await bar.getAttribute("data-state"), "idle");
    // The core confirms the stop: no recording runs, and the recording's audio is saved.
    const after = await invokeFromPage(w, live.core, "get_recording_status", {}, "main");
    assert.equal(after.value.is_recording, false);
    const seen = () => w.events.map((e) => e.event);
    for (let i = 0; i < 600 && !seen().includes("recording-audio-ready"); i++) await new Promise((r) => setTimeout(r, 100));
    assert.ok(seen().includes("recording-audio-ready"), `events seen: ${seen().join(", ")}`);
    await w.page.screenshot({ path: path.join(SHOTS, "floating-bar-stopped.png") });
    assert.deepEqual(w.errors, []);
    assert.deepEqual(w.violations, []);
    await w.close();
  });

  // The road of one recording started from the bar: the core reports it,
  // the dashboard opens on its page, and the stop ends in "session-stopped"
  // for that recording, after which the dashboard shows the library.
  it("a start from the bar opens the dashboard on the new recording, and its stop ends in \"session-stopped\"", async () => {
    await mkdir(SHOTS, { recursive: true });
    // One context: the windows share local storage, as the web view's one origin does.
    const context = await newContext(live.browser);
    // The dashboard is open beside the bar, as after a first start.
    const dashboard = await openWindow(live.browser, live.core, "dashboard", { context });
    await dashboard.page.locator('[data-view="Dashboard"]').waitFor();
    const w = await openWindow(live.browser, live.core, "main", { context });
    const bar = w.page.getByTestId("floating-bar");
    await bar.waitFor();

    await w.page.getByRole("button", { name: "Start Recording" }).click();
    await w.page.getByTestId("bar-elapsed").waitFor();
    const status = await invokeFromPage(w, live.core, "get_recording_status", {}, "main");
    assert.equal(status.value.is_recording, true, JSON.stringify(status));
    const current = await invokeFromPage(w, live.core, "get_current_recording_id", {}, "main");
    const id = current.value;
    assert.ok(typeof id === "string" && id.length > 0, JSON.stringify(current));
    // The start event named the same recording.
    const seen = (name) => w.events.filter((e) => e.event === name);
    await waitUntil(() => seen("recording-started").some((e) => e.payload === id), () => `events seen: ${w.events.map((e) => e.event)}`);

    // The dashboard opens on the new recording's page, live.
    const recordingPage = dashboard.page.locator(`[data-testid="recording-page"][data-recording-id="${id}"]`);
    await recordingPage.waitFor();
    await dashboard.page.waitForFunction(() => document.querySelector('[data-testid="recording-page"]')?.getAttribute("data-live") === "true");
    await dashboard.page.screenshot({ path: path.join(SHOTS, "floating-bar-dashboard-live.png") });

    await bar.hover();
    await w.page.getByRole("button", { name: "Stop recording" }).click();
    await waitUntil(() => seen("session-stopped").some((e) => e.payload === id), () => `events seen: ${w.events.map((e) => e.event)}`);
    await w.page.getByRole("button", { name: "Start Recording" }).waitFor();
    const after = await invokeFromPage(w, live.core, "get_recording_status", {}, "main");
    assert.equal(after.value.is_recording, false);
    // The main window brings the dashboard forward on its library, where
    // the stopped recording is listed.
    await dashboard.page.locator(`[data-testid="recording-row"][data-recording-id="${id}"]`).waitFor();
    assert.deepEqual(w.errors, []);
    assert.deepEqual(dashboard.errors, []);
    await context.close();
  });
});

/** Waits (with the harness's bound) until `check` holds; fails with `describe()`. */
async function waitUntil(check, describe) {
  const give_up = Date.now() + PAGE_TIMEOUT_MS;
  while (!(await check())) {
    if (Date.now() > give_up) assert.fail(`gave up waiting: ${await describe()}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}
