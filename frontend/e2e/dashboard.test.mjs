// The dashboard in Chromium at the dashboard window's real size, against the
// real program: a library of 200 recordings made through the core's own
// commands, listed, grouped by day, searched in their transcripts, and
// drawn without overflow. The screenshot goes to the build folder.

import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { invokeFromPage, openWindow, recordingRecord, useCoreAndBrowser } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const SHOTS = process.env.QL_SCREENSHOT_DIR ?? path.resolve(here, "..", "..", "build", "debug", "screenshots");

// The dashboard window as the core creates it (inner size, logical pixels).
const DASHBOARD_SIZE = { width: 940, height: 780 };
const COUNT = 200;

/** The i-th recording of the library. */
function recording(i, now) {
  // Spread over the last ten days, newest first, so the list has day groups.
  const created = new Date(now - i * 70 * 60 * 1000).toISOString();
  const meetings = ["Weekly sync", "Design review", "Customer call", null];
  return recordingRecord({
    id: `e2e-${String(i).padStart(4, "0")}`,
    created_at: created,
    title: i === 7 ? "Quarterly planning" : `Recording ${i}`,
    duration: 60 + i * 13,
    transcript: i === 7 ? "[mic] hello\n[speaker 3] the harbour budget is final" : "[mic] nothing to see here",
    tags: i % 5 === 0 ? ["follow-up"] : [],
    is_favorite: i % 9 === 0,
    event_title: meetings[i % meetings.length],
    event_attendees: i % 4 === 0 ? JSON.stringify([{ name: "Ann Lee", email: "ann@example.com" }]) : null,
  });
}

