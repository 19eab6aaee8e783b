import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AppProvider } from "../../shell/app-provider";
import type { MemoryTransport } from "../../shell/bridge";
import { flush, handlePartialValues, memoryHost, type PartialValues } from "../../test/host";
import type { CalendarInfo } from "../../shell/hand-built-replies";
import { SIGNED_IN } from "../../test/replies";
import { CalendarSettings, readCalendars, readPermission, reconcileSelection } from "./calendar-settings";

const calendar = (id: string, title: string, color: number[]): CalendarInfo => ({ id, title, color, isSubscribed: false, allowsModifications: true });

const CALENDARS = [calendar("work", "Work", [10, 120, 200]), calendar("home", "Home", [200, 50, 50]), calendar("team", "Team", [50, 160, 60])];

function core(over: PartialValues = {}): MemoryTransport {
  const host = memoryHost("dashboard");
  const values: PartialValues = { get_auth_status: { authenticated: false, environment: null }, get_meeting_note_prompt_enabled: false, check_calendar_permission: "granted", get_calendars: CALENDARS, ...over };
  handlePartialValues(host, values);
  host.handle("set_calendar_disconnected", () => null);
  host.handle("open_url", () => null);
  return host;
}

async function mount() {
  render(
    <AppProvider>
      <CalendarSettings />
    </AppProvider>,
  );
  for (let i = 0; i < 6; i++) await act(flush);
}

/** The page as the macOS web view reports itself. */
function onMac() {
  vi.spyOn(navigator, "platform", "get").mockReturnValue("MacIntel");
}

afterEach(() => vi.restoreAllMocks());

const selectionEvents = (host: MemoryTransport) => host.emitted.filter((e) => e.event === "calendar-selection-changed").map((e) => e.payload);

describe("the calendar selection", () => {
  it("a first load with three calendars and nothing stored selects and stores all three", async () => {
    onMac();
    const host = core();
    await mount();
    expect(JSON.parse(localStorage.getItem("ql-selected-calendars")!)).toEqual(["work", "home", "team"]);
    expect(selectionEvents(host)).toEqual([{ calendarIds: ["work", "home", "team"] }]);
    expect(screen.getByText("3 of 3 selected")).toBeTruthy();
    // A row click toggles its calendar, stored and announced at once.
    fireEvent.click(screen.getByText("Home"));
    await act(flush);
    expect(JSON.parse(localStorage.getItem("ql-selected-calendars")!)).toEqual(["work", "team"]);
    expect(selectionEvents(host).at(-1)).toEqual({ calendarIds: ["work", "team"] });
  });

  it("a stored calendar that is gone is pruned and announced once; nothing changed sends nothing", () => {
    expect(reconcileSelection(["work", "gone"], CALENDARS)).toEqual({ ids: ["work"], changed: true });
    expect(reconcileSelection(["work"], CALENDARS)).toEqual({ ids: ["work"], changed: false });
    expect(reconcileSelection(null, [])).toEqual({ ids: [], changed: false });
  });

  it("the core's list is read by id: a calendar without one is left out, a title falls back to the id, a colour not of three channels is grey", () => {
    expect(readCalendars([calendar("", "No id", [1, 2, 3]), calendar("work", "", [1, 2, 3]), calendar("home", "Home", [1, 2]), calendar("team", "Team", [4, 5, 6, 7])])).toEqual([
      { id: "work", title: "work", color: [1, 2, 3] },
      { id: "home", title: "Home", color: [128, 128, 128] },
      { id: "team", title: "Team", color: [128, 128, 128] },
    ]);
    expect([readPermission("granted"), readPermission("restricted"), readPermission("later"), readPermission(null)]).toEqual(["granted", "restricted", "notDetermined", "notDetermined"]);
  });

  it("disconnecting turns calendar detection off, empties the selection and tells the core", async () => {
    onMac();
    const host = core();
    localStorage.setItem("use_calendar_detection", "true");
    await mount();
    fireEvent.click(screen.getByRole("button", { name: "Disconnect" }));
    for (let i = 0; i < 4; i++) await act(flush);
    expect(localStorage.getItem("use_calendar_detection")).toBe("false");
    expect(localStorage.getItem("ql-calendar-disconnected")).toBe("true");
    expect(localStorage.getItem("ql-selected-calendars")).toBeNull();
    expect(selectionEvents(host).at(-1)).toEqual({ calendarIds: [] });
    expect(host.emitted.filter((e) => e.event === "calendar-connection-changed").map((e) => e.payload)).toEqual([{ disconnected: true }]);
    expect(host.calls.filter((c) => c.cmd === "set_calendar_disconnected").map((c) => c.args)).toEqual([{ disconnected: true }]);
    expect(screen.getByRole("button", { name: "Connect" })).toBeTruthy();
    expect(screen.queryByText("Your calendars")).toBeNull();
  });
});

describe("the Calendar tab off macOS", () => {
  it("signed out: no macOS-only row, the platform's text with Manage in Quillory, and no calendar read", async () => {
    const host = core();
    await mount();
    expect(screen.queryByText("App-based detection")).toBeNull();
    expect(screen.queryByText("macOS only")).toBeNull();
    expect(screen.getByText("Local calendar sync is not available on this platform yet.")).toBeTruthy();
    // Linux detects meetings from apps, windows and network; only the calendar is missing.
    expect(screen.queryByText(/Automatic local meeting detection is not available/)).toBeNull();
    expect(
      screen.getByText("Calendar-based detection is not available on this platform yet. Meetings are detected from running meeting apps, visible meeting windows, and network activity: see Meeting detection in General settings."),
    ).toBeTruthy();
    expect(host.calls.some((c) => c.cmd === "check_calendar_permission" || c.cmd === "get_calendars")).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Manage in Quillory" }));
    for (let i = 0; i < 3; i++) await act(flush);
    expect(host.calls.filter((c) => c.cmd === "open_url").map((c) => c.args)).toEqual([{ url: "https://app.quillory.com/settings/account/integrations" }]);
  });

  it("signed in with a workspace the calendars are managed by Quillory; a failed pop-up save reverts", async () => {
    const host = core({ get_auth_status: SIGNED_IN });
    host.handle("set_meeting_note_prompt_enabled", () => {
      throw new Error("settings store is locked");
    });
    localStorage.setItem("selected_workspace", "ws-1");
    await mount();
    expect(screen.getByText("Calendar-based detection")).toBeTruthy();
    expect(screen.getAllByText("Managed by Quillory")).toHaveLength(2);
    const popup = screen.getByRole("switch", { name: "Show take-notes pop-up" });
    expect(popup.getAttribute("aria-checked")).toBe("false");
    fireEvent.click(popup);
    for (let i = 0; i < 3; i++) await act(flush);
    expect(popup.getAttribute("aria-checked")).toBe("false");
  });
});
