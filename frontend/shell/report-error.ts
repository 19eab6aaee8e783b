// Front-end error reports and event lines in the program's own log.

import { invoke } from "./bridge";
import { readWindowLabel } from "./window-label";

/** Reports an error to the core's log; never throws. */
export function reportError(source: string, message: string, stack?: string | null): void {
  const windowLabel = readWindowLabel() ?? "unknown";
  let call: Promise<unknown>;
  try {
    call = invoke("log_frontend_error", { windowLabel, source, message, stack: stack ?? null });
  } catch {
    console.error(`[${source}]`, message, stack ?? "");
    return;
  }
  call.catch(() => {
    // Reporting is fire-and-forget: its own failure is ignored.
  });
}

/** A line in the program's log from a view; fire-and-forget. */
export function logFrontendEvent(message: string): void {
  const windowLabel = readWindowLabel() ?? "unknown";
  try {
    invoke("log_frontend_event", { windowLabel, message }).catch(() => {});
  } catch {
    // The bridge is missing: nothing to log to.
  }
}

function describe(reason: unknown): { message: string; stack: string | null } {
  if (reason instanceof Error) return { message: reason.message, stack: reason.stack ?? null };
  if (typeof reason === "string") return { message: reason, stack: null };
  try {
    return { message: JSON.stringify(reason), stack: null };
  } catch {
    return { message: String(reason), stack: null };
  }
}

/** Installs the page-wide capture of unhandled errors and rejections. */
export function installGlobalErrorCapture(target: Window = window): void {
  target.addEventListener("error", (event: ErrorEvent) => {
    const detail = event.error ? describe(event.error) : { message: event.message, stack: null };
    reportError("window.onerror", event.message || detail.message, detail.stack);
  });
  target.addEventListener("unhandledrejection", (event: PromiseRejectionEvent) => {
    const detail = describe(event.reason);
    reportError("unhandledrejection", detail.message, detail.stack);
  });
}