describe("dashboard against the real core", () => {
  const live = useCoreAndBrowser();

  it("lists a library of 200 recordings at the window's real size, grouped by day, and finds a transcript-only hit", async () => {
    await mkdir(SHOTS, { recursive: true });
    const w = await openWindow(live.browser, live.core, "dashboard");
    await w.page.setViewportSize(DASHBOARD_SIZE);
    await w.page.locator('[data-view="Dashboard"]').waitFor();

    const now = Date.now();
    const records = Array.from({ length: COUNT }, (_, i) => recording(i, now));
    const failures = await w.page.evaluate(
      async ({ token, records }) => {
        const failed = [];
        for (const record of records) {
          const response = await fetch("/invoke", {
            method: "POST",
            headers: { "content-type": "application/json", "x-ql-token": token },
            body: JSON.stringify({ cmd: "create_recording", args: { recording: record }, label: "dashboard" }),
          });
          const body = await response.json();
          if (!body.ok) failed.push(`${record.id}: ${body.error}`);
        }
        return failed;
      },
      { token: live.core.token, records },
    );
    assert.deepEqual(failures, []);

    // A local Collection, made before the sidebar loads its list.
    const created = await invokeFromPage(w, live.core, "create_recording_folder", { input: { name: "Team" } });
    assert.equal(created.ok, true, JSON.stringify(created));
    const team = (await invokeFromPage(w, live.core, "list_recording_folders")).value.find((f) => f.name === "Team");
    assert.ok(team, "the new Collection is listed");
    await w.page.reload();
    await w.page.locator('[data-view="Dashboard"]').waitFor();

    await w.page.getByRole("button", { name: "Recent", exact: true }).click();
    const rows = w.page.getByTestId("recording-row");
    // The page holds all 200; only the rows in view (and a margin) are drawn.
    await w.page.waitForFunction((n) => document.querySelector('[data-view="recordings-list"] [role="table"]')?.getAttribute("data-shown") === String(n), COUNT);
    const drawn = await rows.count();
    assert.ok(drawn > 10 && drawn < COUNT, `rows drawn: ${drawn}`);
    // Exactly one page: nothing more to load.
    assert.equal(await w.page.getByRole("button", { name: "Load more" }).count(), 0);
    // Newest first, with a heading for today.
    assert.equal(await rows.first().getAttribute("data-recording-id"), "e2e-0000");
    const firstHeading = await w.page.getByTestId("day-heading").first().textContent();
    assert.match(firstHeading, /^Today, /);

    // Drawn at the window's size: the sidebar at its default width and no
    // horizontal overflow of the page.
    const layout = await w.page.evaluate(() => ({
      sidebar: document.querySelector('[data-testid="dashboard-sidebar"]')?.getBoundingClientRect().width,
      scrollWidth: document.documentElement.scrollWidth,
      innerWidth: window.innerWidth,
      innerHeight: window.innerHeight,
    }));
    assert.deepEqual(
      { sidebar: layout.sidebar, width: layout.innerWidth, height: layout.innerHeight },
      { sidebar: 230, width: DASHBOARD_SIZE.width, height: DASHBOARD_SIZE.height },
    );
    assert.ok(layout.scrollWidth <= DASHBOARD_SIZE.width, `no horizontal overflow: ${layout.scrollWidth}`);
    await w.page.screenshot({ path: path.join(SHOTS, "dashboard-200-recordings.png") });

    // Scrolled to the end, the last recording is drawn where its spacer was.
    await w.page.locator('[data-view="recordings-list"] .overflow-auto').evaluate((el) => (el.scrollTop = el.scrollHeight));
    await w.page.locator('[data-testid="recording-row"][data-recording-id="e2e-0199"]').waitFor();
    assert.ok(await w.page.locator('[data-testid="recording-row"][data-recording-id="e2e-0199"]').isVisible());
    await w.page.screenshot({ path: path.join(SHOTS, "dashboard-200-recordings-end.png") });
    await w.page.locator('[data-view="recordings-list"] .overflow-auto').evaluate((el) => (el.scrollTop = 0));

    // A word only the transcript holds finds its row through the core's full-text search.
    await w.page.getByRole("button", { name: "Search", exact: true }).click();
    await w.page.getByRole("searchbox", { name: "Search" }).fill("harbour");
    await w.page.waitForFunction(() => document.querySelectorAll('[data-testid="recording-row"]').length === 1);
    assert.equal(await rows.first().getAttribute("data-recording-id"), "e2e-0007");
    assert.equal(await w.page.getByTestId("search-excerpt").textContent(), "Speaker 3: the harbour budget is final");
    await w.page.screenshot({ path: path.join(SHOTS, "dashboard-search.png") });

    // A title hit is marked by the web view's highlight registry.
    await w.page.getByRole("searchbox", { name: "Search" }).fill("quarterly");
    await w.page.waitForFunction(() => CSS.highlights.get("ql-search-hit")?.size === 1);
    assert.equal(await w.page.evaluate(() => [...CSS.highlights.get("ql-search-hit")][0].toString()), "Quarterly");

    // Ctrl+K searches the library from the palette; Enter opens the hit.
    await w.page.getByRole("button", { name: "Close search" }).click();
    await w.page.keyboard.press("Control+k");
    const palette = w.page.getByRole("dialog", { name: "Search your Quillory workspace" });
    await palette.waitFor();
    await palette.getByRole("textbox", { name: "Search" }).fill("harbour");
    await palette.getByText("1 result for “harbour”").waitFor();
    await w.page.screenshot({ path: path.join(SHOTS, "dashboard-search-palette.png") });
    await w.page.keyboard.press("Enter");
    await palette.waitFor({ state: "detached" });
    await w.page.waitForFunction(() => document.querySelectorAll('[data-testid="recording-row"]').length === 0);

    // A row dragged onto the sidebar's Collection moves there through the core.
    // The core moves the recording's folder on disk: these recordings were
    // made without one, so it is made here first.
    await mkdir(path.join(live.core.dataDir, "recordings", "e2e-0003"), { recursive: true });
    await w.page.getByRole("button", { name: "Recent", exact: true }).click();
    const source = w.page.locator('[data-testid="recording-row"][data-recording-id="e2e-0003"]');
    const target = w.page.locator(`[data-testid="local-collection"][data-collection-id="${team.id}"]`);
    // The sidebar's favourites push the Collections down its scrolling area.
    await target.scrollIntoViewIfNeeded();
    const from = await source.locator('[data-row-title]').boundingBox();
    const to = await target.boundingBox();
    await w.page.mouse.move(from.x + 5, from.y + from.height / 2);
    await w.page.mouse.down();
    await w.page.mouse.move(from.x + 40, from.y + from.height / 2, { steps: 4 });
    await w.page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 8 });
    await target.getByText("Drop to move").waitFor();
    await w.page.screenshot({ path: path.join(SHOTS, "dashboard-drag-to-collection.png") });
    await w.page.mouse.up();
    await w.page.getByText("Moved Recording 3 to Team.").waitFor();
    const moved = await invokeFromPage(w, live.core, "get_recording", { id: "e2e-0003" });
    assert.equal(moved.value.folder_id, team.id);

    assert.deepEqual(w.violations, []);
    assert.deepEqual(w.errors, []);
    await w.close();
  });
});
