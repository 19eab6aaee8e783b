// The dictation window against the real core: it comes up as the resting
// microphone pill named after the core's hot-key setting, the commands it
// sends while resting are the core's own, answered without error, and with a
// private sound server its pill records a snippet that its Stop ends. A
// hot-key held on the core's simulated keyboard hook records a snippet in the
// main window's tracker that the core transcribes with a local Whisper model,
// and the bar pastes the text into the simulated editor in front, saves it
// and announces it.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { PROGRAM, invokeFromPage, openWindow, useCoreAndBrowser, useCoreWithPulse } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const SHOTS = process.env.QL_SCREENSHOT_DIR ?? path.resolve(here, "..", "..", "build", "debug", "screenshots");
// Built beside the program: writes a Whisper model whose decoder says the given words.
const MODEL_GEN = process.env.QL_WHISPER_MODEL_GEN ?? path.join(path.dirname(PROGRAM), "tools", "whisper_model_gen", "whisper-model-gen");
const SPOKEN = "send the draft today";

/** Polls `probe` until it returns something truthy; fails after `ms`. */
async function until(page, probe, what, ms = 120_000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await page.waitForTimeout(100);
  }
}

describe("dictation window against the real core", () => {
  const live = useCoreAndBrowser();

  it("rests as the microphone pill and reports its click area to the core", async () => {
    const w = await openWindow(live.browser, live.core, "dictation");
    const answers = [];
    w.page.on("response", async (response) => {
      if (!response.url().endsWith("/invoke")) return;
      try {
        const cmd = JSON.parse(response.request().postData() ?? "{}").cmd;
        answers.push({ cmd, body: await response.json() });
      } catch {
        // a page closing mid-answer
      }
    });
    const pill = w.page.getByRole("button", { name: /^Hold (.+ to talk · Double-tap to lock|your hotkey to talk)$/ });
    await pill.waitFor();
    await w.page.waitForFunction(() => document.querySelector('[data-view="Dictation"]')?.getAttribute("data-mode") === "idle");
    // The click area is sent every 250 ms.
    const deadline = Date.now() + 20_000;
    while (!answers.some((a) => a.cmd === "set_dictation_paint") && Date.now() < deadline) await w.page.waitForTimeout(100);
    const paint = answers.find((a) => a.cmd === "set_dictation_paint");
    assert.ok(paint, `set_dictation_paint sent: ${answers.map((a) => a.cmd)}`);
    assert.equal(paint.body.ok, true, JSON.stringify(paint.body));
    assert.deepEqual(w.errors, []);
    assert.deepEqual(w.violations, []);
    if (process.env.QL_SHOT_DIR) await w.page.screenshot({ path: `${process.env.QL_SHOT_DIR}/dictation-idle.png` });
    await w.close();
  });
});

