// The front end's type-check step: writes the command types from the core's
// command table, then runs the TypeScript compiler, ESLint and the check
// that no module imports from a higher floor or in a circle. Each stage runs
// even when an earlier one failed, so one run reports everything.
//
//   node typecheck.mjs [--cache-dir <folder>]
// With a cache folder, the compiler and ESLint keep what they learnt there
// and check again only what changed.

import { spawnSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const cacheAt = args.indexOf("--cache-dir");
const cacheDir = cacheAt >= 0 ? path.resolve(args[cacheAt + 1]) : null;

function run(label, argv) {
  const result = spawnSync(process.execPath, argv, { cwd: here, stdio: "inherit" });
  if (result.status !== 0) console.error(`typecheck: ${label} failed`);
  return result.status === 0;
}

const generated = run("generating the command types", [
  path.join(here, "..", "tools", "command_types", "gen-command-types.mjs"),
  path.join(here, ".."),
  path.join(here, "shell", "generated", "commands.ts"),
]);
const tscArgs = ["node_modules/typescript/bin/tsc", "--noEmit", "-p", "tsconfig.json"];
if (cacheDir) tscArgs.push("--incremental", "--tsBuildInfoFile", path.join(cacheDir, "frontend.tsbuildinfo"));
const typed = generated && run("the type check", tscArgs);
const eslintArgs = ["node_modules/eslint/bin/eslint.js", "--max-warnings", "0", "."];
if (cacheDir) eslintArgs.push("--cache", "--cache-location", path.join(cacheDir, "frontend.eslintcache"));
const linted = run("ESLint", eslintArgs);
const acyclic = run("the import floor and circle check", [path.join(here, "import-floors.mjs")]);
process.exit(generated && typed && linted && acyclic ? 0 : 1);
