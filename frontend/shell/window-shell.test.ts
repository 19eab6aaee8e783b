import { afterEach, describe, expect, it } from "vitest";

import { createMemoryTransport, installTransport } from "./bridge";
import { setWindowPosition, startWindowDrag } from "./window-shell";

describe("window shell", () => {
  afterEach(() => installTransport(null));

  it("asks the host to drag and place the page's own window", async () => {
    const host = createMemoryTransport({ label: "main" });
    installTransport(host);
    await startWindowDrag();
    await setWindowPosition(1576, 488);
    expect(host.windowOperations).toEqual([{ op: "start_dragging" }, { op: "set_position", x: 1576, y: 488 }]);
  });

  it("says so where the page has no window of its own", async () => {
    const { window: _none, ...windowless } = createMemoryTransport({ label: "main" });
    installTransport(windowless);
    await expect(startWindowDrag()).rejects.toThrow("This page has no window of its own to move.");
  });
});
