import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { mountDashboard } from "../test/dashboard-page";
import { flush, memoryHost } from "../test/host";
import type { SettingsNavigation } from "../shell/hand-built-replies";
import { storedSidebarWidth } from "./dashboard-state";

afterEach(() => vi.useRealTimers());

interface Core {
  current: string | null;
  rows: Record<string, Record<string, unknown>>;
}

function dashboard(core: Core = { current: null, rows: {} }, label = "dashboard") {
  const host = memoryHost(label);
  host.handle("get_current_recording_id", () => core.current);
  host.handlePartial("get_recording", (args) => core.rows[String(args.id)] ?? null);
  host.handle("take_pending_dashboard_navigation", () => null);
  host.handle("take_pending_settings_navigation", () => null);
  host.handle("pending_failure_toasts", () => []);
  host.handlePartial("list_recordings_by_date_range", () => Object.values(core.rows));
  host.handle("list_cloud_recording_links", () => []);
  return host;
}

const mount = mountDashboard;

/** A mounted dashboard on a fake clock, with the core now making the recording "live". */
async function dashboardWithLiveRecording() {
  const core: Core = { current: null, rows: { live: { id: "live", title: "Standup", created_at: "2026-03-04T10:00:00Z" } } };
  const host = dashboard(core);
  await mount();
  vi.useFakeTimers();
  core.current = "live";
  return { core, host };
}

/** Moves the fake clock by each step in turn, letting promises settle after each. */
async function stepTimers(steps: readonly number[]) {
  for (const step of steps) {
    await act(async () => vi.advanceTimersByTime(step));
    await act(async () => {
      await Promise.resolve();
    });
  }
}

const root = () => document.querySelector('[data-view="Dashboard"]') as HTMLElement;
const page = () => screen.queryByTestId("recording-page");

