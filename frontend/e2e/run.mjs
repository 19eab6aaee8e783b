// Runs the browser test files in this one process, in name order, so that
// they share one Chromium (started once instead of once per file); each file
// still starts its own program and opens its own browser contexts (see
// useCoreAndBrowser). Arguments, if any, pick the files whose names contain
// one of them: `node --test-reporter=spec e2e/run.mjs windows`.

import { readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const wanted = process.argv.slice(2);
const files = readdirSync(here)
  .filter((name) => name.endsWith(".test.mjs"))
  .filter((name) => wanted.length === 0 || wanted.some((part) => name.includes(part)))
  .sort();
if (files.length === 0) {
  throw new Error(`no browser test file in ${here} matches ${JSON.stringify(wanted)}`);
}
for (const name of files) {
  await import(pathToFileURL(path.join(here, name)).href);
}
