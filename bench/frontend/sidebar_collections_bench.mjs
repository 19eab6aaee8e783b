// The dashboard's sidebar over a workspace of 1,000 Collections, through the
// real core and the fake cloud program (ql-fake-cloud, seeded with the
// default rows plus 1,000 Collections the signed-in person made), in
// Chromium at the dashboard window's size:
//  - the listing's own time: every page of list_quillory_folders, one after
//    another, over the core's bridge, as one listing asks for them; median
//    of 5 runs;
//  - the sidebar drawn: from the dashboard page's navigation to the frame
//    that shows the last of the person's Collections in the sidebar (the
//    sidebar and the workspace browser both start at once and both want the
//    whole list); median of 5 loads.
// Target: the sidebar drawn within 1.5 times the listing's own time.
//
//   QL_PROGRAM=build/bench/quillory-recorder \
//   QL_FAKE_CLOUD=build/bench/bench/frontend/ql-fake-cloud \
//     node bench/frontend/sidebar_collections_bench.mjs
// (build/bench/bench/frontend/bench_sidebar_collections sets both.)

import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchBrowser, openWindow, startCore } from "../../frontend/e2e/harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "..", "..");
// The bench build makes the fake beside this script's launcher.
const FAKE_CLOUD = process.env.QL_FAKE_CLOUD ?? path.join(root, "build", "bench", "bench", "frontend", "ql-fake-cloud");
if (!existsSync(FAKE_CLOUD)) {
  console.error(`No fake cloud program at ${FAKE_CLOUD}: build the bench preset's ql-fake-cloud, or name one in QL_FAKE_CLOUD.`);
  process.exit(2);
}
const COLLECTIONS = Number(process.env.QL_BENCH_COLLECTIONS ?? 1000);
const RUNS = 5;
const TARGET_RATIO = 1.5;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function seedFile(dir) {
  const seed = JSON.parse(await readFile(path.join(root, "tools", "fake_cloud", "default_seed.json"), "utf8"));
  const signedIn = seed.users.find((u) => u.sub === seed.identity.sub);
  const workspace = seed.workspaces.find((w) => String(w.id) === String(signedIn.organization_id));
  const day = Date.UTC(2026, 10, 1);
  for (let i = 0; i < COLLECTIONS; i++) {
    const at = new Date(day + i * 60_000).toISOString();
    seed.folders.push({ id: 100_000 + i, organization_id: workspace.id, public_id: `bench-${i}`, name: `Bench Collection ${String(i).padStart(4, "0")}`, permission: "private", creator_id: signedIn.id, created_at: at, updated_at: at, items: [] });
  }
  const file = path.join(dir, "seed.json");
  await writeFile(file, JSON.stringify(seed));
  return { file, workspace };
}

function startFakeCloud(seed) {
  const child = spawn(FAKE_CLOUD, ["--seed", seed, "--sign-in-at-once"], { stdio: ["ignore", "pipe", "pipe"] });
  process.once("exit", () => child.kill("SIGKILL"));
  return new Promise((resolve, reject) => {
    let out = "";
    child.once("exit", (code) => reject(new Error(`the fake cloud ended (${code}): ${out}`)));
    child.stdout.on("data", (d) => {
      out += d;
      const m = /^fake cloud: (http:\/\/127\.0\.0\.1:\d+)$/m.exec(out);
      if (m) resolve({ address: m[1], stop: () => child.kill("SIGTERM") });
    });
  });
}

async function invoke(core, cmd, args = {}) {
  const response = await fetch(`${core.origin}/invoke`, {
    method: "POST",
    headers: { "content-type": "application/json", "x-ql-token": core.token },
    body: JSON.stringify({ cmd, args, label: "dashboard" }),
  });
  const body = await response.json();
  if (!body.ok) throw new Error(`${cmd}: ${JSON.stringify(body)}`);
  return body.value;
}

async function waitFor(check, what, ms = 60_000) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// The login window's road as the fake leads it (it signs in at once):
// the authorisation address, its redirect to the program's callback, and
// the callback handed to the window's navigation rule.
async function signIn(core) {
  const url = await invoke(core, "start_auth_flow", { useLocal: true });
  await waitFor(() => core.output().includes("[shell] create auth"), "the login window");
  await core.control({ action: "navigate", label: "auth", url });
  const answer = await fetch(url, { redirect: "manual" });
  const callback = answer.headers.get("location") ?? "";
  if (!callback.startsWith("quillory://callback?code=")) throw new Error(`no callback: ${answer.status} ${callback}`);
  await core.control({ action: "navigate", label: "auth", url: callback });
  await waitFor(() => core.output().includes("[event] auth-completed"), "the sign-in");
}

