// What the browser tests share: the real program started with its loopback
// test bridge in a private home, Debian's Chromium, and a window page that
// records every request it makes and every content-security-policy
// violation it reports.
//
// Time-outs are generous on purpose: the program is a sanitizer build and
// the machine may be busy; a test waits for what it expects to see, never
// for a fixed time.

import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));

export const PROGRAM = process.env.QL_PROGRAM ?? path.resolve(here, "..", "..", "build", "debug", "quillory-recorder");
export const CHROMIUM = process.env.QL_CHROMIUM ?? "/usr/bin/chromium";

// One bound for everything a page is waited for.
export const PAGE_TIMEOUT_MS = 120_000;
const CORE_READY_TIMEOUT_MS = 180_000;
const CORE_EXIT_TIMEOUT_MS = 30_000;

if (!existsSync(PROGRAM)) {
  throw new Error(`The program to test is not built (QL_PROGRAM=${PROGRAM}): build quillory-recorder first`);
}
if (!existsSync(CHROMIUM)) {
  throw new Error(`Chromium is not installed at ${CHROMIUM}: run scripts/setup.sh`);
}

// The application's folder under the data home, as the core names it.
const APP_IDENTIFIER = "com.quillory.recorder";

/**
 * Starts the program with the bridge in a fresh home; resolves once it is
 * ready. `dataFiles` (file name to JSON value) are written into the
 * application's data folder before the start, e.g. a start-up health record;
 * `prepare(dataFolder)`, when given, runs after them.
 */
export async function startCore({ dataFiles = {}, pulse = null, prepare = null } = {}) {
  const home = await mkdtemp(path.join(os.tmpdir(), "ql-bridge-"));
  const env = {
    ...(pulse ? { PULSE_SERVER: pulse.address } : {}),
    PATH: process.env.PATH,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_STATE_HOME: path.join(home, "state"),
    XDG_RUNTIME_DIR: path.join(home, "run"),
    // Nothing the program does in a test leaves the machine.
    QL_REFUSE_OUTSIDE_HOSTS: "1",
    // The leak check at exit belongs to the unit tests; here it would only
    // change the exit code of a program the harness ends.
    // After the test preset's own options (the symbolizer's path among them).
    ASAN_OPTIONS: [process.env.ASAN_OPTIONS, "detect_leaks=0"].filter(Boolean).join(":"),
  };
  await mkdir(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  const appData = path.join(env.XDG_DATA_HOME, APP_IDENTIFIER);
  await mkdir(appData, { recursive: true });
  for (const [name, value] of Object.entries(dataFiles)) {
    await writeFile(path.join(appData, name), JSON.stringify(value));
  }
  // Anything else the test puts into the data folder (a model file, ...).
  if (prepare) await prepare(appData);

  const child = spawn(PROGRAM, ["--test-bridge"], { env, stdio: ["pipe", "pipe", "pipe"] });
  let output = "";
  let errors = "";
  child.stderr.on("data", (d) => (errors += d));
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  // The program outlives a closed input (its terminal tray just goes
  // quiet), so a harness that ends early takes it down itself.
  const killOnExit = () => child.kill("SIGKILL");
  process.once("exit", killOnExit);
  exited.then(() => process.off("exit", killOnExit));

  // Every start of the program (a restart replaces the process image and
  // starts again) prints its bridge's address and token, then "ready".
  const starts = [];
  let bridge = null;
  let pending = "";
  const startWaiters = [];
  child.stdout.on("data", (d) => {
    output += d;
    pending += d;
    let newline;
    while ((newline = pending.indexOf("\n")) >= 0) {
      const line = pending.slice(0, newline);
      pending = pending.slice(newline + 1);
      const b = /^\[bridge\] (http:\/\/127\.0\.0\.1:\d+) token ([0-9a-f]{32})$/.exec(line);
      const h = /^\[host\] ready: data in (.+)$/.exec(line);
      if (b) bridge = { origin: b[1], token: b[2] };
      if (h && bridge) {
        starts.push({ ...bridge, dataDir: h[1] });
        bridge = null;
        for (const wake of startWaiters.splice(0)) wake();
      }
    }
  });
  /** Resolves with the `n`th start (0 is the first). */
  const start = (n) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`the program did not get ready:\n${output}\n${errors}`)), CORE_READY_TIMEOUT_MS);
      const check = () => {
        if (starts.length > n) {
          clearTimeout(timer);
          resolve(starts[n]);
        } else {
          startWaiters.push(check);
        }
      };
      exited.then(({ code, signal }) => {
        clearTimeout(timer);
        reject(new Error(`the program ended (${code ?? signal}) before it was ready:\n${output}\n${errors}`));
      });
      check();
    });

  // The current start's address and token; a restart moves them.
  let current = 0;
  let first;
  try {
    first = await start(0);
  } catch (error) {
    child.kill("SIGKILL");
    await exited;
    await rm(home, { recursive: true, force: true });
    throw error;
  }
  const core = {
    ...first,
    home,
    /** Everything the program printed so far. */
    output: () => output,
    /** Waits for the program to restart, then points this handle at it. */
    restarted: async () => {
      current += 1;
      Object.assign(core, await start(current));
      return core;
    },
    control: async (message) => {
      const response = await fetch(`${core.origin}/control`, {
        method: "POST",
        headers: { "content-type": "application/json", "x-ql-token": core.token },
        body: JSON.stringify(message),
      });
      return response.json();
    },
    pageUrl: (label, token = core.token) =>
      `${core.origin}/index.html?label=${encodeURIComponent(label)}&token=${encodeURIComponent(token)}`,
    stop: async () => {
      child.stdin.end("quit\n");
      const timer = setTimeout(() => child.kill("SIGKILL"), CORE_EXIT_TIMEOUT_MS);
      const ended = await exited;
      clearTimeout(timer);
      await rm(home, { recursive: true, force: true });
      return ended;
    },
  };
  return core;
}

