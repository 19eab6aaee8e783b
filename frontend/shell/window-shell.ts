// What a page asks its host to do to windows and to the program: move its
// own window with the mouse button held down on it (the host hands the drag
// to the window manager), place it, show, hide or destroy it, read where it
// is and on which monitor, answer its window's close request, and end or
// restart the program. A page with no
// window of its own (in a browser) gets a clear error, which the callers
// log.

import { transport, type WindowOperation } from "./bridge";
import { useListen } from "./listeners";

function ownWindow() {
  const t = transport();
  if (!t.window) throw new Error("This page has no window of its own to move.");
  return t.window.bind(t);
}

async function run(operation: WindowOperation): Promise<unknown> {
  return ownWindow()(operation);
}

export async function startWindowDrag(): Promise<void> {
  await run({ op: "start_dragging" });
}

/** Places the window, in logical pixels unless `unit` says physical. */
export async function setWindowPosition(x: number, y: number, unit?: "logical" | "physical"): Promise<void> {
  await run(unit ? { op: "set_position", x, y, unit } : { op: "set_position", x, y });
}

export async function showWindow(): Promise<void> {
  await run({ op: "show" });
}

/** Hides this window, or the one labelled `target`. */
export async function hideWindow(target?: string): Promise<void> {
  await run(target ? { op: "hide", target } : { op: "hide" });
}

/** Closes this window for good (the host answers first). */
export async function destroyWindow(): Promise<void> {
  await run({ op: "destroy" });
}

export interface ScreenPoint {
  x: number;
  y: number;
}

export interface MonitorInfo {
  name: string | null;
  position: ScreenPoint;
  size: { width: number; height: number };
  workArea: { x: number; y: number; width: number; height: number };
  scaleFactor: number;
}

/** The window's outer position, physical pixels. */
export async function outerPosition(): Promise<ScreenPoint> {
  return (await run({ op: "outer_position" })) as ScreenPoint;
}

export async function scaleFactor(): Promise<number> {
  return Number(await run({ op: "scale_factor" }));
}

export async function currentMonitor(): Promise<MonitorInfo | null> {
  return ((await run({ op: "current_monitor" })) as MonitorInfo | null) ?? null;
}

/** Ends the program with `code`. */
export async function exitProcess(code = 0): Promise<void> {
  await run({ op: "exit", code });
}

/** Starts the program again. */
export async function relaunch(): Promise<void> {
  await run({ op: "restart" });
}

/**
 * Answers the user's request to close this page's window (its title bar's
 * close, the window manager's close key): runs `handler` while the window
 * is still open, then closes the window for good. While a page listens, the
 * host leaves the closing to it (a page that never closes its window loses
 * it a few seconds later anyway).
 */
export function useOwnCloseRequest(handler: () => void | Promise<void>, tag: string): void {
  useListen(
    "window-close-requested",
    () =>
      void (async () => {
        try {
          await handler();
        } catch (error) {
          console.error(`[${tag}] Closing work failed:`, error);
        }
        await destroyWindow().catch((error) => console.error(`[${tag}] Failed to close the window:`, error));
      })(),
    tag,
  );
}
