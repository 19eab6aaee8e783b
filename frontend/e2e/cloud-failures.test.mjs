// The cloud pages against the fake cloud program when it fails as a real
// cloud does: stopped (nothing listens), restarted (it no longer knows the
// sign-in the program holds), slow to list a large workspace, and refusing
// a change a teammate's change came before. Each page says what is so: a
// read under way is loading, a failed one failed with what to do, a refused
// sign-in offers "Sign in again", a refused change offers the teammate's
// version, and no transport library's text reaches the user.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { PAGE_TIMEOUT_MS, openWindow, useCoreAndBrowser, waitUntil } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const FAKE_CLOUD = process.env.QL_FAKE_CLOUD ?? path.resolve(here, "..", "..", "build", "debug", "tools", "fake_cloud", "ql-fake-cloud");
if (!existsSync(FAKE_CLOUD)) throw new Error(`The fake cloud is not built (QL_FAKE_CLOUD=${FAKE_CLOUD}): build ql-fake-cloud first`);

// What the HTTP client, the socket library or the local stack's hint would
// say, which no page may show a user.
const RAW_TEXTS = /error sending request for url|Failed to connect to|Couldn't connect to server|WebSocket read failed|End of file|127\.0\.0\.1/;

/** The fake cloud program as a person starts it; resolves with its address. */
function startFakeCloud(args = []) {
  const child = spawn(FAKE_CLOUD, ["--sign-in-at-once", ...args], { stdio: ["ignore", "pipe", "pipe"] });
  const killOnExit = () => child.kill("SIGKILL");
  process.once("exit", killOnExit);
  const exited = new Promise((resolve) => child.once("exit", resolve));
  exited.then(() => process.off("exit", killOnExit));
  return new Promise((resolve, reject) => {
    let printed = "";
    const timer = setTimeout(() => reject(new Error(`the fake cloud did not start:\n${printed}`)), 30_000);
    child.stdout.on("data", (d) => {
      printed += d;
      const m = /^fake cloud: (http:\/\/127\.0\.0\.1:(\d+))$/m.exec(printed);
      if (!m) return;
      clearTimeout(timer);
      resolve({
        address: m[1],
        port: m[2],
        requests: async () => (await fetch(`${m[1]}/__fake/requests`)).json(),
        stop: async () => {
          child.kill("SIGTERM");
          const limit = setTimeout(() => child.kill("SIGKILL"), 20_000);
          await exited;
          clearTimeout(limit);
        },
      });
    });
    exited.then(() => reject(new Error(`the fake cloud ended before it started:\n${printed}`)));
  });
}

/** A command straight to the core's bridge, as the harness's control does. */
async function invoke(core, cmd, args = {}) {
  const response = await fetch(`${core.origin}/invoke`, {
    method: "POST",
    headers: { "content-type": "application/json", "x-ql-token": core.token },
    body: JSON.stringify({ cmd, args }),
  });
  return response.json();
}

/**
 * The login window's road through the fake (which signs the seeded person
 * in at once), then the seeded workspace chosen as its picker stores it.
 * Resolves with the workspace's stored value.
 */
async function signIn(core) {
  const started = await invoke(core, "start_auth_flow", { useLocal: true });
  assert.equal(started.ok, true, JSON.stringify(started));
  await core.control({ action: "navigate", label: "auth", url: started.value });
  const redirect = await fetch(started.value, { redirect: "manual" });
  const callback = redirect.headers.get("location") ?? "";
  assert.match(callback, /^quillory:\/\/callback\?code=/);
  await core.control({ action: "navigate", label: "auth", url: callback });
  for (const giveUp = Date.now() + PAGE_TIMEOUT_MS; !core.output().includes("auth-completed"); ) {
    assert.ok(Date.now() < giveUp, "the sign-in did not complete");
    await new Promise((r) => setTimeout(r, 100));
  }
  const listed = await invoke(core, "get_workspaces", { useLocal: true });
  const workspace = (listed.value ?? []).find((w) => w.name === "Analytical Engines")?.segment_identifier;
  assert.ok(workspace, JSON.stringify(listed));
  assert.equal((await invoke(core, "set_selected_workspace", { workspaceId: workspace })).ok, true);
  return workspace;
}