/**
 * A private PulseAudio server in its own folder: a null sink as the output,
 * and a second null sink whose monitor, remapped, is the only microphone.
 * `feed()` plays a tone into that microphone until `stop()`.
 */
export async function startPulse() {
  const dir = await mkdtemp(path.join(os.tmpdir(), "ql-pulse-"));
  await mkdir(path.join(dir, "run"), { recursive: true, mode: 0o700 });
  await mkdir(path.join(dir, "home"), { recursive: true });
  const socket = path.join(dir, "run", "native");
  const address = `unix:${socket}`;
  const env = { PATH: process.env.PATH, HOME: path.join(dir, "home"), XDG_RUNTIME_DIR: path.join(dir, "run"), PULSE_SERVER: address };
  const daemon = spawn(
    "pulseaudio",
    [
      "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "--use-pid-file=no", "--realtime=no",
      "--high-priority=no", "--disable-shm=yes", "--log-target=stderr",
      `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`,
      "--load=module-null-sink sink_name=ql_out sink_properties=device.description=QlOut rate=48000",
      "--load=module-null-sink sink_name=ql_mic_feed sink_properties=device.description=QlMicFeed rate=48000",
      "--load=module-remap-source master=ql_mic_feed.monitor source_name=ql_mic source_properties=device.description=QlMic",
      "--load=module-always-sink",
    ],
    { env, stdio: ["ignore", "ignore", "pipe"] },
  );
  let log = "";
  daemon.stderr.on("data", (d) => (log += d));
  const exited = new Promise((resolve) => daemon.once("exit", resolve));
  const run = (tool, args) =>
    new Promise((resolve) => {
      const child = spawn(tool, [`--server=${address}`, ...args], { env, stdio: "ignore" });
      child.once("exit", (code) => resolve(code));
      child.once("error", () => resolve(-1));
    });
  const deadline = Date.now() + 20_000;
  for (;;) {
    if ((await run("pactl", ["info"])) === 0) break;
    if (daemon.exitCode !== null || Date.now() > deadline) {
      daemon.kill("SIGKILL");
      throw new Error(`the private PulseAudio server did not start:\n${log}`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  await run("pactl", ["set-default-source", "ql_mic"]);
  await run("pactl", ["set-default-sink", "ql_out"]);
  const feeders = [];
  return {
    address,
    /**
     * Plays a 440 Hz tone into the microphone until stopped. The player asks
     * for 20 ms of latency, as a sound card's period: at pacat's default of
     * two seconds the null sink renders in blocks that long, and a capture
     * stream that connects waits up to a block for its first sound, which a
     * short dictation then lacks.
     */
    feed() {
      const sox = spawn("sh", ["-c", `while :; do sox -n -r 48000 -c 1 -b 16 -t raw - synth 5 sine 440 vol 0.5 2>/dev/null; done | pacat --server=${address} --device=ql_mic_feed --raw --rate=48000 --channels=1 --format=s16le --latency-msec=20`], { env, stdio: "ignore", detached: true });
      feeders.push(sox);
    },
    stop: async () => {
      for (const f of feeders) {
        try {
          process.kill(-f.pid, "SIGKILL");
        } catch {
          // already gone
        }
      }
      daemon.kill("SIGTERM");
      const timer = setTimeout(() => daemon.kill("SIGKILL"), 5_000);
      await exited;
      clearTimeout(timer);
      await rm(dir, { recursive: true, force: true });
    },
  };
}

/**
 * Debian's Chromium, headless. Anything not addressed to loopback goes to a
 * proxy that does not exist and no name resolves, so even a faulty page
 * cannot reach another host; the request log still shows the attempt.
 *
 * The omnibox popup is browser chrome drawn by a page of its own; a headless
 * browser never shows it, yet it re-renders for every tab opened, which cost
 * more than the pages under test. It is switched off.
 */
export function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    timeout: PAGE_TIMEOUT_MS,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-features=OptimizationHints,MediaRouter,Translate,WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIOmniboxFullPopup",
      "--proxy-server=http://127.0.0.1:9",
      "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
    ],
  });
}

