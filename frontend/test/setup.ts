import { cleanup, configure } from "@testing-library/react";
import { toast } from "sonner";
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

// Each test starts from an empty document, and with no toast: Sonner keeps
// its toasts in one store for the whole file, and a case's toast left there
// can keep the next case's toast of the same title from being drawn.
afterEach(() => {
  cleanup();
  toast.dismiss();
});
