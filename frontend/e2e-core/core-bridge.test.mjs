// The built front end in Chromium against the REAL core, through the
// program's loopback test bridge: the program is started with its test flag
// in a private home, and prints the bridge's address and per-run token.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { chromium } from "playwright-core";
import { WebSocket } from "ws";

const PROGRAM = process.env.QL_PROGRAM;
const CHROMIUM = process.env.QL_CHROMIUM ?? "/usr/bin/chromium";

if (!PROGRAM || !existsSync(PROGRAM)) {
  throw new Error(`The program to test is not built (QL_PROGRAM=${PROGRAM ?? "unset"}): build quillory-recorder first`);
}
if (!existsSync(CHROMIUM)) {
  throw new Error(`Chromium is not installed at ${CHROMIUM}: run scripts/setup.sh`);
}

/** Starts the program with the bridge; resolves once it is ready. */
async function startCore() {
  const home = await mkdtemp(path.join(os.tmpdir(), "ql-bridge-"));
  const env = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_STATE_HOME: path.join(home, "state"),
    XDG_RUNTIME_DIR: path.join(home, "run"),
    ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? "detect_leaks=0",
  };
  await mkdir(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  const child = spawn(PROGRAM, ["--test-bridge"], { env, stdio: ["pipe", "pipe", "pipe"] });
  let output = "";
  let errors = "";
  child.stderr.on("data", (d) => (errors += d));
  const ready = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the program did not get ready:\n${output}\n${errors}`)), 60_000);
    let bridge = null;
    child.stdout.on("data", (d) => {
      output += d;
      const b = /\[bridge\] (http:\/\/127\.0\.0\.1:\d+) token ([0-9a-f]{32})/.exec(output);
      const h = /\[host\] ready: data in (.+)\n/.exec(output);
      if (b) bridge = { origin: b[1], token: b[2] };
      if (bridge && h) {
        clearTimeout(timer);
        resolve({ ...bridge, dataDir: h[1] });
      }
    });
    child.on("exit", (code) => reject(new Error(`the program ended (${code}) before it was ready:\n${output}\n${errors}`)));
  });
  const control = async (message) => {
    const response = await fetch(`${ready.origin}/control`, {
      method: "POST",
      headers: { "content-type": "application/json", "x-ql-token": ready.token },
      body: JSON.stringify(message),
    });
    return response.json();
  };
  return {
    ...ready,
    home,
    control,
    pageUrl: (label, token = ready.token) =>
      `${ready.origin}/index.html?label=${encodeURIComponent(label)}&token=${encodeURIComponent(token)}`,
    stop: async () => {
      const ended = new Promise((resolve) => child.once("exit", resolve));
      child.stdin.end("quit\n");
      const timer = setTimeout(() => child.kill("SIGKILL"), 10_000);
      await ended;
      clearTimeout(timer);
      await rm(home, { recursive: true, force: true });
    },
  };
}

let browser;
let core;

before(async () => {
  core = await startCore();
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
});

after(async () => {
  await browser?.close();
  await core?.stop();
});

async function openPage(label, token) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  const response = await page.goto(core.pageUrl(label, token));
  return { context, page, response, errors };
}

describe("front end against the real core", () => {
  it("a page invokes get_startup_mode and the real core answers normal", async () => {
    const w = await openPage("dashboard");
    await w.page.locator('[data-view="Dashboard"]').waitFor();
    const answer = await w.page.evaluate(async (token) => {
      const response = await fetch("/invoke", {
        method: "POST",
        headers: { "content-type": "application/json", "x-ql-token": token },
        body: JSON.stringify({ cmd: "get_startup_mode", args: {}, label: "dashboard" }),
      });
      return response.json();
    }, core.token);
    assert.deepEqual(answer, { ok: true, value: { mode: "normal" } });
    await w.context.close();
  });

  it("a wrong token and a foreign Origin are refused, for pages, commands and events", async () => {
    const w = await openPage("dashboard", "0".repeat(32));
    assert.equal(w.response.status(), 401);
    await w.context.close();
    const invoke = (headers) =>
      fetch(`${core.origin}/invoke`, {
        method: "POST",
        headers: { "content-type": "application/json", ...headers },
        body: JSON.stringify({ cmd: "get_startup_mode", args: {} }),
      });
    assert.equal((await invoke({ "x-ql-token": "wrong" })).status, 401);
    assert.equal((await invoke({})).status, 401);
    assert.equal((await invoke({ "x-ql-token": core.token, origin: "http://evil.test" })).status, 403);
    assert.equal((await invoke({ "x-ql-token": core.token, origin: core.origin })).status, 200);
    const wsStatus = (url, origin) =>
      new Promise((resolve) => {
        const ws = new WebSocket(url, origin ? { origin } : {});
        ws.on("open", () => {
          ws.close();
          resolve("open");
        });
        ws.on("error", () => resolve("refused"));
      });
    const events = `${core.origin.replace("http", "ws")}/events`;
    assert.equal(await wsStatus(`${events}?token=wrong&label=x`), "refused");
    assert.equal(await wsStatus(`${events}?token=${core.token}&label=x`, "http://evil.test"), "refused");
    assert.equal(await wsStatus(`${events}?token=${core.token}&label=x`, core.origin), "open");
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
      }, core.token);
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
    const sent = await core.control({ action: "emit", event: "theme-changed", payload: { theme: "light" } });
    assert.deepEqual(sent, { ok: true, value: null });
    for (const w of [a, b]) {
      await w.page.waitForFunction(() => document.documentElement.classList.contains("light"));
    }
    await a.context.close();
    await b.context.close();
  });

  it("media inside the recordings storage streams with Range; anything else is 403", async () => {
    const recordings = path.join(core.dataDir, "recordings", "recording_1");
    await mkdir(recordings, { recursive: true });
    const audio = path.join(recordings, "mixed_audio.m4a");
    await writeFile(audio, Buffer.from(Array.from({ length: 4096 }, (_, i) => i % 251)));
    await writeFile(path.join(recordings, "notes.db"), "secret");
    const get = (file, headers = {}) =>
      fetch(`${core.origin}/asset${file.split("/").map(encodeURIComponent).join("/")}`, {
        headers: { "x-ql-token": core.token, ...headers },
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
      path.join(core.home, "config", "settings.json"),
      "/etc/passwd",
      path.join(recordings, "..", "..", "..", "elsewhere.m4a"),
    ]) {
      assert.equal((await get(refused)).status, 403, refused);
    }
    const noToken = await fetch(`${core.origin}/asset${audio}`);
    assert.equal(noToken.status, 401);
  });
});