// One browser serves every test file run in this process (e2e/run.mjs runs
// them all in one): each file gets a program of its own, and every page a
// browser context of its own, so the files share no cookies, storage or
// cache. It is started on first use and closed once the last test is done.
let processBrowser = null;
after(async () => {
  const browser = await processBrowser?.catch(() => null);
  processBrowser = null;
  await browser?.close();
});

async function sharedBrowser() {
  const running = await processBrowser?.catch(() => null);
  if (running?.isConnected()) return running;
  // Never started, failed to start, or gone since (a crash): start anew.
  processBrowser = launchBrowser();
  return processBrowser;
}

/** A browser context with the harness's time-outs. */
export async function newContext(browser) {
  const context = await browser.newContext();
  context.setDefaultTimeout(PAGE_TIMEOUT_MS);
  context.setDefaultNavigationTimeout(PAGE_TIMEOUT_MS);
  return context;
}

/**
 * Opens one window's page (in `context`, or a context of its own) and
 * records every request (WebSockets included), every policy violation the
 * page reports, and every uncaught page error. `storage` seeds localStorage.
 * The page gets the window's real size as its viewport, as the core has it
 * (a window the core does not size keeps the browser's default), and the
 * dictation bar's viewport follows the sizes it asks the core for, as its
 * window does.
 */
export async function openWindow(browser, core, label, { storage = {}, token, context } = {}) {
  const ownContext = !context;
  const ctx = context ?? (await newContext(browser));
  const page = await ctx.newPage();
  const size = await core.control({ action: "window_size", label });
  if (size.ok && size.value) await page.setViewportSize(size.value);
  const requested = [];
  const violations = [];
  const errors = [];
  // Every event the core sent the page, {event, payload}, in order.
  const events = [];
  page.on("request", (request) => requested.push(request.url()));
  page.on("response", async (answer) => {
    if (!answer.url().endsWith("/invoke")) return;
    try {
      if (JSON.parse(answer.request().postData() ?? "{}").cmd !== "resize_dictation_window") return;
      const resized = await core.control({ action: "window_size", label });
      if (resized.ok && resized.value) await page.setViewportSize(resized.value);
    } catch {
      // a page closing mid-answer
    }
  });
  page.on("websocket", (ws) => {
    requested.push(ws.url());
    ws.on("framereceived", ({ payload }) => {
      try {
        const record = JSON.parse(String(payload));
        if (typeof record?.event === "string") events.push(record);
      } catch {
        // not an event record
      }
    });
  });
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
  const response = await page.goto(core.pageUrl(label, token));
  return {
    page,
    context: ctx,
    response,
    requested,
    violations,
    errors,
    events,
    close: () => (ownContext ? ctx.close() : page.close()),
  };
}

