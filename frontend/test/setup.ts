import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

// Each test file must start from globals no other file has touched: this
// runs once per file, so finding its own mark means two files share one
// global context and state could leak from one into the other.
const contextMark = Symbol.for("quillory.test-file-context");
const globals = globalThis as { [contextMark]?: boolean };
if (globals[contextMark]) {
  throw new Error("test files share one global context: run Vitest with at least two workers (maxWorkers) or an isolating pool");
}
globals[contextMark] = true;

// Waiting helpers (findBy…, waitFor) wait for what must appear, so a long
// bound only matters when a test would fail anyway; the default 1 s is too
// short on a machine busy with the native suites.
configure({ asyncUtilTimeout: 15_000 });

// Each test starts from an empty document.
afterEach(() => cleanup());
