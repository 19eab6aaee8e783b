// Local Collections in Chromium against the real program: one created from
// the sidebar's dialog makes its storage folder; a row of the "Recordings"
// Collection dragged onto it moves the recording's folder on disk and both
// lists follow; the Collection's settings and the search palette open where
// a user opens them; the meeting debug plate is drawn at its window's size.
// Screenshots go to the build folder.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { invokeFromPage, openWindow, recordingRecord, useCoreAndBrowser } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const SHOTS = process.env.QL_SCREENSHOT_DIR ?? path.resolve(here, "..", "..", "build", "debug", "screenshots");
const DASHBOARD_SIZE = { width: 940, height: 780 };

/** A recording of the test's library, kept in `storageDir`. */
function recording(id, title, created, storageDir) {
  return recordingRecord({
    id,
    created_at: created,
    title,
    duration: 95,
    transcript: "[mic] the roadmap is agreed",
    storage_dir: storageDir,
    event_title: "Roadmap review",
    event_attendees: JSON.stringify([{ name: "Ann Lee", email: "ann@example.com" }]),
  });
}

/** Presses on `source`'s title and releases over `target`, moving as a hand would. */
async function drag(page, sourceLocator, targetLocator) {
  await targetLocator.scrollIntoViewIfNeeded();
  const from = await sourceLocator.boundingBox();
  const to = await targetLocator.boundingBox();
  await page.mouse.move(from.x + 5, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + 40, from.y + from.height / 2, { steps: 4 });
  await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 8 });
  return async () => page.mouse.up();
}

