import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { flush, memoryHost } from "../../test/host";
import { DashboardUpdates, PACKAGE_MANAGED_UPDATES, useUpdateChecker } from "./update-checker";

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("update checker", () => {
  it("checks after 2 s and every 30 minutes; shows a version once until 24 h have passed", async () => {
    vi.useFakeTimers({ now: Date.UTC(2026, 0, 5, 10) - 2000 });
    const host = memoryHost("main");
    host.handle("get_offline_mode", () => false);
    host.handlePartial("check_for_update", () => ({ available: true, version: "v1.3.0" }));
    host.handlePartial("get_update_install_location_status", () => ({ canUpdate: true, shouldWarn: false }));
    host.handle("open_dashboard_window", () => null);
    renderHook(() => useUpdateChecker());
    const reminders = () => host.emitted.filter((e) => e.event === "show-update-available").length;
    await act(() => vi.advanceTimersByTimeAsync(1999));
    expect(host.calls.filter((c) => c.cmd === "check_for_update")).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(reminders()).toBe(1);
    expect(host.emitted).toContainEqual({ event: "update-available", payload: { version: "1.3.0" } });
    // The dashboard marks it shown.
    localStorage.setItem("update_last_prompted_version", "1.3.0");
    localStorage.setItem("update_last_prompted_at", String(Date.now()));
    localStorage.removeItem("update_prompt_pending_version");
    await act(() => vi.advanceTimersByTimeAsync(30 * 60_000));
    await act(() => vi.advanceTimersByTimeAsync(22 * 3_600_000));
    expect(reminders()).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(2 * 3_600_000));
    expect(reminders()).toBe(2);
  });

  it("the package manager's answer is noted, not logged as a failure; a real failure still is", async () => {
    vi.useFakeTimers();
    const host = memoryHost("main");
    let answer = PACKAGE_MANAGED_UPDATES;
    host.handle("get_offline_mode", () => false);
    host.handle("check_for_update", () => {
      throw new Error(answer);
    });
    host.handlePartial("get_update_install_location_status", () => ({ canUpdate: false, shouldWarn: false }));
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const infos = vi.spyOn(console, "info").mockImplementation(() => {});
    renderHook(() => useUpdateChecker());
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(errors.mock.calls.filter((c) => String(c[0]).includes("[Updater]"))).toHaveLength(0);
    expect(infos).toHaveBeenCalledWith("[Updater]", PACKAGE_MANAGED_UPDATES);
    answer = "the update host could not be reached";
    await act(() => vi.advanceTimersByTimeAsync(30 * 60_000));
    expect(errors.mock.calls.some((c) => c[0] === "[Updater] Failed to check for updates:")).toBe(true);
    errors.mockRestore();
    infos.mockRestore();
  });
});

describe("update checker in offline mode", () => {
  it("makes no check of its own while offline mode is on, and checks at the next round once it is off", async () => {
    vi.useFakeTimers();
    const host = memoryHost("main");
    let offline: unknown = true;
    host.handle("get_offline_mode", () => offline as never); // past the type on purpose: a malformed answer counts as on
    host.handlePartial("check_for_update", () => ({ available: false }));
    host.handlePartial("get_update_install_location_status", () => ({ canUpdate: true, shouldWarn: false }));
    const infos = vi.spyOn(console, "info").mockImplementation(() => {});
    renderHook(() => useUpdateChecker());
    const checks = () => host.calls.filter((c) => c.cmd === "check_for_update").length;
    await act(() => vi.advanceTimersByTimeAsync(2000 + 30 * 60_000));
    expect(checks()).toBe(0);
    expect(infos).toHaveBeenCalledWith("[Updater] Offline mode is on; no automatic update check");
    // An answer that is not a yes or no counts as on.
    offline = null;
    await act(() => vi.advanceTimersByTimeAsync(30 * 60_000));
    expect(checks()).toBe(0);
    offline = false;
    await act(() => vi.advanceTimersByTimeAsync(30 * 60_000));
    expect(checks()).toBe(1);
    infos.mockRestore();
  });
});

function dashboardHost() {
  const host = memoryHost("dashboard");
  host.handlePartial("get_update_install_location_status", () => ({ canUpdate: true, shouldWarn: false }));
  host.handle("get_version_notes", () => "- notes");
  return host;
}

describe("dashboard updates", () => {
  it("keeps offering Restart while the old version still runs, and clears it once the new one does", async () => {
    dashboardHost();
    localStorage.setItem("update_pending_restart", "true");
    localStorage.setItem("update_pending_version", "2.0.0");
    const view = render(<DashboardUpdates />);
    await act(flush);
    expect(screen.getByRole("button", { name: "Restart to update" }).textContent).toBe("Restart");
    view.unmount();
    localStorage.setItem("update_pending_version", "1.2.3");
    render(<DashboardUpdates />);
    await act(flush);
    expect(screen.queryByRole("button", { name: "Restart to update" })).toBeNull();
    expect(localStorage.getItem("update_pending_restart")).toBeNull();
  });

  it("a pending reminder opens the dialog, and a failed install alerts the classified text", async () => {
    const host = dashboardHost();
    const alert = vi.fn();
    vi.stubGlobal("alert", alert);
    localStorage.setItem("update_prompt_pending_version", "2.0.0");
    host.handle("download_and_install_update", () => {
      throw new Error("Permission denied writing /opt/app");
    });
    render(<DashboardUpdates />);
    await act(flush);
    expect(screen.getByText("You're currently on v1.2.3")).toBeTruthy();
    expect(localStorage.getItem("update_last_prompted_version")).toBe("2.0.0");
    fireEvent.click(screen.getByRole("button", { name: "Update Now" }));
    await act(flush);
    expect(alert).toHaveBeenCalledWith(expect.stringMatching(/^Failed to install update: Permission denied writing \/opt\/app\n\nMake sure /));
    expect(localStorage.getItem("update_pending_restart")).toBeNull();
  });
});