describe("dictation window recording a snippet", () => {
  const live = useCoreWithPulse();

  it("the pill starts a snippet recording in the library and Stop ends it", async () => {
    const w = await openWindow(live.browser, live.core, "dictation");
    // The pointer's arrival puts the Hide button beside the microphone in
    // the same capsule: a click that lands while that layout is still being
    // drawn can hit Hide instead. Hover first and click once it is drawn.
    const mic = w.page.getByRole("button", { name: /to talk/ });
    await mic.hover();
    await w.page.getByText(/^Dictate/).waitFor();
    await mic.click();
    const stop = w.page.getByRole("button", { name: "Stop (paste)" });
    await stop.waitFor();
    // The bar announces its state to every window, itself included.
    const announced = () => w.events.find((e) => e.event === "dictation-bar-state" && e.payload?.mode === "listening");
    const seenBy = Date.now() + 20_000;
    while (!announced() && Date.now() < seenBy) await w.page.waitForTimeout(50);
    const id = announced()?.payload?.snippetId;
    assert.match(String(id), /^snippet_/);
    if (process.env.QL_SHOT_DIR) await w.page.screenshot({ path: `${process.env.QL_SHOT_DIR}/dictation-listening.png` });
    await w.page.waitForTimeout(800);
    await stop.click();
    await w.page.waitForFunction(() => document.querySelector('[data-view="Dictation"]')?.getAttribute("data-stopping") === "true");
    // While the stop holds the recording state, the core answers "busy: …"
    // rather than wait: that is still the stop under way.
    let current = { ok: true, value: id };
    const stillStopping = () => (current.ok ? current.value === id : String(current.error).startsWith("busy:"));
    const deadline = Date.now() + 30_000;
    while (stillStopping() && Date.now() < deadline) {
      await w.page.waitForTimeout(100);
      current = await invokeFromPage(w, live.core, "get_current_recording_id", {}, "dictation");
    }
    assert.equal(current.ok, true, JSON.stringify(current));
    assert.notEqual(current.value, id);
    const row = await invokeFromPage(w, live.core, "get_recording", { id }, "dictation");
    assert.equal(row.ok, true, JSON.stringify(row));
    assert.equal(row.value.kind, "snippet");
    assert.equal(row.value.recording_origin, "dictation-bar");
    assert.deepEqual(w.errors, []);
    await w.close();
  });
});

