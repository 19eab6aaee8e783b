// The loopback test bridge of the real program, as a page meets it: the
// core answers commands, refuses a wrong token and a foreign Origin, carries
// events between pages and the core, and streams recording media.

import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { describe, it } from "node:test";
import { WebSocket } from "ws";
import { invokeFromPage, openWindow, useCoreAndBrowser } from "./harness.mjs";

describe("front end against the real core", () => {
  const live = useCoreAndBrowser();
  const openPage = (label, token) => openWindow(live.browser, live.core, label, { token });

  it("a page invokes get_startup_mode and the real core answers normal", async () => {
    const w = await openPage("dashboard");
    await w.page.locator('[data-view="Dashboard"]').waitFor();
    const answer = await invokeFromPage(w, live.core, "get_startup_mode");
    assert.deepEqual(answer, { ok: true, value: { mode: "normal" } });
    await w.close();
  });

  it("a wrong token and a foreign Origin are refused, for pages, commands and events", async () => {
    const w = await openPage("dashboard", "0".repeat(32));
    assert.equal(w.response.status(), 401);
    await w.close();
    const invoke = (headers) =>
      fetch(`${live.core.origin}/invoke`, {
        method: "POST",
        headers: { "content-type": "application/json", ...headers },
        body: JSON.stringify({ cmd: "get_startup_mode", args: {} }),
      });
    assert.equal((await invoke({ "x-ql-token": "wrong" })).status, 401);
    assert.equal((await invoke({})).status, 401);
    assert.equal((await invoke({ "x-ql-token": live.core.token, origin: "http://evil.test" })).status, 403);
    assert.equal((await invoke({ "x-ql-token": live.core.token, origin: live.core.origin })).status, 200);
    const wsStatus = (url, origin) =>
      new Promise((resolve) => {
        const ws = new WebSocket(url, origin ? { origin } : {});
        ws.on("open", () => {
          ws.close();
          resolve("open");
        });
        ws.on("error", () => resolve("refused"));
      });
    const events = `${live.core.origin.replace("http", "ws")}/events`;
    assert.equal(await wsStatus(`${events}?token=wrong&label=x`), "refused");
    assert.equal(await wsStatus(`${events}?token=${live.core.token}&label=x`, "http://evil.test"), "refused");
    assert.equal(await wsStatus(`${events}?token=${live.core.token}&label=x`, live.core.origin), "open");
  });

  it("an event a page emits reaches both pages; a core event reaches every page", async () => {
    const a = await openPage("dashboard");
    const b = await openPage("transcript");
    for (const w of [a, b]) {
      await w.page.locator('[data-view="Dashboard"]').waitFor();
      await w.page.evaluate((token) => {
        window.__seen = [];
        const ws = new WebSocket(`ws://${location.host}/events?token=${token}&label=probe`);
        window.__probe = new Promise((resolve) => (ws.onopen = () => resolve(ws)));
        ws.onmessage = (m) => window.__seen.push(JSON.parse(m.data));
      }, live.core.token);
      await w.page.evaluate(() => window.__probe.then(() => true));
    }
    await a.page.evaluate(async () => {
      const ws = await window.__probe;
      ws.send(JSON.stringify({ emit: "page-ping", payload: { from: "a" } }));
    });
    for (const w of [a, b]) {
      await w.page.waitForFunction(() => window.__seen.some((e) => e.event === "page-ping" && e.payload.from === "a"));
    }
    // A core event: the front end's own listener adopts the light theme.
    const sent = await live.core.control({ action: "emit", event: "theme-changed", payload: { theme: "light" } });
    assert.deepEqual(sent, { ok: true, value: null });
    for (const w of [a, b]) {
      await w.page.waitForFunction(() => document.documentElement.classList.contains("light"));
    }
    await a.close();
    await b.close();
  });

  it("media inside the recordings storage streams with Range; anything else is 403", async () => {
    const recordings = path.join(live.core.dataDir, "recordings", "recording_1");
    await mkdir(recordings, { recursive: true });
    const audio = path.join(recordings, "mixed_audio.m4a");
    await writeFile(audio, Buffer.from(Array.from({ length: 4096 }, (_, i) => i % 251)));
    await writeFile(path.join(recordings, "notes.db"), "secret");
    const get = (file, headers = {}) =>
      fetch(`${live.core.origin}/asset${file.split("/").map(encodeURIComponent).join("/")}`, {
        headers: { "x-ql-token": live.core.token, ...headers },
      });
    const ranged = await get(audio, { range: "bytes=100-199" });
    assert.equal(ranged.status, 206);
    assert.equal(ranged.headers.get("content-range"), "bytes 100-199/4096");
    const bytes = new Uint8Array(await ranged.arrayBuffer());
    assert.equal(bytes.length, 100);
    assert.equal(bytes[0], 100 % 251);
    const whole = await get(audio);
    assert.equal(whole.status, 200);
    assert.equal((await whole.arrayBuffer()).byteLength, 4096);
    for (const refused of [
      path.join(recordings, "notes.db"),
      path.join(live.core.home, "config", "settings.json"),
      "/etc/passwd",
      path.join(recordings, "..", "..", "..", "elsewhere.m4a"),
    ]) {
      assert.equal((await get(refused)).status, 403, refused);
    }
    const noToken = await fetch(`${live.core.origin}/asset${audio}`);
    assert.equal(noToken.status, 401);
  });
});
