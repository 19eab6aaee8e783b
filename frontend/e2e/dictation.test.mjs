// The dictation window against the real core: it comes up as the resting
// microphone pill named after the core's hot-key setting, and the commands it
// sends while resting are the core's own, answered without error.

import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { openWindow, useCoreAndBrowser } from "./harness.mjs";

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