/** The file names of the script chunks a page requested. */
export function requestedChunks(requested) {
  return requested
    .filter((u) => u.startsWith("http") && new URL(u).pathname.startsWith("/assets/") && u.endsWith(".js"))
    .map((u) => path.basename(new URL(u).pathname));
}

/** The requests of `requested` that are addressed to anything but loopback. */
export function offLoopback(requested) {
  return requested.filter((u) => {
    const url = new URL(u);
    if (url.protocol === "data:" || url.protocol === "blob:") return false;
    return url.hostname !== "127.0.0.1";
  });
}

/**
 * One program for a test file, and the process's browser: called inside the
 * file's `describe`, the program starts before its first test and ends after
 * its last. Any browser context the file left open (a test that failed half
 * way) is closed with it, so the next file starts from a browser with none.
 * Returns live getters, `{ core, browser }`.
 */
export function useCoreAndBrowser(options = {}) {
  const live = { core: null, browser: null };
  before(async () => {
    live.core = await startCore(options);
    live.browser = await sharedBrowser();
  });
  after(async () => {
    try {
      if (live.browser?.isConnected()) await Promise.all(live.browser.contexts().map((context) => context.close()));
    } finally {
      await live.core?.stop();
    }
  });
  return live;
}

/**
 * useCoreAndBrowser with a private PulseAudio server whose microphone plays
 * its tone: the core records from it. The server outlives the core.
 */
export function useCoreWithPulse(coreOptions = {}) {
  let pulse = null;
  const options = { ...coreOptions };
  before(async () => {
    pulse = await startPulse();
    pulse.feed();
    options.pulse = pulse;
  });
  const live = useCoreAndBrowser(options);
  after(async () => {
    await pulse?.stop();
  });
  return live;
}

/**
 * A whole Recording record as the front end sends it to create_recording:
 * an audio recording made at `created_at` with every other field empty,
 * then `fields` over it.
 */
export function recordingRecord(fields) {
  const created = fields.created_at ?? new Date().toISOString();
  return {
    created_at: created,
    visited_at: created,
    title: "",
    kind: "recording",
    duration: null,
    transcript: "",
    audio_path: null,
    capture_mode: "audio",
    storage_dir: null,
    notes: "",
    participants: [],
    tags: [],
    is_favorite: false,
    record_start: null,
    record_end: null,
    event_id: null,
    event_title: null,
    event_start_time: null,
    event_end_time: null,
    event_attendees: null,
    meeting_url: null,
    is_archived: false,
    archived_at: null,
    merged_from_ids: null,
    split_from_id: null,
    ...fields,
  };
}

/** Polls `check` every 100 ms until it gives something truthy, which it returns; fails after `ms`. */
export async function waitUntil(check, what, ms = PAGE_TIMEOUT_MS) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Calls a command from inside a page, as the bridge module would. */
export function invokeFromPage(w, core, cmd, args = {}, label = "dashboard") {
  return w.page.evaluate(
    async ({ token, cmd, args, label }) => {
      const response = await fetch("/invoke", {
        method: "POST",
        headers: { "content-type": "application/json", "x-ql-token": token },
        body: JSON.stringify({ cmd, args, label }),
      });
      return response.json();
    },
    { token: core.token, cmd, args, label },
  );
}

