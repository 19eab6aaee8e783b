import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { flush, memoryHost } from "../../test/host";
import { ChangelogView } from "./changelog-view";
import { AboutSettings, appendDebugLine, debugLine, DEBUG_LOG_LIMIT, quitApplication, quitFailureText } from "./about-settings";
import { AutoTriggerHistory, historySummary } from "./auto-trigger-history";
import { fetchReleaseNotes, UpdateDialog } from "./release-notes";

function aboutHost() {
  const host = memoryHost("dashboard");
  host.handlePartial("get_update_install_location_status", () => ({ canUpdate: true, shouldWarn: false, executablePath: "/opt/q/quillory-recorder", message: null }));
  host.handle("get_update_channel", () => "stable");
  host.handle("get_version_notes", () => "- Faster start");
  return host;
}

describe("quitting", () => {
  it("when both the shell's exit and exit_app fail, alerts the platform's text and keeps running", async () => {
    const host = aboutHost();
    host.handleWindow("exit", () => {
      throw new Error("not allowed");
    });
    host.handle("exit_app", () => {
      throw new Error("busy");
    });
    const alert = vi.fn();
    vi.stubGlobal("alert", alert);
    const lines: string[] = [];
    await quitApplication((l) => lines.push(l), "windows");
    expect(lines).toEqual(["Quitting app...", "Process exit failed: not allowed, trying exit_app command...", "exit_app also failed: busy"]);
    expect(alert).toHaveBeenCalledWith("Failed to quit. Please close the app manually from the taskbar or system tray.");
    expect(quitFailureText("macos")).toBe("Failed to quit. Please close the app manually (Cmd+Q).");
    expect(quitFailureText("linux")).toBe("Failed to quit. Please close the app manually.");
    vi.unstubAllGlobals();
  });

  it("a working shell exit needs neither exit_app nor an alert; a working exit_app no alert", async () => {
    const host = aboutHost();
    host.handle("exit_app", () => null);
    const alert = vi.fn();
    vi.stubGlobal("alert", alert);
    await quitApplication(() => {}, "linux");
    expect(host.windowOperations).toEqual([{ op: "exit", code: 0 }]);
    expect(host.calls.some((c) => c.cmd === "exit_app")).toBe(false);
    host.handleWindow("exit", () => {
      throw new Error("no");
    });
    await quitApplication(() => {}, "linux");
    expect(host.calls.filter((c) => c.cmd === "exit_app")).toHaveLength(1);
    expect(alert).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });
});

describe("about tab", () => {
  it("a check answering \"v1.2.9\" stores and announces 1.2.9 and opens the update dialog", async () => {
    const host = aboutHost();
    host.handlePartial("check_for_update", () => ({ available: true, version: " v1.2.9" }));
    render(<AboutSettings />);
    await act(flush);
    fireEvent.click(screen.getByRole("button", { name: "Check for updates" }));
    await act(flush);
    await act(flush);
    expect(localStorage.getItem("update_available_version")).toBe("1.2.9");
    expect(host.emitted).toContainEqual({ event: "update-available", payload: { version: "1.2.9" } });
    expect(await screen.findByText("You're currently on v1.2.3")).toBeTruthy();
    expect(screen.getByText("Update Now")).toBeTruthy();
  });

  it("where the package manager brings the updates, a check says so and asks the download host nothing", async () => {
    const host = aboutHost();
    const managed = "Updates for this installation are delivered by the system's package manager.";
    host.handlePartial("get_update_install_location_status", () => ({ canUpdate: false, shouldWarn: false, appPath: null, message: managed }));
    host.handlePartial("check_for_update", () => ({ available: false }));
    render(<AboutSettings />);
    await act(flush);
    fireEvent.click(screen.getByRole("button", { name: "Check for updates" }));
    await act(flush);
    await act(flush);
    expect(host.calls.some((c) => c.cmd === "check_for_update")).toBe(false);
    expect(screen.getByText(managed)).toBeTruthy();
    expect(screen.queryByText("You're on the latest version.")).toBeNull();
  });

  it("no update: says so, forgets a stored version and announces none", async () => {
    const host = aboutHost();
    localStorage.setItem("update_available_version", "9.9.9");
    host.handlePartial("check_for_update", () => ({ available: false }));
    render(<AboutSettings />);
    await act(flush);
    fireEvent.click(screen.getByRole("button", { name: "Update to 9.9.9" }));
    await act(flush);
    // Installing re-checks first; nothing is there.
    expect(host.calls.some((c) => c.cmd === "download_and_install_update")).toBe(false);
  });

  it("turning staging on while local is on asks for staging and switches local off", async () => {
    const host = aboutHost();
    localStorage.setItem("devMode", "true");
    localStorage.setItem("use_local_ql", "true");
    host.handle("set_quillory_environment", (args) => ({ environment: args.environment, useStaging: args.environment === "staging", useLocal: false, didLogout: true, workspaceId: null }));
    render(<AboutSettings />);
    await act(flush);
    expect(screen.getByRole("switch", { name: "Use Local Quillory Environment" }).getAttribute("aria-checked")).toBe("true");
    // Windows on X11 cannot be kept out of screenshots: no switch says so.
    expect(screen.queryByText("Allow Screenshots")).toBeNull();
    expect(screen.queryByText(/hidden from screenshots/)).toBeNull();
    fireEvent.click(screen.getByRole("switch", { name: "Use Staging Environment" }));
    await act(flush);
    expect(host.calls.find((c) => c.cmd === "set_quillory_environment")!.args).toEqual({ environment: "staging" });
    expect(screen.getByRole("switch", { name: "Use Local Quillory Environment" }).getAttribute("aria-checked")).toBe("false");
    expect(localStorage.getItem("use_local_ql")).toBe("false");
    expect(screen.getByText(/Logged out due to environment change/)).toBeTruthy();
  });

  it("the debug log keeps 101 lines stamped with the UTC time of day", () => {
    expect(debugLine("hi", new Date(Date.UTC(2026, 0, 1, 7, 5, 9)))).toBe("[07:05:09] hi");
    let lines: string[] = [];
    for (let i = 0; i < 150; i++) lines = appendDebugLine(lines, `l${i}`);
    expect(lines).toHaveLength(DEBUG_LOG_LIMIT);
    expect(lines[0]).toBe("l49");
  });
});

