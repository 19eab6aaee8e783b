// A page's console warnings and errors end in the core's own log file
// (there are no developer tools in the program's windows), and the file
// has them while the program runs, not only once it ends.

import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { describe, it } from "node:test";
import { PAGE_TIMEOUT_MS, openWindow, useCoreAndBrowser } from "./harness.mjs";

describe("a page's console in the core's log", () => {
  // The log file is written while debug logging is on.
  const live = useCoreAndBrowser({ dataFiles: { "settings.json": { debug_logging_enabled: true } } });

  it("a console error and a warning reach recorder.log while the program runs", async () => {
    const w = await openWindow(live.browser, live.core, "settings");
    await w.page.getByTestId("blank-page").waitFor();
    await w.page.evaluate(() => {
      console.error("e2e console error", new Error("marker 7f3a"));
      console.warn("e2e console warning marker 91c2");
    });
    const file = path.join(live.core.dataDir, "logs", "recorder.log");
    let text = "";
    for (const giveUp = Date.now() + PAGE_TIMEOUT_MS; Date.now() < giveUp; ) {
      text = await readFile(file, "utf8").catch(() => "");
      if (text.includes("marker 7f3a") && text.includes("marker 91c2")) break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.match(text, /ERROR .*\[frontend:settings\] console\.error error: e2e console error marker 7f3a/);
    assert.match(text, /INFO .*\[frontend:settings\] console\.warn: e2e console warning marker 91c2/);
    await w.close();
  });
});