/**
 * Settings › Integrations, opened as the app opens it: its Quillory block
 * says the sign-in expired and offers to sign in again, never "Connected".
 */
async function settingsOfferSignInAgain(w, core) {
  const sent = await core.control({ action: "emit", event: "open-settings-modal", payload: { tab: "account", settingId: "quillory-account" } });
  assert.equal(sent.ok, true, JSON.stringify(sent));
  const block = w.page.locator('[data-setting-id="quillory-account"]');
  await block.getByText("Sign-in expired", { exact: true }).waitFor();
  assert.equal(await block.getByText("Connected", { exact: true }).count(), 0);
  await block.getByRole("button", { name: "Sign in again", exact: true }).waitFor();
}

const settingsFor = (address) => ({
  "settings.json": { onboarding: { completed: true }, auto_launch_default_applied_v1: true, local_api_base: address, use_local_ql: true },
});

describe("cloud pages when the fake cloud fails", () => {
  // The fake starts before the program, whose settings name its address.
  let cloud = null;
  let settings = {};
  const live = useCoreAndBrowser({
    prepare: async (dataFolder) => {
      cloud = await startFakeCloud();
      settings = settingsFor(cloud.address);
      await writeFile(path.join(dataFolder, "settings.json"), JSON.stringify(settings["settings.json"]));
    },
  });
  let workspace = null;
  before(async () => {
    workspace = await signIn(live.core);
  });
  after(async () => {
    await cloud?.stop();
  });
  const dashboard = () => openWindow(live.browser, live.core, "dashboard", { storage: { selected_workspace: workspace, use_local_ql: "true" } });

  // Settings › Templates: "Load their version" was a toast's button under the
  // open editor, which kept the pointer from it: the click closed the
  // editor, nothing was read, and the list kept the old name and its red
  // "out of date" line.
  it("a template saved after a teammate's change: the editor loads their version, and the change made again is taken", async () => {
    const w = await dashboard();
    await w.page.locator('[data-view="Dashboard"]').waitFor();
    await w.page.keyboard.press("Control+Comma");
    await w.page.getByTestId("settings-navigation").getByRole("tab", { name: "Templates", exact: true }).click();
    const tab = w.page.getByTestId("templates-settings");
    const card = tab.locator('[data-template-id="quillory:weekly-sync"]');
    await card.locator("button[aria-expanded]").click();
    await card.getByRole("button", { name: "Edit", exact: true }).click();
    const editor = w.page.getByRole("dialog", { name: "Edit Workspace Template" });
    const instructions = editor.getByRole("textbox", { name: "Summary instructions" });
    await instructions.fill("Only the decisions.");

    // Meanwhile a teammate renames it: the workspace's revision r1 becomes r2.
    const context = { workspaceId: workspace, useStaging: false, useLocal: true };
    const listed = await invoke(live.core, "get_quillory_summary_templates", { request: { context } });
    const template = listed.value.snapshot.templates.find((t) => t.id === "weekly-sync");
    const theirs = { ...template, name: "Weekly sync (team)", instructions: "Decisions first." };
    const changed = await invoke(live.core, "upsert_quillory_summary_template", { request: { context, templateId: "weekly-sync", template: theirs, revision: "r1" } });
    assert.equal(changed.value?.snapshot?.revision, "r2", JSON.stringify(changed));

    await editor.getByRole("button", { name: "Save & sync" }).click();
    await editor.getByRole("alert").getByText(/Revision r1 is out of date.*Load their version, then make your change again\./).waitFor();
    await tab.getByText(/Revision r1 is out of date/).waitFor();
    const reads = async () => (await cloud.requests()).filter((r) => r.method === "GET" && r.path === "/v3/rest/recorder/summary-templates").length;
    const readsBefore = await reads();
    await editor.getByRole("button", { name: "Load their version" }).click();
    // Their version, read from the cloud, in the editor and in the list; the conflict is gone.
    await waitUntil(async () => (await editor.getByRole("textbox", { name: "Name" }).inputValue()) === "Weekly sync (team)", "their name in the editor");
    assert.ok((await reads()) > readsBefore, "Load their version did not read the workspace's templates");
    assert.equal(await instructions.inputValue(), "Decisions first.");
    await card.getByText("Weekly sync (team)", { exact: true }).waitFor();
    assert.equal(await w.page.getByText(/out of date/).count(), 0);

    // The change made again is based on their revision, and the cloud takes it.
    await instructions.fill("Decisions first, then the risks.");
    await editor.getByRole("button", { name: "Save & sync" }).click();
    await editor.waitFor({ state: "detached" });
    const put = (await cloud.requests()).filter((r) => r.method === "PUT" && r.path === "/v3/rest/recorder/summary-templates/weekly-sync").at(-1);
    const body = JSON.parse(put.body);
    assert.equal(body.revision, "r2");
    assert.deepEqual([body.template.name, body.template.instructions], ["Weekly sync (team)", "Decisions first, then the risks."]);
    await w.close();
  });

  it("stopped: the sidebar is not synced, Ctrl+K says it could not search, and Recent says so in the user's words", async () => {
    const w = await dashboard();
    const hosted = w.page.getByTestId("hosted-group");
    await hosted.getByText("Synced with Quillory", { exact: true }).waitFor();
    await hosted.getByText("Product", { exact: true }).waitFor();
    await cloud.stop();

    // The palette's live search fails: that is not "No matches".
    await w.page.keyboard.press("Control+k");
    const palette = w.page.getByRole("dialog");
    await palette.getByRole("textbox", { name: "Search" }).fill("zebra crossing");
    const failed = palette.getByTestId("live-search-failed");
    await failed.waitFor();
    assert.match(await failed.innerText(), /Quillory could not be searched\s+Quillory cannot be reached\. Check your internet connection, then try again\./);
    assert.equal(await palette.getByText("No matches").count(), 0);
    await w.page.keyboard.press("Escape");

    // A new start of the page lists again, and that listing fails.
    await w.page.reload();
    const alert = hosted.getByRole("alert");
    await alert.waitFor();
    assert.equal(await alert.innerText(), "Hosted Collections are unavailable: Quillory cannot be reached. Check your internet connection, then try again.");
    await hosted.getByText("Not synced with Quillory", { exact: true }).waitFor();
    assert.equal(await hosted.getByText("Synced with Quillory", { exact: true }).count(), 0);
    assert.equal(await hosted.getByText("No Collections", { exact: true }).count(), 0);

    // The Recent list's failure, in the user's words.
    await w.page.getByRole("button", { name: "Recent", exact: true }).click();
    const banner = w.page.getByRole("alert").filter({ hasNotText: "Hosted Collections" }).first();
    await banner.waitFor();
    const said = await w.page.locator("body").innerText();
    assert.doesNotMatch(said, RAW_TEXTS, said);
    await w.close();
  });

  it("restarted, so the sign-in is refused: the sidebar, the palette and Settings offer Sign in again", async () => {
    cloud = await startFakeCloud(["--port", new URL(settings["settings.json"].local_api_base).port]);
    const w = await dashboard();
    const hosted = w.page.getByTestId("hosted-group");
    await hosted.getByRole("button", { name: "Sign in again" }).waitFor();
    assert.equal(await hosted.getByText("Synced with Quillory", { exact: true }).count(), 0);

    await settingsOfferSignInAgain(w, live.core);
    await w.page.getByRole("button", { name: "Back to app" }).click();

    // The palette cannot read who the user is: it says so, with the way on.
    await w.page.keyboard.press("Control+k");
    const problem = w.page.getByRole("dialog").getByTestId("cloud-search-problem");
    await problem.getByRole("button", { name: "Sign in again" }).waitFor();
    assert.doesNotMatch(await problem.innerText(), /status 401|Unauthorized/);
    await w.close();
  });
});

