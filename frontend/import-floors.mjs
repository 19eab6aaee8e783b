// Fails when a front-end module imports one on a higher floor, or when
// modules import each other in a circle, type imports included: either means
// a shared piece belongs in a module of its own, below the modules that use
// it. Prints each such import and each circle it finds.
//
//   node import-floors.mjs [folder]
// A folder other than the front end's own (a test's tree) is checked
// against the same floors, without the standing imports.

import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

const own = path.dirname(fileURLToPath(import.meta.url));
const here = process.argv[2] ? path.resolve(process.argv[2]) : own;
const SKIP = new Set(["node_modules", "dist", "stub-dist", "e2e"]);
const EXTENSIONS = [".ts", ".tsx", "/index.ts", "/index.tsx"];

function sources(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const at = path.join(dir, entry.name);
    if (entry.isDirectory()) return SKIP.has(entry.name) ? [] : sources(at);
    return /\.tsx?$/.test(entry.name) && !entry.name.endsWith(".d.ts") ? [at] : [];
  });
}

function resolve(from, specifier) {
  if (!specifier.startsWith(".")) return null;
  const base = path.resolve(path.dirname(from), specifier);
  for (const candidate of [base, ...EXTENSIONS.map((ext) => base.replace(/\.js$/, "") + ext)]) {
    if (fs.existsSync(candidate) && fs.statSync(candidate).isFile()) return candidate;
  }
  return null;
}

// The floors, from the ground up: a module imports only from its own floor
// and those below it. A module's floor is that of the longest entry naming
// it (a folder ends in "/"; "folder/*.ts" is the folder's own .ts modules).
// Tests, the test helpers and the tool scripts at the top level stand on no
// floor: a test renders a module with the pages that really use it.
const FLOORS = [
  // The bridge, events and storage, the component kit, and the drag data and
  // hosted Collections that pages of every floor pass around.
  ["shell/", "ui/", "workspace/drag-data.ts", "workspace/hosted-collections.ts"],
  ["recording/"],
  ["dictation/"],
  ["library/"],
  // The workspace's other plain modules (its records, the Collection
  // listing, the offline copy), which use the library's recording records.
  ["workspace/*.ts"],
  ["settings/"],
  ["recording-detail/"],
  // The workspace browser, and the live views of a capture, which use the
  // recording page's parts.
  ["workspace/", "capture/"],
  ["dashboard/"],
  ["views/", "main.tsx"],
];

// Imports that run up today, each to be moved down and then struck from
// here; one that is gone from the code must go from here too.
const STANDING = new Set([
  "library/search/cloud-search-context.ts -> workspace/collection-listing.ts",
  "recording/capture-bot-check.ts -> workspace/workspace-model.ts",
  "recording/capture-bot-check.ts -> workspace/workspace-recordings-model.ts",
  "recording-detail/cloud-capture.tsx -> workspace/media-card.tsx",
  "recording-detail/detail-text.ts -> workspace/media-card.tsx",
]);

function matches(rel, entry) {
  if (entry.endsWith("/*.ts")) {
    const folder = entry.slice(0, -"*.ts".length);
    return rel.startsWith(folder) && !rel.slice(folder.length).includes("/") && rel.endsWith(".ts");
  }
  return entry.endsWith("/") ? rel.startsWith(entry) : rel === entry;
}

function floorOf(rel) {
  if (/\.test\.tsx?$/.test(rel) || rel.startsWith("test/") || !rel.includes("/") && rel !== "main.tsx") return null;
  let floor = null;
  let longest = -1;
  FLOORS.forEach((entries, level) => {
    for (const entry of entries) {
      if (matches(rel, entry) && entry.length > longest) [floor, longest] = [level, entry.length];
    }
  });
  return floor;
}

const files = sources(here);
const edges = new Map(
  files.map((file) => {
    const info = ts.preProcessFile(fs.readFileSync(file, "utf8"), true, true);
    const targets = info.importedFiles.map((i) => resolve(file, i.fileName)).filter((t) => t !== null);
    return [file, [...new Set(targets)]];
  }),
);

// Tarjan's strongly connected components: each component of more than one
// module (or a module importing itself) is a circle.
let index = 0;
const order = new Map();
const low = new Map();
const stack = [];
const onStack = new Set();
const circles = [];
function visit(file) {
  order.set(file, index);
  low.set(file, index);
  index += 1;
  stack.push(file);
  onStack.add(file);
  for (const next of edges.get(file) ?? []) {
    if (!order.has(next)) {
      visit(next);
      low.set(file, Math.min(low.get(file), low.get(next)));
    } else if (onStack.has(next)) low.set(file, Math.min(low.get(file), order.get(next)));
  }
  if (low.get(file) !== order.get(file)) return;
  const component = [];
  let member;
  do {
    member = stack.pop();
    onStack.delete(member);
    component.push(member);
  } while (member !== file);
  if (component.length > 1 || (edges.get(file) ?? []).includes(file)) circles.push(component);
}
for (const file of files) if (!order.has(file)) visit(file);

for (const circle of circles) console.error(`import circle: ${circle.map((f) => path.relative(here, f)).sort().join(", ")}`);

const upward = [];
const standingSeen = new Set();
for (const [file, targets] of edges) {
  const from = path.relative(here, file);
  const level = floorOf(from);
  if (level === null) continue;
  for (const target of targets) {
    const to = path.relative(here, target);
    const targetLevel = floorOf(to);
    if (targetLevel === null || targetLevel <= level) continue;
    const pair = `${from} -> ${to}`;
    if (STANDING.has(pair)) standingSeen.add(pair);
    else upward.push(pair);
  }
}
for (const pair of upward) console.error(`import from a higher floor: ${pair}`);
const mended = here === own ? [...STANDING].filter((pair) => !standingSeen.has(pair)) : [];
for (const pair of mended) console.error(`no longer imported, strike from STANDING: ${pair}`);
process.exit(circles.length > 0 || upward.length > 0 || mended.length > 0 ? 1 : 0);
