// The recording detail page in Chromium at the dashboard window's real size,
// against the real program: a stored recording opened from the list with its
// transcript, and, with a private sound server, a recording made now whose
// page is open while it records and stays open while it stops, then plays
// its audio from the core's asset route. Screenshots go to the build folder.

import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { invokeFromPage, openWindow, useCoreAndBrowser, useCoreWithPulse } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const SHOTS = process.env.QL_SCREENSHOT_DIR ?? path.resolve(here, "..", "..", "build", "debug", "screenshots");
const DASHBOARD_SIZE = { width: 940, height: 780 };

// `core`, when given, adds the end of that program's output to a time-out,
// without the level meters' ten events a second.
async function waitUntil(check, what, ms = 30_000, core = null) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) {
      const tail = core ? `\nthe program's last output:\n${core.output().split("\n").filter((line) => !line.includes("[event] audio-levels")).slice(-150).join("\n")}` : "";
      throw new Error(`timed out waiting for ${what}${tail}`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function assertDrawnAtWindowSize(page) {
  const layout = await page.evaluate(() => ({
    width: window.innerWidth,
    height: window.innerHeight,
    scrollWidth: document.documentElement.scrollWidth,
  }));
  assert.deepEqual({ width: layout.width, height: layout.height }, DASHBOARD_SIZE);
  assert.ok(layout.scrollWidth <= DASHBOARD_SIZE.width, `no horizontal overflow: ${layout.scrollWidth}`);
}

describe("recording detail page against the real core", () => {
  const live = useCoreAndBrowser();

  it("opens a stored recording from the list and shows its transcript at the window's real size", async () => {
    await mkdir(SHOTS, { recursive: true });
    const w = await openWindow(live.browser, live.core, "dashboard");
    await w.page.setViewportSize(DASHBOARD_SIZE);
    await w.page.locator('[data-view="Dashboard"]').waitFor();
    const created = new Date(Date.now() - 3_600_000).toISOString();
    const record = {
      id: "e2e-detail",
      created_at: created,
      visited_at: created,
      title: "Harbour budget review",
      kind: "recording",
      duration: 1865,
      transcript: "[mic] Thanks for joining, let's start with the harbour budget.\n[Speaker 3] The budget is final at four hundred thousand.\n[Not You] Then we sign on Friday.\n[Ann Lee] Agreed.",
      audio_path: null,
      capture_mode: "audio",
      storage_dir: null,
      notes: "",
      participants: [],
      tags: ["budget"],
      is_favorite: false,
      record_start: null,
      record_end: null,
      event_id: null,
      event_title: "Budget review",
      event_start_time: null,
      event_end_time: null,
      event_attendees: JSON.stringify([{ name: "Ann Lee", email: "ann@example.com" }, "Bo Chen"]),
      meeting_url: null,
      is_archived: false,
      archived_at: null,
      merged_from_ids: null,
      split_from_id: null,
    };
    const made = await invokeFromPage(w, live.core, "create_recording", { recording: record });
    assert.equal(made.ok, true, JSON.stringify(made));

    await w.page.getByRole("button", { name: "Recent", exact: true }).click();
    await w.page.locator('[data-testid="recording-row"][data-recording-id="e2e-detail"]').click();
    const page = w.page.getByTestId("recording-page");
    await page.waitFor();
    assert.equal(await page.getAttribute("data-recording-id"), "e2e-detail");
    assert.equal(await page.getAttribute("data-live"), "false");
    await w.page.getByRole("tab", { name: "Transcript" }).click();
    const lines = w.page.getByTestId("transcript-line");
    await waitUntil(async () => (await lines.count()) === 4, "the transcript lines");
    assert.deepEqual(
      await lines.evaluateAll((els) => els.map((e) => e.getAttribute("data-copy"))),
      [
        "Speaker 1: Thanks for joining, let's start with the harbour budget.",
        "Speaker 3: The budget is final at four hundred thousand.",
        "Speaker 2: Then we sign on Friday.",
        "Agreed.",
      ],
    );
    const speakers = await w.page.getByTestId("row-speakers").textContent();
    for (const name of ["Ann Lee", "Bo Chen"]) assert.ok(speakers.includes(name), `speaker ${name} in ${speakers}`);
    assert.match(await w.page.getByTestId("row-created").textContent(), /31 min/);
    // The core answers every command the page sends; a transcriber it does
    // not name yet shows as the unknown-model notice.
    await w.page.getByTestId("quality-panel").waitFor();

    // Search narrows to the second speaker's lines by label.
    await w.page.getByRole("button", { name: "Search", exact: true }).click();
    await w.page.getByRole("searchbox", { name: "Search transcript" }).fill("speaker 3");
    await waitUntil(async () => (await lines.count()) === 1, "the search result");
    assert.equal(await w.page.getByText("Showing 1 of 4").count(), 1);
    await w.page.getByRole("button", { name: "Close search" }).click();
    await waitUntil(async () => (await lines.count()) === 4, "all lines again");

    await assertDrawnAtWindowSize(w.page);
    await w.page.screenshot({ path: path.join(SHOTS, "recording-detail.png") });
    assert.deepEqual(w.violations, []);
    assert.deepEqual(w.errors, []);
    await w.close();
  });
});

describe("recording detail page of a recording made now", () => {
  const live = useCoreWithPulse();

  it("shows the live page, and when the recording stops loads its media and plays it through ranged asset requests", async () => {
    await mkdir(SHOTS, { recursive: true });
    const w = await openWindow(live.browser, live.core, "dashboard");
    await w.page.setViewportSize(DASHBOARD_SIZE);
    await w.page.locator('[data-view="Dashboard"]').waitFor();
    const assets = [];
    w.page.on("response", (response) => {
      const url = new URL(response.url());
      if (url.pathname.startsWith("/asset/")) assets.push({ status: response.status(), range: response.request().headers().range ?? null });
    });

    const started = await invokeFromPage(w, live.core, "start_recording", { micMuted: false, speakerMuted: false, origin: "manual" });
    assert.equal(started.ok, true, JSON.stringify(started));
    const id = started.value;
    const page = w.page.getByTestId("recording-page");
    // The dashboard opens the page of the recording it was told started.
    await waitUntil(async () => (await page.count()) === 1 && (await page.getAttribute("data-live")) === "true" && (await page.getAttribute("data-recording-id")) === id, "the live page");
    const pill = w.page.getByTestId("live-pill");
    await waitUntil(async () => /^Recording on this device \d+:\d\d$/.test((await pill.textContent()) ?? ""), "the elapsed time in the live pill");
    assert.equal(await w.page.getByTestId("player-bar").count(), 0);
    assert.equal(await w.page.getByTestId("row-collection").count(), 0);
    assert.equal(await page.getByRole("button", { name: "More actions" }).count(), 0);
    await w.page.getByRole("tab", { name: "Transcript" }).click();
    await w.page.getByTestId("transcript-pane").waitFor();
    // A live transcript as another window relays it: speech that mentions
    // being connected stays, a bare status line does not.
    await w.page.evaluate(
      async ({ token, id }) => {
        const ws = new WebSocket(`ws://${location.host}/events?token=${encodeURIComponent(token)}&label=main`);
        await new Promise((resolve, reject) => {
          ws.onopen = resolve;
          ws.onerror = reject;
        });
        const send = (payload) => ws.send(JSON.stringify({ emit: "transcript", payload: { recording_id: id, is_final: true, ...payload } }));
        send({ text: "Connected", source: "mic" });
        send({ text: "We connected the harbour team yesterday.", source: "mic" });
        send({ text: "Good, then the budget is settled.", source: "speaker" });
        send({ text: "and the next", source: "mic", is_final: false });
        await new Promise((r) => setTimeout(r, 200));
        ws.close();
      },
      { token: live.core.token, id },
    );
    const lines = w.page.getByTestId("transcript-line");
    await waitUntil(async () => (await lines.count()) === 3, "the live transcript lines", 30_000, live.core);
    assert.deepEqual(await lines.evaluateAll((els) => els.map((e) => e.getAttribute("data-copy"))), [
      "We connected the harbour team yesterday.",
      "Good, then the budget is settled.",
      "and the next",
    ]);
    await assertDrawnAtWindowSize(w.page);
    await w.page.screenshot({ path: path.join(SHOTS, "recording-detail-live.png") });

    // Let the tone fill a few seconds, then stop with the page open.
    await w.page.waitForTimeout(2500);
    const stopped = await invokeFromPage(w, live.core, "stop_recording", { origin: "e2e" });
    assert.equal(stopped.ok, true, JSON.stringify(stopped));
    await waitUntil(async () => (await page.getAttribute("data-live")) === "false", "the page to leave live mode");
    const bar = w.page.getByTestId("player-bar");
    await bar.waitFor({ timeout: 30_000 });
    const src = await bar.getAttribute("data-src");
    assert.match(src, /^\/asset\/.+/);
    assert.equal(await w.page.getByTestId("audio-element").getAttribute("src"), src);

    await w.page.getByRole("button", { name: "Play", exact: true }).click();
    await waitUntil(() => w.page.getByTestId("audio-element").evaluate((a) => a.currentTime > 0.2), "playback to advance").catch(async (error) => {
      const state = await w.page.getByTestId("audio-element").evaluate((a) => ({ readyState: a.readyState, networkState: a.networkState, error: a.error?.message ?? a.error?.code ?? null, paused: a.paused, duration: a.duration }));
      throw new Error(`${error.message}: ${JSON.stringify({ state, assets })}`);
    });
    assert.equal(await w.page.getByRole("button", { name: "Pause", exact: true }).count(), 1);
    assert.ok(
      assets.some((a) => a.status === 206 && a.range !== null),
      `ranged asset requests served: ${JSON.stringify(assets)}`,
    );
    await w.page.getByRole("button", { name: "Pause", exact: true }).click();
    // The live lines stay on the stopped page, also when the final pass
    // leaves a transcript file with nothing to show.
    await w.page.getByRole("tab", { name: "Transcript" }).click();
    assert.equal(await lines.count(), 3);
    await w.page.screenshot({ path: path.join(SHOTS, "recording-detail-stopped.png") });
    assert.deepEqual(w.violations, []);
    assert.deepEqual(w.errors, []);
    await w.close();
  });
});
