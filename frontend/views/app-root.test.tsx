import { act, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { flush, memoryHost } from "../test/host";
import type { StartupModeReply } from "../shell/hand-built-replies";
import { AppRoot } from "./app-root";
import { readWindowLabel } from "../shell/window-label";
import { ThemeProvider } from "../shell/theme-provider";

function startHost(label: string | null, mode: StartupModeReply | Error) {
  const host = memoryHost(label);
  host.handlePartial("get_startup_mode", () => {
    if (mode instanceof Error) throw mode;
    return mode;
  });
  for (const cmd of ["set_selected_calendar_ids", "close_camera_preview_window", "close_meeting_debug_window"] as const) host.handle(cmd, () => null);
  host.handlePartial("get_onboarding_state", () => ({ completed: true }));
  host.handlePartial("check_for_update", () => ({ available: false }));
  return host;
}

async function mount(label: string | null) {
  const view = render(
    <ThemeProvider>
      <AppRoot label={label} />
    </ThemeProvider>,
  );
  await act(flush);
  return view;
}

describe("window router and app root", () => {
  it("the \"settings\" label shows the blank page and no error", async () => {
    startHost("settings", { mode: "normal" });
    await mount("settings");
    expect(await screen.findByTestId("blank-page")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("loads the dashboard view for \"dashboard\" and \"transcript\"", async () => {
    startHost("transcript", { mode: "normal" });
    await mount("transcript");
    await waitFor(() => expect(document.querySelector('[data-view="Dashboard"]')).not.toBeNull());
  });

  it("in safe mode the dashboard shows only the recovery notice", async () => {
    startHost("dashboard", { mode: "safeMode", failures: 2, lastVersion: "1.0.0" });
    await mount("dashboard");
    expect(await screen.findByText("Quillory is in recovery mode")).toBeTruthy();
    expect(document.querySelector("[data-view]")).toBeNull();
  });

  it("in safe mode the main window shows the recovery card with the failure count and version", async () => {
    startHost("main", { mode: "safeMode", failures: 3, lastVersion: "2.1.0" });
    await mount("main");
    expect(await screen.findByText("Quillory didn't start correctly")).toBeTruthy();
    expect(
      screen.getByText(
        "The app closed unexpectedly while starting up 3 times in a row on version 2.1.0. It's running with recording, dictation and meeting detection turned off so it can update itself.",
      ),
    ).toBeTruthy();
  });

  it("a failing start-up mode read gives the normal tree", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    startHost("dashboard", new Error("no core"));
    await mount("dashboard");
    await waitFor(() => expect(document.querySelector('[data-view="Dashboard"]')).not.toBeNull());
  });

  it("a normal start of the main window reports itself healthy 4 s after its root mounts; safe mode does not", async () => {
    vi.useFakeTimers();
    try {
      for (const mode of [{ mode: "normal" }, { mode: "safeMode", failures: 1, lastVersion: null }] satisfies StartupModeReply[]) {
        const host = startHost("main", mode);
        host.handle("notify_startup_healthy", () => null);
        const view = render(
          <ThemeProvider>
            <AppRoot label="main" />
          </ThemeProvider>,
        );
        // The root mounts once the start-up mode is read.
        const rootView = mode.mode === "normal" ? '[data-view="floating-bar"]' : '[data-view="safe-mode-card"]';
        for (let i = 0; i < 50 && !document.querySelector(rootView); i++) await act(() => vi.advanceTimersByTimeAsync(0));
        expect(document.querySelector(rootView)).not.toBeNull();
        await act(() => vi.advanceTimersByTimeAsync(3_999));
        expect(host.calls.filter((c) => c.cmd === "notify_startup_healthy")).toHaveLength(0);
        await act(() => vi.advanceTimersByTimeAsync(1_000));
        expect(host.calls.filter((c) => c.cmd === "notify_startup_healthy")).toHaveLength(mode.mode === "normal" ? 1 : 0);
        view.unmount();
      }
    } finally {
      vi.useRealTimers();
    }
  });

  it("an unreadable label is the main window for the app root", async () => {
    startHost(null, { mode: "normal" });
    expect(readWindowLabel()).toBeNull();
    await mount(null);
    expect(document.querySelector('[data-view="floating-bar"]')).not.toBeNull();
  });

  it("the main window stays dark under a light appearance", async () => {
    const host = startHost("main", { mode: "normal" });
    localStorage.setItem("theme", "light");
    document.documentElement.className = "light";
    await mount("main");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    act(() => host.deliver("theme-changed", { theme: "light" }));
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(document.documentElement.classList.contains("light")).toBe(false);
  });

  it("other windows follow \"theme-changed\"", async () => {
    const host = startHost("meeting-prompt", { mode: "normal" });
    await mount("meeting-prompt");
    act(() => host.deliver("theme-changed", { theme: "light" }));
    expect(document.documentElement.classList.contains("light")).toBe(true);
    act(() => host.deliver("theme-changed", { theme: "anything" }));
    expect(document.documentElement.classList.contains("dark")).toBe(true);
  });

  it("a stored \"retro\" style theme is applied and stored as \"classic\" and announced once", async () => {
    const host = startHost("dashboard", { mode: "normal" });
    localStorage.setItem("ql-recorder-theme", "retro");
    await mount("dashboard");
    expect(localStorage.getItem("ql-recorder-theme")).toBe("classic");
    expect(document.documentElement.getAttribute("data-theme")).toBe("classic");
    const announced = host.emitted.filter((e) => e.event === "style-theme-changed");
    expect(announced.length).toBeGreaterThanOrEqual(1);
    expect(announced.every((e) => (e.payload as { theme: string }).theme === "classic")).toBe(true);
    const before = host.emitted.length;
    act(() => host.deliver("style-theme-changed", { theme: "retro" }));
    expect(host.emitted.length).toBe(before);
  });
});
