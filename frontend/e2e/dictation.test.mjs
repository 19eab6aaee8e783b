// The dictation window against the real core: it comes up as the resting
// microphone pill named after the core's hot-key setting, the commands it
// sends while resting are the core's own, answered without error, and with a
// private sound server its pill records a snippet that its Stop ends.

import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { invokeFromPage, openWindow, useCoreAndBrowser, useCoreWithPulse } from "./harness.mjs";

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
    await w.page.getByRole("button", { name: /to talk/ }).click();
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
