// The built front end in Chromium, each window as the real core serves it
// through the loopback test bridge: the router's choices, lazy chunks,
// the page policy, appearance rules, toasts from core events, and a run of
// every window that never leaves loopback.

import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { newContext, offLoopback, openWindow, requestedChunks, useCoreAndBrowser } from "./harness.mjs";

// What each window label shows once its view has loaded.
const WINDOWS = [
  ["main", '[data-view="floating-bar"]'],
  ["dashboard", '[data-view="Dashboard"]'],
  ["transcript", '[data-view="Dashboard"]'],
  ["setup", '[data-view="OnboardingFlow"]'],
  ["screen-recording", '[data-view="ScreenRecordingSetupWindow"]'],
  ["dictation", '[data-view="Dictation"]'],
  ["meeting-prompt", '[data-view="Meeting note"]'],
  ["camera-preview", '[data-view="CameraPreviewWindow"]'],
  ["meeting-debug", '[data-view="Meeting debug"]'],
  ["settings", '[data-testid="blank-page"]'],
];

describe("windows against the real core", () => {
  const live = useCoreAndBrowser();

  it("\"settings\" renders the blank page, served with the app scheme's policy and no violation", async () => {
    const w = await openWindow(live.browser, live.core, "settings");
    await w.page.getByTestId("blank-page").waitFor();
    const policy = await live.core.control({ action: "content_security_policy" });
    assert.equal(policy.ok, true, JSON.stringify(policy));
    assert.equal(w.response.headers()["content-security-policy"], policy.value);
    assert.match(policy.value, /script-src 'self'[^;]*;/);
    assert.equal(await w.page.locator("[data-view]").count(), 0);
    assert.deepEqual(w.violations, []);
    assert.deepEqual(w.errors, []);
    await w.close();
  });

  it("\"dictation\" loads its own chunk and never the dashboard's", async () => {
    const w = await openWindow(live.browser, live.core, "dictation");
    await w.page.locator('[data-view="Dictation"]').waitFor({ state: "attached" });
    await w.page.waitForLoadState("networkidle");
    const chunks = requestedChunks(w.requested);
    assert.ok(chunks.some((c) => c.startsWith("dictation-")), `dictation chunk requested: ${chunks}`);
    assert.ok(!chunks.some((c) => c.startsWith("dashboard-")), `dashboard chunk not requested: ${chunks}`);
    assert.deepEqual(w.violations, []);
    await w.close();
  });

  it("under a light appearance \"main\" keeps its dark bar while \"meeting-prompt\" turns white", async () => {
    const storage = { theme: "light" };
    const main = await openWindow(live.browser, live.core, "main", { storage });
    await main.page.locator('[data-view="floating-bar"]').waitFor({ state: "attached" });
    const mainStyle = await main.page.evaluate(() => {
      const root = document.documentElement;
      return {
        dark: root.classList.contains("dark"),
        bar: getComputedStyle(root).getPropertyValue("--floating-bar-bg").trim(),
      };
    });
    assert.deepEqual(mainStyle, { dark: true, bar: "#161616" });

    const prompt = await openWindow(live.browser, live.core, "meeting-prompt", { storage });
    await prompt.page.locator('[data-view="Meeting note"]').waitFor({ state: "attached" });
    const promptStyle = await prompt.page.evaluate(() => {
      const root = document.documentElement;
      return {
        light: root.classList.contains("light"),
        bg: getComputedStyle(root).getPropertyValue("--meeting-prompt-bg").trim(),
        transparent: root.classList.contains("transparent-window"),
      };
    });
    assert.deepEqual(promptStyle, { light: true, bg: "#fff", transparent: true });
    assert.deepEqual([...main.violations, ...prompt.violations], []);
    await main.close();
    await prompt.close();
  });

  it("credits-exhausted events from the core give one toast per service", async () => {
    const w = await openWindow(live.browser, live.core, "dashboard");
    await w.page.locator('[data-view="Dashboard"]').waitFor();
    // Every toast the page ever shows, even one that has timed out since.
    await w.page.evaluate(() => {
      window.__toasts = [];
      new MutationObserver((records) => {
        for (const r of records)
          for (const node of r.addedNodes) {
            if (!(node instanceof Element)) continue;
            for (const t of [node, ...node.querySelectorAll("[data-sonner-toast]")]) {
              if (t.matches("[data-sonner-toast]")) window.__toasts.push(t.querySelector("[data-title]")?.textContent ?? "");
            }
          }
      }).observe(document.body, { childList: true, subtree: true });
    });
    const emit = (service, message) =>
      live.core.control({ action: "emit", event: "ql-credits-exhausted", payload: { service, message } });
    // An event sent before the page's socket is open is not delivered: a
    // warm-up service is sent again until its toast shows (the gate keeps
    // it to one toast).
    for (let tries = 0; !(await w.page.evaluate(() => window.__toasts.includes("Warm-up"))); tries++) {
      assert.ok(tries < 480, "the page never received a core event");
      assert.deepEqual(await emit("warm-up", "Warm-up"), { ok: true, value: null });
      await w.page.waitForTimeout(250);
    }
    for (const [service, message] of [
      ["chat", "Chat credits first"],
      ["chat", "Chat credits again"],
      ["transcription", "Transcription credits"],
      ["summary", "Summary credits"],
    ]) {
      assert.deepEqual(await emit(service, message), { ok: true, value: null });
    }
    // Events reach the page in order, so once the last toast is seen the
    // second "chat" has been handled too.
    await w.page.waitForFunction(() => window.__toasts.includes("Summary credits"));
    assert.deepEqual(await w.page.evaluate(() => window.__toasts), [
      "Warm-up",
      "Chat credits first",
      "Transcription credits",
      "Summary credits",
    ]);
    await w.close();
  });

  it("a run of every window makes no request to any host but loopback", async () => {
    const context = await newContext(live.browser);
    const windows = [];
    for (const [label, view] of WINDOWS) {
      const w = await openWindow(live.browser, live.core, label, { context });
      await w.page.locator(view).first().waitFor({ state: "attached" });
      windows.push(w);
    }
    for (const w of windows) await w.page.waitForLoadState("networkidle");
    const requested = windows.flatMap((w) => w.requested);
    assert.ok(requested.some((u) => u.startsWith("ws://127.0.0.1:")), "the pages hold their event sockets");
    assert.deepEqual(offLoopback(requested), []);
    assert.deepEqual(
      windows.flatMap((w) => w.violations),
      [],
    );
    assert.deepEqual(
      windows.flatMap((w) => w.errors),
      [],
    );
    await context.close();
  });
});