describe("hot-key dictation against the real core", () => {
  const live = useCoreWithPulse({
    // A local Whisper model in the models folder: the snippet's clip is
    // transcribed on this machine, with no network.
    prepare: async (dataFolder) => {
      const models = path.join(dataFolder, "models");
      await mkdir(models, { recursive: true });
      const made = spawnSync(MODEL_GEN, [path.join(models, "ggml-tiny.en.bin"), "--english-only", "--words", SPOKEN], { encoding: "utf8" });
      if (made.status !== 0) throw new Error(`whisper-model-gen failed (${made.status}): ${made.stderr}`);
    },
  });

  it("a held hot-key records a snippet; the release finalizes it, the raw text is pasted and saved and the list reloads", async () => {
    await mkdir(SHOTS, { recursive: true });
    const main = await openWindow(live.browser, live.core, "main");
    const dashboard = await openWindow(live.browser, live.core, "dashboard");
    const bar = await openWindow(live.browser, live.core, "dictation");
    const calls = [];
    bar.page.on("response", async (response) => {
      if (!response.url().endsWith("/invoke")) return;
      try {
        const request = JSON.parse(response.request().postData() ?? "{}");
        calls.push({ cmd: request.cmd, args: request.args, body: await response.json() });
      } catch {
        // a page closing mid-answer
      }
    });
    // Loads of the dashboard's list made once "snippets-updated" had reached it.
    let loadsAfterUpdate = 0;
    dashboard.page.on("request", (request) => {
      if (!request.url().endsWith("/invoke") || !/"cmd":"list_snippets_by_date_range"/.test(request.postData() ?? "")) return;
      if (dashboard.events.some((e) => e.event === "snippets-updated")) loadsAfterUpdate += 1;
    });
    await dashboard.page.locator('[data-view="Dashboard"]').waitFor();
    // The Dictations list, loaded before the snippet exists.
    await dashboard.page.getByRole("button", { name: "Dictations", exact: true }).click();
    await bar.page.getByRole("button", { name: /to talk/ }).waitFor();
    // The tracker in the main window is registered once its root is drawn.
    await main.page.waitForLoadState("networkidle");

    const mode = () => bar.page.evaluate(() => document.querySelector('[data-view="Dictation"]')?.getAttribute("data-mode"));
    // The key goes down and up on the core's simulated keyboard hook; its
    // hot-key listener reports it to the pages.
    const key = async (down) => assert.deepEqual(await live.core.control({ action: "hotkey", down }), { ok: true, value: null });

    await key(true);
    await until(bar.page, () => bar.events.find((e) => e.event === "dictation-bar-state" && e.payload?.mode === "listening"), "the bar to listen");
    // The press armed the instant microphone, which the bar shows.
    await bar.page.getByText("Instant", { exact: true }).waitFor();
    // Held well past the hold threshold, with the tone playing into the microphone.
    await bar.page.waitForTimeout(1500);
    await key(false);
    // The release ends the capture, which names the snippet it makes.
    const disarmed = await until(bar.page, () => bar.events.find((e) => e.event === "dictation-warm-state" && e.payload?.armed === false), "the capture to end");
    const id = disarmed.payload.snippetId;
    assert.match(String(id), /^snippet_/);

    const finalized = await until(bar.page, () => bar.events.find((e) => e.event === "dictation-session-finalized" && e.payload?.id === id), "dictation-session-finalized");
    assert.equal(finalized.payload.hadSpeech, true, JSON.stringify(finalized.payload));
    assert.equal(finalized.payload.transcript, SPOKEN, JSON.stringify(finalized.payload));
    await until(bar.page, async () => (await mode()) === "done", "the bar's result");
    const feedback = await bar.page.getByTestId("dictation-feedback").textContent();

    // No local language model is installed, so the cleaner answers with the
    // transcript repaired locally (here the raw text itself), which goes to
    // the paste and into the snippet's notes.
    const cleanup = calls.find((c) => c.cmd === "cleanup_dictation_text");
    assert.ok(cleanup, `cleanup asked: ${calls.map((c) => c.cmd)}`);
    assert.equal(cleanup.args.text, SPOKEN);
    assert.deepEqual(cleanup.body, { ok: true, value: SPOKEN }, JSON.stringify(cleanup));
    const paste = calls.find((c) => c.cmd === "paste_text_to_frontmost_app");
    assert.deepEqual(paste?.body, { ok: true, value: null }, JSON.stringify(paste));
    assert.deepEqual(paste.args, { text: SPOKEN, appName: "texteditor" });
    assert.equal(feedback, "Pasted");
    // The text reached the editor in front: on the clipboard, and one Ctrl+V sent to its window.
    assert.deepEqual(await live.core.control({ action: "desktop" }), { ok: true, value: { clipboard: SPOKEN, pastes: 1 } });
    const saved = calls.find((c) => c.cmd === "save_dictation_snippet_result");
    assert.deepEqual(saved?.body, { ok: true, value: null }, JSON.stringify(saved));
    assert.deepEqual(saved.args, { recordingId: id, notes: SPOKEN, sourceApp: "texteditor", dictationTone: "default" });

    // The snippet the hot-key's dictation made, with the tracker's arguments.
    const stopped = await invokeFromPage(bar, live.core, "get_recording", { id }, "dictation");
    assert.equal(stopped.ok, true, JSON.stringify(stopped));
    assert.equal(stopped.value.kind, "snippet");
    // Dictated on the instant microphone.
    assert.equal(stopped.value.recording_origin, "notchbar-warm");
    assert.equal(stopped.value.source_app, "texteditor");
    assert.equal(stopped.value.notes, SPOKEN);
    assert.equal(stopped.value.transcript, SPOKEN);

    // "snippets-updated" reloads the dashboard's list, which now shows the snippet.
    await until(dashboard.page, () => loadsAfterUpdate > 0, "the list to reload on snippets-updated");
    await dashboard.page.locator(`[data-testid="recording-row"][data-recording-id="${id}"]`).waitFor();

    // The bar at its real size, in its result state.
    const size = await live.core.control({ action: "window_size", label: "dictation" });
    if (size.ok && size.value) await bar.page.setViewportSize(size.value);
    await bar.page.screenshot({ path: path.join(SHOTS, "dictation-hotkey-done.png"), omitBackground: true });

    for (const w of [main, dashboard, bar]) assert.deepEqual(w.errors, []);
    await Promise.all([main, dashboard, bar].map((w) => w.close()));
  });
});