// Text contrast as the page shows it, evaluated in the page (one function,
// as a page's scripts may not compile text): with an element, that
// element's text against its ground; with a number, the visible, enabled
// controls whose text stands on its ground at less than it. The ground is
// the element's own fill over its ancestors', composed down from the first
// opaque one (white when none is, as a browser shows it).
function measureContrast(target) {
  const parse = (text) => {
    let m = /rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)/.exec(text);
    if (m) return { rgb: [Number(m[1]), Number(m[2]), Number(m[3])], alpha: m[4] === undefined ? 1 : Number(m[4]) };
    // What a mixed colour computes to.
    m = /color\(srgb\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)(?:\s*\/\s*([\d.]+))?\)/.exec(text);
    if (m) return { rgb: [Number(m[1]) * 255, Number(m[2]) * 255, Number(m[3]) * 255], alpha: m[4] === undefined ? 1 : Number(m[4]) };
    return null;
  };
  const luminance = ([r, g, b]) => {
    const channel = (v) => {
      const c = v / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const ground = (element) => {
    const layers = [];
    let base = [255, 255, 255];
    for (let node = element; node; node = node.parentElement) {
      const bg = parse(getComputedStyle(node).backgroundColor);
      if (!bg || bg.alpha === 0) continue;
      if (bg.alpha >= 1) {
        base = bg.rgb;
        break;
      }
      layers.push(bg);
    }
    for (const layer of layers.reverse()) base = base.map((v, i) => layer.rgb[i] * layer.alpha + v * (1 - layer.alpha));
    return base;
  };
  const measure = (element) => {
    const text = parse(getComputedStyle(element).color) ?? { rgb: [0, 0, 0], alpha: 1 };
    const under = ground(element);
    const shown = text.rgb.map((v, i) => v * text.alpha + under[i] * (1 - text.alpha));
    const [a, b] = [luminance(shown), luminance(under)].sort((x, y) => y - x);
    return { ratio: (a + 0.05) / (b + 0.05), text: shown.map(Math.round), ground: under.map(Math.round) };
  };
  if (target instanceof Element) return measure(target).ratio;

  const least = target;
  const controls = document.querySelectorAll(
    'button, a[href], [role="button"], [role="tab"], [role="menuitem"], [role="menuitemradio"], [role="menuitemcheckbox"], [role="option"], [role="switch"], input, select, textarea',
  );
  const low = [];
  for (const control of controls) {
    if (control.disabled || control.closest('[aria-disabled="true"], [data-disabled]')) continue;
    const box = control.getBoundingClientRect();
    if (box.width === 0 || box.height === 0 || getComputedStyle(control).visibility === "hidden") continue;
    if (box.bottom < 0 || box.top > innerHeight || box.right < 0 || box.left > innerWidth) continue;
    // The elements that hold the control's words themselves.
    const holders = new Set();
    const walker = document.createTreeWalker(control, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) if (t.textContent.trim()) holders.add(t.parentElement);
    if (control.matches("input, textarea, select") && control.value) holders.add(control);
    for (const holder of holders) {
      // Faded on purpose (a control that is not available now).
      let faded = 1;
      for (let n = holder; n; n = n.parentElement) faded *= Number(getComputedStyle(n).opacity);
      if (faded < 0.99) continue;
      const seen = measure(holder);
      if (seen.ratio < least) low.push({ words: holder.textContent.trim().slice(0, 60), ratio: Number(seen.ratio.toFixed(2)), text: seen.text, ground: seen.ground });
    }
  }
  return low;
}

/**
 * The contrast ratio (WCAG) of an element's text colour against what it
 * stands on: its own fill over its ancestors' (white when none is opaque).
 */
export function contrastAgainstBackground(locator) {
  return locator.evaluate(measureContrast);
}

/**
 * The page's visible, enabled controls (buttons, links, tabs, menu items,
 * switches, fields) whose text stands on its ground at less than `least`:
 * their words, ratio and colours, measured on the element that holds the
 * words.
 */
export function controlsBelowContrast(page, least) {
  return page.evaluate(measureContrast, least);
}