describe("a workspace of 1,003 Collections at the start", () => {
  let cloud = null;
  const live = useCoreAndBrowser({
    prepare: async (dataFolder) => {
      // The seeded workspace and a thousand more Collections of Charles's.
      const seedFile = path.join(dataFolder, "..", "..", "seed-1003.json");
      const defaults = JSON.parse(await readFile(path.resolve(here, "..", "..", "tools", "fake_cloud", "default_seed.json"), "utf8"));
      for (let i = 0; i < 1000; i++) {
        defaults.folders.push({ id: 5000 + i, organization_id: 1, public_id: `bulk-${i}`, name: `Bulk ${String(i).padStart(4, "0")}`, permission: "shared", creator_id: 102, created_at: "2026-11-02T09:00:00.000000+00:00", updated_at: "2026-11-02T09:00:00.000000+00:00", items: [] });
      }
      await writeFile(seedFile, JSON.stringify(defaults));
      cloud = await startFakeCloud(["--seed", seedFile]);
      await writeFile(path.join(dataFolder, "settings.json"), JSON.stringify(settingsFor(cloud.address)["settings.json"]));
    },
  });
  after(async () => {
    await cloud?.stop();
  });

  it("the sidebar says it is loading until the list comes, never that there are none", async () => {
    const workspace = await signIn(live.core);
    const w = await openWindow(live.browser, live.core, "dashboard", { storage: { selected_workspace: workspace, use_local_ql: "true" } });
    const hosted = w.page.getByTestId("hosted-group");
    await hosted.waitFor();
    // Every look until the listing answered: loading, and no empty group.
    const seen = [];
    for (const giveUp = Date.now() + PAGE_TIMEOUT_MS; ; ) {
      const text = await hosted.innerText();
      seen.push(text);
      if (text.includes("Private notes")) break;
      assert.ok(Date.now() < giveUp, `the Collections never came:\n${text}`);
      assert.doesNotMatch(text, /No Collections|No pinned Collections|Synced with Quillory/, text);
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.ok(seen.some((t) => t.includes("Loading Collections…") && t.includes("Syncing with Quillory…")), seen.join("\n---\n"));
    await hosted.getByText("Synced with Quillory", { exact: true }).waitFor();
    await w.close();
  });
});

describe("a stored sign-in whose refresh token the fake refuses", () => {
  let cloud = null;
  const live = useCoreAndBrowser({
    prepare: async (dataFolder) => {
      cloud = await startFakeCloud();
      // The workspace the earlier run chose, as its picker stored it.
      await writeFile(path.join(dataFolder, "settings.json"), JSON.stringify({ ...settingsFor(cloud.address)["settings.json"], selected_workspace: "analytical-engines" }));
      // An earlier run's sign-in: its access token has run out, and this
      // fake never issued its refresh token, so it answers "invalid_grant".
      const stale = { access_token: "stale-access", refresh_token: "refresh-of-another-run", expiry: "2026-01-01T00:00:00+00:00", use_staging: false, environment: "local", lifetime_secs: 300 };
      await writeFile(path.join(dataFolder, ".auth_tokens"), JSON.stringify(stale), { mode: 0o600 });
    },
  });
  after(async () => {
    await cloud?.stop();
  });

  it("the sidebar and Settings offer Sign in again, and never say Connected", async () => {
    const workspace = "analytical-engines";
    const w = await openWindow(live.browser, live.core, "dashboard", { storage: { selected_workspace: workspace, use_local_ql: "true" } });
    const hosted = w.page.getByTestId("hosted-group");
    await hosted.getByRole("button", { name: "Sign in again" }).waitFor();
    assert.equal(await hosted.getByText("Synced with Quillory", { exact: true }).count(), 0);
    const refused = (await cloud.requests()).filter((r) => r.path.endsWith("/protocol/openid-connect/token") && r.body.includes("grant_type=refresh_token"));
    assert.ok(refused.length > 0, "the program never asked the fake to refresh its token");

    await settingsOfferSignInAgain(w, live.core);
    const said = await w.page.locator("body").innerText();
    assert.doesNotMatch(said, /invalid_grant|Token refresh failed/, said);
    await w.close();
  });
});