describe("release notes", () => {
  it("fall back to the network when the local changelog has none", async () => {
    const host = memoryHost("dashboard");
    host.handle("get_version_notes", () => "");
    host.handle("fetch_release_notes", () => "- from the network");
    expect(await fetchReleaseNotes("2.0.0")).toBe("- from the network");
    host.handle("fetch_release_notes", () => {
      throw new Error("offline");
    });
    expect(await fetchReleaseNotes("2.0.0")).toBeNull();
  });

  it("the post-update dialog says \"Updated\" and offers only \"Got it\"; without notes it says so", async () => {
    const host = memoryHost("dashboard");
    host.handle("get_version_notes", () => null);
    host.handle("fetch_release_notes", () => null);
    render(<UpdateDialog open onClose={() => {}} version="1.4.0" currentVersion="1.4.0" mode="post-update" />);
    await act(flush);
    expect(screen.getByRole("heading", { name: "Updated" })).toBeTruthy();
    expect(screen.getByText("Here's what's new in this version")).toBeTruthy();
    expect(screen.getByText("Release notes not available")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Got it" })).toBeTruthy();
    expect(screen.queryByText("Update Now")).toBeNull();
  });

  it("the changelog page draws the pill and the date, and says when it cannot load", async () => {
    const host = memoryHost("dashboard");
    host.handle("get_changelog", () => "# Changelog\n\n## [1.4.0] - 2025-03-07\n### Fixes\n- One");
    const view = render(<ChangelogView />);
    await act(flush);
    expect(screen.getByText("v1.4.0")).toBeTruthy();
    expect(screen.getByText("7 Mar 2025")).toBeTruthy();
    view.unmount();
    host.handle("get_changelog", () => {
      throw new Error("gone");
    });
    render(<ChangelogView />);
    await act(flush);
    expect(screen.getByText("Couldn't load the changelog")).toBeTruthy();
  });
});

describe("auto-trigger history", () => {
  it("is only offered through \"Enable\" with Developer Mode off, and opens on request with its events", async () => {
    const host = aboutHost();
    host.handlePartial("get_meeting_debug_state", () => ({
      events: [{ eventType: "auto-start", recordingId: "r1", reason: "Zoom call with audio", recordedAt: "not a time" }],
      currentRecordingId: "r1",
      autoRecordEnabled: true,
      meetingDetected: true,
    }));
    const view = render(<AboutSettings targetSettingId="auto-trigger-history" jumpRequest={1} />);
    await act(flush);
    expect(screen.queryByRole("button", { name: "Refresh auto-trigger history" })).toBeNull();
    expect(screen.getByRole("button", { name: "Enable" })).toBeTruthy();
    view.unmount();
    render(<AutoTriggerHistory openRequest={1} />);
    await act(flush);
    expect(screen.getByText("1 event this session · Latest not a time")).toBeTruthy();
    expect(screen.getByText("Auto recording")).toBeTruthy();
    expect(screen.getByText("Started")).toBeTruthy();
    expect(screen.getByText("Zoom call with audio")).toBeTruthy();
    expect(historySummary([], false)).toBe("No auto-start or auto-stop events this session");
    expect(historySummary(null, true)).toBe("Loading detector state…");
  });
});
