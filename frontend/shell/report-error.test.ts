import { describe, expect, it } from "vitest";
import { memoryHost } from "../test/host";
import { CONSOLE_FORWARD_LIMIT_PER_MINUTE, installConsoleForwarding, installGlobalErrorCapture } from "./report-error";

function quietConsole(): Console {
  return { ...console, error: () => {}, warn: () => {} } as Console;
}

describe("console forwarding", () => {
  it("sends errors to log_frontend_error and warnings to log_frontend_event, naming the window", () => {
    const host = memoryHost("dashboard");
    host.handle("log_frontend_error", () => null);
    host.handle("log_frontend_event", () => null);
    const target = quietConsole();
    const restore = installConsoleForwarding(target);
    const failure = new Error("boom");
    target.error("[Library] Failed to load:", failure);
    target.warn("slow", { ms: 900 });
    restore();
    target.error("after restore");
    expect(host.calls).toEqual([
      {
        cmd: "log_frontend_error",
        args: { windowLabel: "dashboard", source: "console.error", message: "[Library] Failed to load: boom", stack: failure.stack },
      },
      { cmd: "log_frontend_event", args: { windowLabel: "dashboard", message: 'console.warn: slow {"ms":900}' } },
    ]);
  });

  it("still prints the line, and a failing report does not loop back into the console", async () => {
    const host = memoryHost("main");
    const printed: unknown[][] = [];
    const target = { ...console, error: (...a: unknown[]) => printed.push(a), warn: () => {} } as Console;
    installConsoleForwarding(target);
    target.error("first");
    // The core has no such command here: the report fails, quietly.
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(printed).toEqual([["first"]]);
    expect(host.calls.map((c) => c.cmd)).toEqual(["log_frontend_error"]);
  });

  it("forwards at most the limit per minute, then again in the next minute", () => {
    const host = memoryHost("main");
    host.handle("log_frontend_error", () => null);
    let time = 0;
    const target = quietConsole();
    installConsoleForwarding(target, () => time);
    for (let i = 0; i < CONSOLE_FORWARD_LIMIT_PER_MINUTE + 5; i++) target.error(`line ${i}`);
    expect(host.calls).toHaveLength(CONSOLE_FORWARD_LIMIT_PER_MINUTE);
    time = 60_000;
    target.error("next minute");
    expect(host.calls).toHaveLength(CONSOLE_FORWARD_LIMIT_PER_MINUTE + 1);
  });
});

describe("unhandled errors", () => {
  it("reports a page's error as an error, and the engine's deferred layout notice as an ordinary line", () => {
    const host = memoryHost("dashboard");
    host.handle("log_frontend_error", () => null);
    host.handle("log_frontend_event", () => null);
    const target = new EventTarget() as unknown as Window;
    installGlobalErrorCapture(target);
    const failure = new Error("boom");
    target.dispatchEvent(new ErrorEvent("error", { message: "Uncaught Error: boom", error: failure }));
    target.dispatchEvent(new ErrorEvent("error", { message: "ResizeObserver loop completed with undelivered notifications." }));
    target.dispatchEvent(new ErrorEvent("error", { message: "ResizeObserver loop limit exceeded" }));
    expect(host.calls).toEqual([
      { cmd: "log_frontend_error", args: { windowLabel: "dashboard", source: "window.onerror", message: "Uncaught Error: boom", stack: failure.stack } },
      { cmd: "log_frontend_event", args: { windowLabel: "dashboard", message: "ResizeObserver loop completed with undelivered notifications." } },
      { cmd: "log_frontend_event", args: { windowLabel: "dashboard", message: "ResizeObserver loop limit exceeded" } },
    ]);
  });
});