describe("dashboard root", () => {
  it("\"navigate-dashboard\" with tab \"workspace\" shows home, and \"recordings\" the local list", async () => {
    const host = dashboard();
    await mount();
    await act(async () => host.deliver("navigate-dashboard", { tab: "recordings" }));
    expect(root().dataset.section).toBe("recordings");
    await act(async () => host.deliver("navigate-dashboard", { tab: "workspace" }));
    expect(root().dataset.section).toBe("home");
    // The core's kept navigation is cleared after each request.
    expect(host.calls.filter((c) => c.cmd === "take_pending_dashboard_navigation").length).toBe(3);
  });

  it("two requests with one focus request id focus the notes once; a new id focuses again", async () => {
    const host = dashboard({ current: null, rows: { r1: { id: "r1", title: "Sync", created_at: "2026-03-04T10:00:00Z" } } });
    await mount();
    const nav = { tab: "recordings", recordingId: "r1", focusSection: "notes", focusRequestId: "req-1" };
    await act(async () => host.deliver("navigate-dashboard", nav));
    await act(async () => host.deliver("navigate-dashboard", nav));
    await waitFor(() => expect(page()?.dataset.recordingId).toBe("r1"));
    expect(page()?.dataset.notesFocus).toBe("1");
    await act(async () => host.deliver("navigate-dashboard", { ...nav, focusRequestId: "req-2" }));
    await waitFor(() => expect(page()?.dataset.notesFocus).toBe("2"));
  });

  it("three checks after \"recording-started\" open the new recording's page once", async () => {
    const { host } = await dashboardWithLiveRecording();
    await act(async () => host.deliver("recording-started", "live"));
    await stepTimers([100, 500, 1000]);
    vi.useRealTimers();
    await act(flush);
    expect(page()?.dataset.recordingId).toBe("live");
    expect(page()?.dataset.live).toBe("true");
    expect(page()?.dataset.notesFocus).toBe("1");
    const checks = host.calls.filter((c) => c.cmd === "get_recording" && c.args.id === "live").length;
    expect(checks).toBeGreaterThanOrEqual(3);
  });

  it("on a slow core a check still under way when the next one starts does not open the page a second time", async () => {
    // The user may already have moved to another tab of the page the first
    // check opened; a second forced open would take them back to the notes.
    const { core, host } = await dashboardWithLiveRecording();
    host.handle("get_current_recording_id", () => new Promise((resolve) => setTimeout(() => resolve(core.current), 700)));
    await act(async () => host.deliver("recording-started", "live"));
    await act(async () => host.deliver("recording-started", null));
    await stepTimers(Array<number>(60).fill(50));
    vi.useRealTimers();
    await act(flush);
    expect(page()?.dataset.recordingId).toBe("live");
    expect(page()?.dataset.notesFocus).toBe("1");
    expect(host.calls.filter((c) => c.cmd === "get_current_recording_id").length).toBeGreaterThanOrEqual(4);
  });

  it("a snippet being recorded never becomes the active recording: no dock", async () => {
    const core: Core = { current: "snip", rows: { snip: { id: "snip", kind: "snippet", title: "Note", created_at: "2026-03-04T10:00:00Z" } } };
    const host = dashboard(core);
    await mount();
    await act(async () => host.deliver("dashboard-focus-active-recording", null));
    await act(flush);
    expect(screen.queryByTestId("active-recording-dock")).toBeNull();
    expect(page()).toBeNull();
  });

  it("a recording made now shows the dock over another page; the dock opens it live", async () => {
    const core: Core = { current: "live", rows: { live: { id: "live", title: "Standup", created_at: "2026-03-04T10:00:00Z" } } };
    dashboard(core);
    await mount();
    const dock = await screen.findByTestId("active-recording-dock");
    expect(dock.textContent).toContain("Standup");
    fireEvent.click(dock);
    await waitFor(() => expect(page()?.dataset.live).toBe("true"));
    expect(screen.queryByTestId("active-recording-dock")).toBeNull();
  });

  it("a stored recording opened while the live page is on screen opens as stored, with its transcript", async () => {
    const core: Core = {
      current: "live",
      rows: {
        live: { id: "live", title: "Standup", created_at: "2026-03-04T10:00:00Z" },
        r1: { id: "r1", title: "Sync", created_at: "2026-03-03T10:00:00Z", transcript: "[mic] stored words" },
      },
    };
    const host = dashboard(core);
    await mount();
    fireEvent.click(await screen.findByTestId("active-recording-dock"));
    await waitFor(() => expect(page()?.dataset.live).toBe("true"));
    const lives: string[] = [];
    const seen = new MutationObserver(() => {
      const shown = page();
      if (shown?.dataset.recordingId === "r1") lives.push(shown.dataset.live ?? "");
    });
    seen.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-live", "data-recording-id"] });
    // The core answers over a real channel: the page renders between the answers.
    host.handle("get_current_recording_id", () => new Promise((resolve) => setTimeout(() => resolve(core.current), 50)));
    await act(async () => host.deliver("select-recording", { id: "r1" }));
    await waitFor(() => expect(page()?.dataset.recordingId).toBe("r1"));
    await act(() => new Promise((resolve) => setTimeout(resolve, 100)));
    await act(flush);
    seen.disconnect();
    expect(page()?.dataset.live).toBe("false");
    // Never shown live on the way: its page would start a live intake of a
    // recording that is not being made, and skip loading its transcript.
    expect(lives).not.toContain("true");
    fireEvent.click(screen.getByRole("tab", { name: "Transcript" }));
    await waitFor(() => expect(screen.getAllByTestId("transcript-line").map((l) => l.dataset.copy)).toEqual(["Speaker 1: stored words"]));
  });

  it("a list row's \"Ask AI\" opens the recording with its chat", async () => {
    const host = dashboard({ current: null, rows: { r1: { id: "r1", title: "Sync", created_at: new Date().toISOString(), transcript: "[mic] words" } } });
    await mount();
    await act(async () => host.deliver("navigate-dashboard", { tab: "recordings" }));
    fireEvent.click(await screen.findByRole("button", { name: "Ask AI" }));
    await waitFor(() => expect(page()?.dataset.recordingId).toBe("r1"));
    await waitFor(() => expect(screen.getByTestId("chat-dock").dataset.chatOpen).toBe("true"));
    expect(screen.queryByText(/not available in this build/)).toBeNull();
  });

  it("\"recording-deleted\" for the recording on screen returns to the section's list", async () => {
    const host = dashboard({ current: null, rows: { r1: { id: "r1", title: "Sync", created_at: "2026-03-04T10:00:00Z" } } });
    await mount();
    await act(async () => host.deliver("select-recording", { id: "r1", preferredTab: "recordings" }));
    await waitFor(() => expect(page()).not.toBeNull());
    await act(async () => host.deliver("recording-deleted", { id: "other" }));
    expect(page()).not.toBeNull();
    await act(async () => host.deliver("recording-deleted", { id: "r1" }));
    expect(page()).toBeNull();
    expect(root().dataset.section).toBe("recordings");
  });

  it("a recording whose row cannot be read is shown from its placeholder", async () => {
    const host = dashboard();
    host.handle("get_recording", () => {
      throw new Error("database is locked");
    });
    await mount();
    await act(async () => host.deliver("select-recording", { id: "ghost", forceNotLive: true }));
    await waitFor(() => expect(page()?.dataset.recordingId).toBe("ghost"));
    expect(screen.getByText("New Recording")).toBeTruthy();
    expect(page()?.dataset.live).toBe("false");
  });

  it.each([
    ["500", 360],
    ["abc", 230],
    ["0", 230],
    ["199.6", 200],
    [null, 230],
  ])("a stored sidebar width of %j is used as %i", async (stored, width) => {
    expect(storedSidebarWidth(stored)).toBe(width);
  });

  it("renders the stored width and Ctrl+B collapses the sidebar unless typing", async () => {
    dashboard();
    localStorage.setItem("ql_sidebar_width", "500");
    await mount();
    expect(screen.getByTestId("dashboard-sidebar").style.width).toBe("360px");
    fireEvent.keyDown(window, { key: "b", ctrlKey: true });
    expect(screen.queryByTestId("dashboard-sidebar")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Open sidebar" }));
    expect(screen.getByTestId("dashboard-sidebar")).toBeTruthy();
  });

  it("only the \"dashboard\" window takes the core's queued toasts; \"transcript\" leaves them", async () => {
    for (const [label, takes] of [["dashboard", true], ["transcript", false]] as const) {
      const host = dashboard(undefined, label);
      await mount();
      expect(host.calls.some((c) => c.cmd === "pending_failure_toasts")).toBe(takes);
      cleanup();
    }
  });

  it("each settings request opens the settings frame on its tab, the sidebar becomes its navigation, until \"Back to app\"", async () => {
    const cases: [payload: unknown, tab: string][] = [
      [{ tab: "ai" }, "ai"],
      // The tray's request names no tab.
      [null, "general"],
      [{ tab: null, settingId: null }, "general"],
      [{ tab: "no-such-tab" }, "general"],
      [{ tab: "account", settingId: "workspace" }, "account"],
    ];
    const host = dashboard();
    await mount();
    for (const [payload, tab] of cases) {
      await act(async () => host.deliver("open-settings-modal", payload));
      expect(document.querySelector('[data-view="SettingsPage"]')?.getAttribute("data-tab"), JSON.stringify(payload)).toBe(tab);
      expect(screen.getByTestId("settings-navigation")).toBeTruthy();
      fireEvent.click(screen.getByRole("button", { name: "Back to app" }));
      expect(document.querySelector('[data-view="SettingsPage"]')).toBeNull();
    }
  });
});

describe("settings left for a dashboard that was still loading", () => {
  it.each<[pending: SettingsNavigation | null, tab: string | null]>([
    // The tray's request, kept by the core.
    [{ tab: null, settingId: null }, "general"],
    [{ tab: "account", settingId: "workspace" }, "account"],
    [null, null],
  ])("a kept %j opens %s at mount", async (pending, tab) => {
    const host = dashboard();
    let kept = pending;
    host.handle("take_pending_settings_navigation", () => {
      const value = kept;
      kept = null;
      return value;
    });
    await mount();
    expect(document.querySelector('[data-view="SettingsPage"]')?.getAttribute("data-tab") ?? null).toBe(tab);
  });
});

describe("rating after a recording", () => {
  async function endAndLeave(devMode: boolean) {
    const core: Core = { current: "r1", rows: { r1: { id: "r1", title: "Sync", created_at: "2026-03-04T10:00:00Z" } } };
    const host = dashboard(core);
    if (devMode) localStorage.setItem("devMode", "true");
    await mount();
    await act(async () => host.deliver("select-recording", { id: "r1" }));
    await waitFor(() => expect(page()?.dataset.live).toBe("true"));
    core.current = null;
    await act(async () => host.deliver("session-stopped", "r1"));
    await act(flush);
    // Still on the ended recording: nothing asks yet.
    expect(screen.queryByText("How was your recording?")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Back to recordings" }));
    await act(flush);
  }

  it("asks once the user leaves the recording that ended", async () => {
    await endAndLeave(false);
    expect(await screen.findByText("How was your recording?")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Send Feedback" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("a recording that starts while the rating is up is the page shown once the rating goes", async () => {
    const core: Core = {
      current: "r1",
      rows: { r1: { id: "r1", title: "Sync", created_at: "2026-03-04T10:00:00Z" }, r2: { id: "r2", title: "Retro", created_at: "2026-03-04T11:00:00Z" } },
    };
    const host = dashboard(core);
    await mount();
    await act(async () => host.deliver("select-recording", { id: "r1" }));
    await waitFor(() => expect(page()?.dataset.live).toBe("true"));
    core.current = null;
    await act(async () => host.deliver("session-stopped", "r1"));
    await act(async () => host.deliver("recording-stopped", "r1"));
    await act(flush);
    fireEvent.click(screen.getByRole("button", { name: "Back to recordings" }));
    expect(await screen.findByText("How was your recording?")).toBeTruthy();

    vi.useFakeTimers();
    core.current = "r2";
    await act(async () => host.deliver("recording-started", null));
    await stepTimers([100, 500, 1000]);
    vi.useRealTimers();
    await act(flush);
    fireEvent.click(screen.getByRole("button", { name: "Skip" }));
    await waitFor(() => expect(screen.queryByText("How was your recording?")).toBeNull());
    expect(page()?.dataset.recordingId).toBe("r2");
    expect(page()?.dataset.live).toBe("true");
  });

  it.each([
    ["the bar takes the dashboard to the list after the stop", async (host: ReturnType<typeof dashboard>) => host.deliver("navigate-dashboard", { tab: "recordings" })],
    ["the recording is discarded at its stop", async (host: ReturnType<typeof dashboard>) => host.deliver("recording-deleted", { id: "r1" })],
  ])("does not ask when %s", async (_case, after) => {
    const core: Core = { current: "r1", rows: { r1: { id: "r1", title: "Sync", created_at: "2026-03-04T10:00:00Z" } } };
    const host = dashboard(core);
    await mount();
    await act(async () => host.deliver("select-recording", { id: "r1" }));
    await waitFor(() => expect(page()?.dataset.live).toBe("true"));
    core.current = null;
    await act(async () => host.deliver("session-stopped", "r1"));
    await act(async () => after(host));
    await act(flush);
    expect(page()).toBeFalsy();
    expect(screen.queryByText("How was your recording?")).toBeNull();
  });

  it("a dictation snippet's stop does not make the page open then the recording to rate", async () => {
    const core: Core = { current: null, rows: { r1: { id: "r1", title: "Sync", created_at: "2026-03-04T10:00:00Z" } } };
    const host = dashboard(core);
    await mount();
    await act(async () => host.deliver("select-recording", { id: "r1" }));
    await waitFor(() => expect(page()?.dataset.recordingId).toBe("r1"));
    await act(async () => host.deliver("session-stopped", "snippet_42"));
    await act(flush);
    fireEvent.click(screen.getByRole("button", { name: "Back to recordings" }));
    await act(flush);
    expect(screen.queryByText("How was your recording?")).toBeNull();
  });

  it("never asks with \"devMode\" on", async () => {
    await endAndLeave(true);
    expect(screen.queryByText("How was your recording?")).toBeNull();
  });
});

describe("a dashboard opened for a view", () => {
  /** Every section and page the root has drawn, in order, and what was drawn when the page asked for its window. */
  function watchDrawn(host: ReturnType<typeof dashboard>) {
    const drawn: string[] = [];
    const note = () => {
      const r = root();
      if (!r) return;
      // A recording's page shows its skeleton until its own answers are in.
      const recording = document.querySelector('[data-testid="recording-page"], [data-testid="recording-skeleton"], [data-testid="recording-loading"]');
      const view = document.querySelector('[data-view="SettingsPage"]')?.getAttribute("data-tab") ?? (recording ? "recording" : r.dataset.section);
      if (view && drawn[drawn.length - 1] !== view) drawn.push(view);
    };
    const observer = new MutationObserver(note);
    observer.observe(document.body, { subtree: true, childList: true, attributes: true });
    const atShow: string[] = [];
    host.handleWindow("show", () => {
      note();
      atShow.push(drawn[drawn.length - 1] ?? "nothing");
    });
    return { drawn, atShow, stop: () => observer.disconnect() };
  }

  it.each<[what: string, settings: SettingsNavigation | null, navigation: unknown, first: string]>([
    ["the tray's Settings", { tab: null, settingId: null }, null, "general"],
    ["a settings tab", { tab: "account", settingId: "workspace" }, null, "account"],
    ["a recording's page", null, { tab: "recordings", recordingId: "r1" }, "recording"],
    ["nothing in particular", null, null, "home"],
  ])("%s is the first view drawn, and the window is asked for once it is", async (_what, settings, navigation, first) => {
    const host = dashboard({ current: null, rows: { r1: { id: "r1", title: "Sync", created_at: "2026-03-04T10:00:00Z" } } });
    // The core answers late, as on a busy machine.
    let answer = () => {};
    const answered = new Promise<void>((resolve) => (answer = resolve));
    host.handle("take_pending_settings_navigation", async () => (await answered, settings));
    host.handle("take_pending_dashboard_navigation", async () => (await answered, navigation));
    const seen = watchDrawn(host);
    await mount();
    expect(seen.drawn).toEqual([]);
    expect(host.windowOperations).toEqual([]);
    await act(async () => answer());
    await act(flush);
    await waitFor(() => expect(seen.atShow).toEqual([first]));
    seen.stop();
    expect(seen.drawn[0]).toBe(first);
  });

  it("the transcript window, which the core shows itself, never asks", async () => {
    const host = dashboard(undefined, "transcript");
    await mount();
    await act(flush);
    expect(root().dataset.section).toBe("home");
    expect(host.windowOperations.filter((o) => o.op === "show")).toEqual([]);
  });
});
