// Window operations that the host performs for the calling window itself:
// moving it with the mouse button held down on it (the host hands the drag
// to the window manager) and placing it (logical pixels). A page with no
// window of its own (in a browser) gets a clear error, which the callers log.

import { transport } from "./bridge";

function ownWindow() {
  const t = transport();
  if (!t.window) throw new Error("This page has no window of its own to move.");
  return t.window.bind(t);
}

export async function startWindowDrag(): Promise<void> {
  await ownWindow()({ op: "start_dragging" });
}

export async function setWindowPosition(x: number, y: number): Promise<void> {
  await ownWindow()({ op: "set_position", x, y });
}
