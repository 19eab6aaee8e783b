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

// The engine saying it held some layout notifications over to the next
// frame (a resize answered by another resize): no fault of the page, and
// nothing a user or a developer must act on.
const DEFERRED_LAYOUT_NOTICE = /^ResizeObserver loop (completed with undelivered notifications|limit exceeded)/;

/**
 * Installs the page-wide capture of unhandled errors and rejections. The
 * engine's deferred layout notices go to the log as ordinary lines, not as
 * errors.
 */
export function installGlobalErrorCapture(target: Window = window): void {
  target.addEventListener("error", (event: ErrorEvent) => {
    const detail = event.error ? describe(event.error) : { message: event.message, stack: null };
    const message = event.message || detail.message;
    if (!event.error && DEFERRED_LAYOUT_NOTICE.test(message)) {
      logFrontendEvent(message);
      return;
    }
    reportError("window.onerror", message, detail.stack);
  });
  target.addEventListener("unhandledrejection", (event: PromiseRejectionEvent) => {
    const detail = describe(event.reason);
    reportError("unhandledrejection", detail.message, detail.stack);
  });
}

/** At most this many console lines reach the core per minute of a page. */
export const CONSOLE_FORWARD_LIMIT_PER_MINUTE = 60;

function consoleText(args: unknown[]): { message: string; stack: string | null } {
  let stack: string | null = null;
  const parts = args.map((arg) => {
    if (arg instanceof Error) {
      stack ??= arg.stack ?? null;
      return arg.message;
    }
    if (typeof arg === "string") return arg;
    try {
      return JSON.stringify(arg) ?? String(arg);
    } catch {
      return String(arg);
    }
  });
  return { message: parts.join(" "), stack };
}

/**
 * Sends the page's console warnings and errors to the core's log (there are
 * no developer tools in the program's windows): errors through
 * `log_frontend_error`, warnings through `log_frontend_event`. The console
 * still prints them. A line logged while forwarding is not forwarded again,
 * and a page that floods its console is cut off after the per-minute limit.
 * Returns a function that puts the console back.
 */
export function installConsoleForwarding(target: Console = console, now: () => number = Date.now): () => void {
  const originalError = target.error;
  const originalWarn = target.warn;
  let forwarding = false;
  let windowStart = now();
  let sent = 0;
  const forward = (kind: "error" | "warn", args: unknown[]) => {
    if (forwarding) return;
    const time = now();
    if (time - windowStart >= 60_000) {
      windowStart = time;
      sent = 0;
    }
    if (sent >= CONSOLE_FORWARD_LIMIT_PER_MINUTE) return;
    sent += 1;
    forwarding = true;
    try {
      const { message, stack } = consoleText(args);
      if (kind === "error") {
        reportError("console.error", message, stack);
      } else {
        logFrontendEvent(`console.warn: ${message}`);
      }
    } finally {
      forwarding = false;
    }
  };
  target.error = (...args: unknown[]) => {
    originalError.apply(target, args);
    forward("error", args);
  };
  target.warn = (...args: unknown[]) => {
    originalWarn.apply(target, args);
    forward("warn", args);
  };
  return () => {
    target.error = originalError;
    target.warn = originalWarn;
  };
}