describe("local Collections against the real core", () => {
  const live = useCoreAndBrowser();

  it("creates a Collection from the sidebar and moves a dragged recording's folder into it on disk", async () => {
    await mkdir(SHOTS, { recursive: true });
    const w = await openWindow(live.browser, live.core, "dashboard");
    await w.page.setViewportSize(DASHBOARD_SIZE);
    await w.page.locator('[data-view="Dashboard"]').waitFor();

    const prefs = await invokeFromPage(w, live.core, "get_storage_preferences");
    assert.equal(prefs.ok, true, JSON.stringify(prefs));
    const root = prefs.value.storageRoot || prefs.value.defaultRoot;
    const now = Date.now();
    for (const [i, title] of ["Roadmap review", "Hiring sync", "Budget check"].entries()) {
      const id = `col-${i}`;
      const dir = path.join(root, id);
      // The row first: the core refuses to hand a recording a folder that
      // already holds something it did not make.
      const made = await invokeFromPage(w, live.core, "create_recording", { recording: recording(id, title, new Date(now - i * 3_600_000).toISOString(), dir) });
      assert.equal(made.ok, true, JSON.stringify(made));
      await mkdir(dir, { recursive: true });
      await writeFile(path.join(dir, "notes.txt"), "kept with the recording");
    }
    await w.page.reload();
    await w.page.locator('[data-view="Dashboard"]').waitFor();

    // The Workspaces section's add action opens the create dialog (signed out).
    const workspaces = w.page.getByRole("region", { name: "Workspaces" });
    await workspaces.hover();
    await workspaces.getByRole("button", { name: "Add Collection" }).click();
    const create = w.page.getByRole("dialog", { name: "Create local-only Collection" });
    await create.getByLabel("Collection name").fill("Sales Calls");
    await create.getByLabel("Location").fill("Sales Calls!! 2026");
    await create.getByText(`Saved in ${root.replace(/\/+$/, "")}/sales-calls-2026`).waitFor();
    await w.page.screenshot({ path: path.join(SHOTS, "collections-create-dialog.png") });
    await create.getByRole("button", { name: "Create Collection" }).click();
    await w.page.getByText("Sales Calls is ready.").waitFor();
    assert.ok(existsSync(path.join(root, "sales-calls-2026")), "the Collection's storage folder is made");
    // The new Collection is selected: the list shows it with its top bar.
    await w.page.getByTestId("collection-top-bar").waitFor();
    await w.page.getByRole("button", { name: "Sales Calls. Click to edit" }).waitFor();
    const folders = await invokeFromPage(w, live.core, "list_recording_folders");
    const sales = folders.value.find((f) => f.name === "Sales Calls");
    assert.equal(sales.folderName, "sales-calls-2026");

    // The "Recordings" Collection lists the three recordings without a folder.
    const recordingsRow = w.page.locator('[data-testid="local-collection"][data-collection-id="__main_recordings__"]');
    await recordingsRow.getByRole("button", { name: "Recordings", exact: true }).click();
    const list = w.page.locator('[data-view="recordings-list"][data-collection="__main_recordings__"]');
    await list.waitFor();
    const rows = list.getByTestId("recording-row");
    await w.page.waitForFunction(() => document.querySelectorAll('[data-view="recordings-list"] [data-testid="recording-row"]').length === 3);
    await w.page.screenshot({ path: path.join(SHOTS, "collections-recordings-view.png") });

    // Drag "Hiring sync" onto "Sales Calls".
    const source = list.locator('[data-testid="recording-row"][data-recording-id="col-1"] [data-row-title]');
    const target = w.page.locator(`[data-testid="local-collection"][data-collection-id="${sales.id}"]`);
    const release = await drag(w.page, source, target);
    await target.getByText("Drop to move").waitFor();
    await w.page.screenshot({ path: path.join(SHOTS, "collections-drag-onto-collection.png") });
    await release();
    await w.page.getByText("Moved Hiring sync to Sales Calls.").waitFor();

    // On disk: the folder went, with its files, under the Collection's folder.
    const moved = await invokeFromPage(w, live.core, "get_recording", { id: "col-1" });
    assert.equal(moved.value.folder_id, sales.id);
    assert.equal(path.dirname(moved.value.storage_dir), path.join(root, "sales-calls-2026"));
    assert.ok(existsSync(path.join(moved.value.storage_dir, "notes.txt")), "the recording's files moved with it");
    assert.ok(!existsSync(path.join(root, "col-1")), "nothing is left at the old place");
    // The list reloaded: the row left "Recordings" ...
    await w.page.waitForFunction(() => document.querySelectorAll('[data-view="recordings-list"] [data-testid="recording-row"]').length === 2);
    assert.deepEqual(await rows.evaluateAll((els) => els.map((e) => e.getAttribute("data-recording-id"))), ["col-0", "col-2"]);
    // ... and shows in "Sales Calls".
    await target.getByRole("button", { name: "Sales Calls", exact: true }).click();
    await w.page.locator(`[data-view="recordings-list"][data-collection="${sales.id}"] [data-recording-id="col-1"]`).waitFor();

    // Its settings open from the top bar's "Edit", with the folder it lives in.
    await w.page.getByTestId("collection-top-bar").getByRole("button", { name: "Edit" }).click();
    const settings = w.page.getByRole("dialog", { name: "Collection Settings" });
    await settings.getByTestId("storage-folder").filter({ hasText: "sales-calls-2026" }).waitFor();
    await w.page.screenshot({ path: path.join(SHOTS, "collections-settings-dialog.png") });
    await settings.getByRole("button", { name: "Cancel" }).click();

    assert.deepEqual(w.violations, []);
    assert.deepEqual(w.errors, []);
    await w.close();
  });

  it("draws the meeting debug plate at its window's size with the detector's state", async () => {
    const w = await openWindow(live.browser, live.core, "meeting-debug", { storage: { devMode: "true", meetingDebugIndicatorVisible: "true" } });
    await w.page.setViewportSize({ width: 340, height: 72 });
    const plate = w.page.getByTestId("meeting-debug-plate");
    await plate.waitFor();
    await w.page.waitForFunction(() => document.querySelector('[data-testid="meeting-debug-plate"]')?.getAttribute("data-status") !== "unavailable");
    const label = await plate.getAttribute("aria-label");
    assert.match(label, /^(Watching|Auto trigger off)\. Open auto-trigger history$/);
    await w.page.screenshot({ path: path.join(SHOTS, "meeting-debug-plate.png") });
    assert.deepEqual(w.errors, []);
    await w.close();
  });
});
