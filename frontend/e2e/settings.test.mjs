// The settings frame in Chromium against the real program recording from a
// private PulseAudio server: opened from the sidebar, Ctrl+, the tray and
// the floating bar; the General tab changing the core's microphone and
// meeting-end choice; the search's order and its jump; the Integrations tab
// saying plainly what this core cannot do yet. Screenshots go to the build
// folder, at the dashboard window's size.

import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import http from "node:http";
import path from "node:path";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { invokeFromPage, newContext, openWindow, useCoreWithPulse } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const SHOTS = process.env.QL_SCREENSHOT_DIR ?? path.resolve(here, "..", "..", "build", "debug", "screenshots");

describe("the settings frame against the real core", () => {
  const live = useCoreWithPulse();

  async function dashboard(context) {
    const w = await openWindow(live.browser, live.core, "dashboard", { context });
    await w.page.locator('[data-view="Dashboard"]').waitFor();
    return w;
  }
  const settingsPage = (w, tab) => w.page.locator(`[data-view="SettingsPage"][data-tab="${tab}"]`);
  const closed = (w) => w.page.locator('[data-view="SettingsPage"]').waitFor({ state: "detached" });

  it("opens on General from the sidebar, Ctrl+, the tray's Settings and the floating bar's settings button", async () => {
    await mkdir(SHOTS, { recursive: true });
    const context = await newContext(live.browser);
    const w = await dashboard(context);

    await w.page.getByRole("button", { name: /^Settings/ }).click();
    await settingsPage(w, "general").waitFor();
    await w.page.getByTestId("settings-navigation").waitFor();
    await w.page.getByText("Capturing from", { exact: false }).or(w.page.getByText("Changes apply to the current recording and future recordings.")).first().waitFor();
    await w.page.screenshot({ path: path.join(SHOTS, "settings-general.png") });
    await w.page.getByRole("button", { name: "Back to app" }).click();
    await closed(w);

    await w.page.keyboard.press("Control+Comma");
    await settingsPage(w, "general").waitFor();
    // Escape with nothing open closes them.
    await w.page.locator("body").click({ position: { x: 600, y: 20 } });
    await w.page.keyboard.press("Escape");
    await closed(w);

    const tray = await live.core.control({ action: "tray", item: "settings" });
    assert.equal(tray.ok, true, JSON.stringify(tray));
    await settingsPage(w, "general").waitFor();
    await w.page.screenshot({ path: path.join(SHOTS, "settings-from-tray.png") });
    await w.page.getByRole("button", { name: "Close settings" }).click();
    await closed(w);

    // The bar starts collapsed: hovered, it offers to expand, and expanded its settings button.
    const bar = await openWindow(live.browser, live.core, "main", { context });
    await bar.page.getByTestId("floating-bar").waitFor();
    await bar.page.setViewportSize({ width: 400, height: 600 });
    await bar.page.getByTestId("floating-bar").hover();
    await bar.page.getByRole("button", { name: "Expand" }).click();
    await bar.page.getByRole("button", { name: "Settings" }).click();
    await settingsPage(w, "general").waitFor();
    await w.page.screenshot({ path: path.join(SHOTS, "settings-from-bar.png") });

    assert.deepEqual(w.errors, []);
    assert.deepEqual(w.violations, []);
    await context.close();
  });

  it("the General tab changes the core's microphone and meeting-end choice; the search ranks and jumps", async () => {
    const w = await dashboard();
    await w.page.getByRole("button", { name: /^Settings/ }).click();
    await settingsPage(w, "general").waitFor();

    // The private server's microphone is listed and chosen through the core.
    const mic = w.page.getByRole("button", { name: "Microphone", exact: true });
    await mic.click();
    await w.page.getByRole("menuitemradio", { name: "QlMic", exact: true }).click();
    await w.page.waitForFunction(() => (localStorage.getItem("preferred_mic_device") ?? "").length > 0);
    const chosen = await w.page.evaluate(() => localStorage.getItem("preferred_mic_device"));
    const state = await invokeFromPage(w, live.core, "get_microphone_state", {});
    assert.equal(state.value.requestedDevice, chosen);
    assert.match(await mic.textContent(), /QlMic/);

    // Automatic recording on, then "When to stop": "2 minutes" is fixed 120, Auto is auto.
    await w.page.getByRole("button", { name: "When a meeting starts" }).click();
    await w.page.getByRole("menuitemradio", { name: "Auto (recommended)" }).click();
    const autoStop = w.page.getByRole("switch", { name: "Auto-stop when meeting ends" });
    await autoStop.waitFor();
    if ((await autoStop.getAttribute("aria-checked")) !== "true") await autoStop.click();
    const whenToStop = w.page.getByRole("button", { name: "When to stop" });
    await whenToStop.scrollIntoViewIfNeeded();
    await whenToStop.click();
    await w.page.getByRole("menuitemradio", { name: "2 minutes" }).click();
    await w.page.waitForFunction(() => document.querySelector('[aria-label="When to stop"]')?.textContent?.includes("2 minutes"));
    assert.equal((await invokeFromPage(w, live.core, "get_meeting_end_behavior")).value, "fixed");
    assert.equal((await invokeFromPage(w, live.core, "get_meeting_end_grace_period")).value, 120);
    await w.page.screenshot({ path: path.join(SHOTS, "settings-general-meeting-detection.png") });
    await whenToStop.click();
    await w.page.getByRole("menuitemradio", { name: "Auto (recommended)" }).click();
    await w.page.getByRole("button", { name: "Meeting end confirmation" }).waitFor();
    assert.equal((await invokeFromPage(w, live.core, "get_meeting_end_behavior")).value, "auto");
    assert.equal((await invokeFromPage(w, live.core, "get_auto_record_on_meeting")).value, true);

    // The search: "mic" puts Microphone before Zoom mic fix, with no tab result.
    const search = w.page.getByRole("textbox", { name: "Search settings" });
    await search.fill("mic");
    const results = w.page.getByRole("list", { name: "Settings search results" });
    await results.waitFor();
    const ids = await results.locator("[data-result-id]").evaluateAll((els) => els.map((e) => e.getAttribute("data-result-id")));
    assert.equal(ids[0], "microphone-device");
    assert.ok(ids.indexOf("zoom-mic-fix") > 0, ids.join(", "));
    assert.ok(!ids.some((id) => id.startsWith("section:")), ids.join(", "));
    await w.page.screenshot({ path: path.join(SHOTS, "settings-search.png") });
    // Escape in the filled box only clears it.
    await search.press("Escape");
    assert.equal(await search.inputValue(), "");
    await settingsPage(w, "general").waitFor();

    // A result further down the tab: the row comes into view, flashed.
    await search.fill("auto-delete");
    await w.page.locator('[data-result-id="auto-delete"]').click();
    const row = w.page.locator('[data-setting-id="auto-delete"]');
    await w.page.waitForFunction(() => document.querySelector('[data-setting-id="auto-delete"]')?.classList.contains("setting-flash"));
    await w.page.waitForFunction(() => {
      const r = document.querySelector('[data-setting-id="auto-delete"]')?.getBoundingClientRect();
      return r && r.top >= 0 && r.bottom <= window.innerHeight;
    });
    assert.ok(await row.isVisible());
    await w.page.screenshot({ path: path.join(SHOTS, "settings-jump-auto-delete.png") });

    assert.deepEqual(w.errors, []);
    await w.close();
  });

  it("the Integrations tab shows what this core cannot do yet as its errors", async () => {
    const w = await dashboard();
    // The local stack is this computer: its identity provider, a loopback
    // server, refuses every token. Nothing reaches a host of the real cloud.
    const provider = http.createServer((request, response) => {
      response.writeHead(401, { "Content-Type": "application/json" });
      response.end('{"error":"invalid_token","error_description":"Token verification failed"}');
    });
    await new Promise((resolve) => provider.listen(0, "127.0.0.1", resolve));
    const base = `http://127.0.0.1:${provider.address().port}`;
    assert.equal((await invokeFromPage(w, live.core, "set_local_api_base", { url: base })).ok, true);
    const switched = await invokeFromPage(w, live.core, "set_quillory_environment", { environment: "local" });
    assert.equal(switched.ok, true, JSON.stringify(switched));
    await w.page.waitForFunction(() => localStorage.getItem("use_local_ql") === "true");

    const sent = await live.core.control({ action: "emit", event: "open-settings-modal", payload: { tab: "account", settingId: "quillory-account" } });
    assert.equal(sent.ok, true, JSON.stringify(sent));
    await settingsPage(w, "account").waitFor();
    await w.page.getByText("Sign in to sync recordings, notes, and AI to your workspace").waitFor();
    // Signed out and without a workspace, video meeting recording is off and asks for a sign-in first.
    await w.page.getByText("Sign in to Quillory to enable video meeting recording.").waitFor();
    assert.equal(await w.page.getByText(/get_dazize_desktop_recording_/).count(), 0);
    await w.page.getByText("Couldn’t load Notion settings").waitFor();
    await w.page.screenshot({ path: path.join(SHOTS, "settings-integrations.png") });

    // A token the identity provider refuses is refused in the system's alert and removed again.
    await w.page.getByRole("button", { name: "Connect" }).hover();
    await w.page.getByRole("menuitem", { name: "Use access token" }).click();
    await w.page.getByRole("textbox", { name: "Access token" }).fill("tok-e2e");
    // Answered as it opens: the click waits while a page's alert is up.
    const alert = new Promise((resolve) =>
      w.page.once("dialog", async (dialog) => {
        const text = dialog.message();
        await dialog.accept();
        resolve(text);
      }),
    );
    await w.page.getByRole("button", { name: "Login" }).click();
    assert.equal(await alert, "Failed to save token: Quillory refused the request. Sign in to Quillory again, then try again.");
    // The page signed the refused token out before it said so.
    assert.deepEqual(await invokeFromPage(w, live.core, "is_authenticated"), { ok: true, value: false });
    provider.close();
    await w.page.screenshot({ path: path.join(SHOTS, "settings-integrations-token.png") });

    // With the sidebar collapsed the page carries its own search and tab strip.
    await w.page.getByRole("button", { name: "Collapse sidebar" }).click();
    const compactSearch = w.page.getByRole("textbox", { name: "Search settings" });
    await compactSearch.fill("theme");
    await w.page.getByTestId("settings-search-dropdown").waitFor();
    await w.page.screenshot({ path: path.join(SHOTS, "settings-compact-search.png") });
    await w.page.locator('[data-result-id="theme"]').click();
    await settingsPage(w, "appearance").waitFor();
    await w.page.getByRole("tab", { name: "General" }).click();
    await settingsPage(w, "general").waitFor();
    await w.page.screenshot({ path: path.join(SHOTS, "settings-compact.png") });
    await w.close();
  });
});
