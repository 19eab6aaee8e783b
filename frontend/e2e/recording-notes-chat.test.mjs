// The detail page's notes, chat, meeting linking, upload and Notion export
// in Chromium at the dashboard window's real size, against the real
// program: each opened where a user opens it, each saved as a screenshot.
// Where the core does not carry a command yet the page shows the core's own
// error, and the test checks that it does.

import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { invokeFromPage, openWindow, recordingRecord, useCoreAndBrowser, waitUntil } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const SHOTS = process.env.QL_SCREENSHOT_DIR ?? path.resolve(here, "..", "..", "build", "debug", "screenshots");
const DASHBOARD_SIZE = { width: 940, height: 780 };

describe("notes, chat, meetings, upload and Notion on the detail page", () => {
  const live = useCoreAndBrowser();

  it("opens each from the page as a user would", async () => {
    await mkdir(SHOTS, { recursive: true });
    const w = await openWindow(live.browser, live.core, "dashboard");
    await w.page.setViewportSize(DASHBOARD_SIZE);
    await w.page.locator('[data-view="Dashboard"]').waitFor();
    const hour = 3_600_000;
    const made = [];
    made.push(
      await invokeFromPage(w, live.core, "create_recording", {
        recording: recordingRecord({
          id: "e2e-notes",
          title: "Harbour budget review",
          created_at: new Date(Date.now() - 2 * hour).toISOString(),
          duration: 1865,
          transcript: "[mic] The budget is final at four hundred thousand.\n[Speaker 3] Then we sign on Friday.",
        }),
      }),
    );
    made.push(
      await invokeFromPage(w, live.core, "create_recording", {
        recording: recordingRecord({
          id: "e2e-linked",
          title: "Ferry schedule",
          created_at: new Date(Date.now() - 26 * hour).toISOString(),
          duration: 600,
          event_id: "cal-ferry",
          event_title: "Ferry schedule sync",
          event_start_time: Date.now() - 26 * hour,
          event_end_time: Date.now() - 25 * hour,
        }),
      }),
    );
    for (const m of made) assert.equal(m.ok, true, JSON.stringify(m));

    await w.page.getByRole("button", { name: "Recent", exact: true }).click();
    await w.page.locator('[data-testid="recording-row"][data-recording-id="e2e-notes"]').click();
    const page = w.page.getByTestId("recording-page");
    await page.waitFor();

    // Notes: the editor saves through the core; a command the core does not
    // carry yet shows its error beside "Saving…".
    await w.page.getByRole("tab", { name: "Notes" }).click();
    await w.page.getByRole("textbox", { name: "Notes" }).fill("Ask Ann about the ferry contract.");
    await waitUntil(async () => (await w.page.getByTestId("status-line").count()) === 0 || (await w.page.getByTestId("notes-save-error").count()) === 1, "the notes save");
    const saveError = w.page.getByTestId("notes-save-error");
    if ((await saveError.count()) === 1) assert.match(await saveError.textContent(), /^Notes not saved: .+/);
    const stored = await invokeFromPage(w, live.core, "get_recording", { id: "e2e-notes" });
    assert.equal(stored.ok, true, JSON.stringify(stored));
    assert.equal(stored.value.notes, "Ask Ann about the ferry contract.");
    await w.page.screenshot({ path: path.join(SHOTS, "recording-notes.png") });

    // The chat opens from the ask bar at the bottom of the page.
    await w.page.getByTestId("ask-bar").getByRole("textbox", { name: "Ask anything" }).focus();
    const panel = w.page.getByTestId("ai-chat-panel");
    await panel.waitFor();
    await w.page.screenshot({ path: path.join(SHOTS, "recording-chat.png") });
    await panel.getByRole("button", { name: "Hide chat" }).click();
    await w.page.getByTestId("ask-bar").waitFor();

    // The Meeting row's picker lists the meeting another recording is linked to.
    await w.page.getByRole("button", { name: "Link meeting" }).click();
    await w.page.getByRole("menuitem", { name: /Ferry schedule sync/ }).waitFor();
    await w.page.screenshot({ path: path.join(SHOTS, "recording-meeting-picker.png") });
    await w.page.getByRole("menuitem", { name: /Ferry schedule sync/ }).click();
    await w.page.getByTestId("meeting-link").waitFor();
    assert.match(await w.page.getByTestId("meeting-link").textContent(), /Ferry schedule sync/);
    const linked = await invokeFromPage(w, live.core, "get_recording", { id: "e2e-notes" });
    assert.equal(linked.value.event_id, "cal-ferry");

    // The Upload menu: Quillory needs a sign-in; Notion opens its dialog.
    await w.page.getByRole("button", { name: "Upload", exact: true }).click();
    const quillory = w.page.getByRole("menuitem", { name: /Quillory/ });
    await quillory.waitFor();
    assert.match(await quillory.textContent(), /Login to Quillory to upload|Upload recording & transcript/);
    await w.page.screenshot({ path: path.join(SHOTS, "recording-upload-menu.png") });
    await w.page.getByRole("menuitem", { name: /Notion/ }).click();
    const notion = w.page.getByTestId("notion-dialog");
    await notion.waitFor();
    await waitUntil(async () => !/Loading Notion connections/.test((await notion.textContent()) ?? ""), "the Notion dialog to load");
    await w.page.screenshot({ path: path.join(SHOTS, "recording-notion-dialog.png") });
    await notion.getByRole("button", { name: "Cancel" }).click();

    // "Merge with next recording" finds nothing later in this Collection.
    await page.getByRole("button", { name: "More actions" }).click();
    await w.page.getByRole("menuitem", { name: /Merge with next recording/ }).click();
    await w.page.getByText("No merge candidate found").waitFor();

    const layout = await w.page.evaluate(() => ({ width: window.innerWidth, height: window.innerHeight, scrollWidth: document.documentElement.scrollWidth }));
    assert.deepEqual({ width: layout.width, height: layout.height }, DASHBOARD_SIZE);
    assert.ok(layout.scrollWidth <= DASHBOARD_SIZE.width, `no horizontal overflow: ${layout.scrollWidth}`);
    assert.deepEqual(w.violations, []);
    assert.deepEqual(w.errors, []);
    await w.close();
  });
});