// The workspace as the picker names it; a fake that keys workspaces by their
// number only takes that.
async function chooseWorkspace(core, workspace) {
  for (const id of [workspace.segment_identifier, String(workspace.id)]) {
    await invoke(core, "set_selected_workspace", { workspaceId: id });
    const context = { workspaceId: id, useStaging: false, useLocal: true };
    try {
      const reply = await invoke(core, "list_quillory_folders", { request: { context, page: 1, pageSize: 100, filter: { includeSubfolders: true } } });
      if (reply?.authenticated === true) return context;
    } catch {
      // not a name this fake knows the workspace by
    }
  }
  throw new Error("the fake cloud answers no listing for the seeded workspace");
}

// Waits until the fake has taken no request for two seconds.
async function quiet(cloud) {
  let last = -1;
  let still = 0;
  while (still < 4) {
    await new Promise((resolve) => setTimeout(resolve, 500));
    const count = (await (await fetch(`${cloud.address}/__fake/requests`)).json()).length;
    still = count === last ? still + 1 : 0;
    last = count;
  }
}

async function listingTime(core, context) {
  const start = performance.now();
  let pages = 0;
  for (let page = 1; ; page++) {
    const reply = await invoke(core, "list_quillory_folders", { request: { context, page, pageSize: 100, filter: { includeSubfolders: true } } });
    pages++;
    if (reply.hasMore !== true) return { ms: performance.now() - start, pages };
  }
}

const dir = await mkdtemp(path.join(os.tmpdir(), "ql-sidebar-bench-"));
const { file, workspace } = await seedFile(dir);
const cloud = await startFakeCloud(file);
const core = await startCore({ dataFiles: { "settings.json": { local_api_base: cloud.address, use_local_ql: true } } });
const browser = await launchBrowser();
try {
  await signIn(core);
  const context = await chooseWorkspace(core, workspace);
  const listings = [];
  let pages = 0;
  for (let run = 0; run < RUNS; run++) {
    const one = await listingTime(core, context);
    listings.push(one.ms);
    pages = one.pages;
  }
  await quiet(cloud);
  const last = `Bench Collection ${String(COLLECTIONS - 1).padStart(4, "0")}`;
  const draws = [];
  for (let run = 0; run < RUNS; run++) {
    const storage = { selected_workspace: context.workspaceId, use_local_ql: "true", use_staging: "false" };
    const w = await openWindow(browser, core, "dashboard", { storage });
    const drawn = await w.page.evaluate(
      (name) =>
        new Promise((resolve) => {
          const shows = () => [...document.querySelectorAll('[data-testid="hosted-collection"]')].some((e) => e.textContent?.includes(name));
          const done = () => requestAnimationFrame(() => resolve(performance.now()));
          if (shows()) return done();
          const observer = new MutationObserver(() => {
            if (!shows()) return;
            observer.disconnect();
            done();
          });
          observer.observe(document.body, { childList: true, subtree: true, characterData: true });
        }),
      last,
    );
    draws.push(drawn);
    await w.close();
    // What the page started after drawing (the search index's own listing)
    // ends before the next load is timed.
    await quiet(cloud);
  }
  const listing = median(listings);
  const sidebar = median(draws);
  console.log(`the listing's own time (${pages} pages of list_quillory_folders, ${COLLECTIONS} Collections beside the seeded ones): median ${listing.toFixed(0)} ms, runs ${listings.map((m) => m.toFixed(0)).join(", ")}`);
  console.log(`navigation to the sidebar showing the last Collection: median ${sidebar.toFixed(0)} ms, runs ${draws.map((m) => m.toFixed(0)).join(", ")}`);
  const ratio = sidebar / listing;
  console.log(`ratio ${ratio.toFixed(2)}; target within ${TARGET_RATIO}: ${ratio <= TARGET_RATIO ? "met" : "MISSED"}`);
} finally {
  await browser.close();
  await core.stop();
  cloud.stop();
  await rm(dir, { recursive: true, force: true });
}
