// @vitest-environment node
// The import check on small trees of its own: an import from a higher floor
// and a circle fail it, naming the modules; imports downwards and within a
// floor, and tests importing anything, pass.

import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";

const CHECK = path.join(__dirname, "import-floors.mjs");
const trees: string[] = [];

/** Runs the check on a tree of `files` (path: source). */
function check(files: Record<string, string>): { status: number | null; stderr: string } {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "import-floors-"));
  trees.push(root);
  for (const [file, source] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
    fs.writeFileSync(path.join(root, file), source);
  }
  const run = spawnSync(process.execPath, [CHECK, root], { encoding: "utf8", cwd: __dirname });
  return { status: run.status, stderr: run.stderr };
}

afterEach(() => {
  for (const root of trees.splice(0)) fs.rmSync(root, { recursive: true, force: true });
});

describe("the import floors", () => {
  it.each([
    ["a page folder below the dashboard", "library/recordings/view.tsx", "dashboard/dock.ts", "../../dashboard/dock"],
    ["the library below the settings", "library/onboarding/flow.tsx", "settings/account/pick.ts", "../../settings/account/pick"],
    ["the ground below every page", "shell/events.ts", "recording/status.ts", "../recording/status"],
    ["the workspace's plain modules below its browser", "workspace/model.ts", "workspace/page.tsx", "./page"],
  ])("refuses an import from a higher floor: %s", (_, from, to, specifier) => {
    const run = check({ [from]: `import { x } from "${specifier}";\nexport const y = x;\n`, [to]: "export const x = 1;\n" });
    expect(run.status).toBe(1);
    expect(run.stderr).toContain(`import from a higher floor: ${from} -> ${to}`);
  });

  it("lets modules import downwards and within their floor, and tests import anything", () => {
    const run = check({
      "shell/bridge.ts": "export const invoke = 1;\n",
      "ui/dock-placement.ts": 'import { invoke } from "../shell/bridge";\nexport const dock = invoke;\n',
      "library/recordings/view.tsx": 'import { dock } from "../../ui/dock-placement";\nimport { row } from "../row";\nexport const view = dock + row;\n',
      "library/row.ts": "export const row = 1;\n",
      "dashboard/dock.tsx": 'import { view } from "../library/recordings/view";\nexport const d = view;\n',
      "ui/kit.test.tsx": 'import { d } from "../dashboard/dock";\nexport const t = d;\n',
    });
    expect(run.stderr).toBe("");
    expect(run.status).toBe(0);
  });

  it("refuses modules that import each other in a circle", () => {
    const run = check({
      "library/a.ts": 'import { b } from "./b";\nexport const a = b;\n',
      "library/b.ts": 'import type { a } from "./a";\nexport const b: typeof a | 1 = 1;\n',
    });
    expect(run.status).toBe(1);
    expect(run.stderr).toContain("import circle: library/a.ts, library/b.ts");
  });
});
