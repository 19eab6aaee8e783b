import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PartialReply } from "../shell/bridge";
import type { RecordingRow } from "../shell/hand-built-replies";
import { signedInWorkspaceHost } from "../test/host";
import { QuilloryWorkspace } from "./quillory-workspace";

afterEach(cleanup);

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn(), loading: vi.fn() }));
vi.mock("sonner", async (original) => ({ ...(await original<typeof import("sonner")>()), toast: Object.assign(vi.fn(), toasts) }));

const in30 = new Date(Date.now() + 30 * 60_000);
const iso = (d: Date, minutes = 0) => new Date(d.getTime() + minutes * 60_000).toISOString();

function signedInHost() {
  const host = signedInWorkspaceHost();
  // Two recordings of the meeting's minute with its title: which one it is cannot be told.
  const twins = [0, 1].map((i) => ({ id: `30${i}`, publicId: `p30${i}`, title: "Launch review", displayTs: iso(in30, 0) }));
  host.handlePartial("list_quillory_recordings", () => ({ authenticated: true, recordings: twins, hasMore: false }));
  host.handlePartial("list_quillory_upcoming_events", () => ({
    authenticated: true,
    hasMore: false,
    events: [
      { id: "4201", title: "Launch review", startTime: iso(in30), endTime: iso(in30, 30), meetingUrl: "https://meet.example/launch", recordingEnabled: false, attendees: [{ name: "Ada" }] },
      { id: "4202", title: "Later", startTime: iso(in30, 60), endTime: iso(in30, 90), recordingEnabled: true },
    ],
  }));
  host.handle("get_recording_by_event", () => null);
  host.handlePartial("send_quillory_bot", () => ({ authenticated: true, success: true, recordingId: "900", recordingPublicId: "p900" }));
  return host;
}

describe("the home page", () => {
  it("badges an event starting in 30 minutes but not one in 90, and offers Record when two recordings could be the meeting", async () => {
    signedInHost();
    render(<QuilloryWorkspace variant="home" onStartRecording={() => {}} />);
    const row = await waitFor(() => {
      const found = document.querySelector<HTMLElement>('[data-event="4201"]');
      if (!found) throw new Error("the event is not shown yet");
      return found;
    });
    expect(within(row).getByText("In 30 min")).toBeTruthy();
    expect(within(row).getByRole("button", { name: "Record Launch review" })).toBeTruthy();
    expect(within(row).queryByRole("button", { name: "Open recording for Launch review" })).toBeNull();
    const later = document.querySelector<HTMLElement>('[data-event="4202"]')!;
    expect(later.textContent).not.toMatch(/In \d+ min|Live now/);
  });

  it("sends a bot for a link once; the same link again only says the bot is already joining", async () => {
    const host = signedInHost();
    render(<QuilloryWorkspace variant="home" />);
    for (const link of ["https://meet.example/launch", "https://MEET.example/launch#again"]) {
      fireEvent.pointerDown(await screen.findByRole("button", { name: "Record" }), { button: 0, pointerType: "mouse" });
      fireEvent.click(await screen.findByRole("menuitem", { name: /^Send a bot/ }));
      fireEvent.change(await screen.findByLabelText("Meeting link"), { target: { value: link } });
      fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Send bot" }));
      await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    }
    expect(host.calls.filter((c) => c.cmd === "send_quillory_bot")).toHaveLength(1);
    expect(toasts.success).toHaveBeenCalledWith("Quillory bot is joining the meeting");
    expect(toasts.info).toHaveBeenCalledWith("Quillory bot is already joining this meeting");
  });
});

describe("Home's recent recordings", () => {
  const day = (offset: number, hour: number) => {
    const d = new Date();
    d.setDate(d.getDate() - offset);
    d.setHours(hour, 0, 0, 0);
    return d.toISOString();
  };
  const local = (id: string, title: string, created: string, extra: Record<string, unknown> = {}) => ({ id, title, created_at: created, visited_at: created, duration: 125, ...extra });

  it("lists the 18 newest ready ones by day, the one being made first, each row with its star, selection and Ask", async () => {
    const host = signedInWorkspaceHost();
    const clouds = Array.from({ length: 20 }, (_, i) => ({ id: String(500 + i), publicId: `p${500 + i}`, title: `Call ${i}`, durationSeconds: 600, displayTs: day(2, 8 + (i % 10)) }));
    host.handlePartial("list_quillory_recordings", () => ({ authenticated: true, recordings: clouds, hasMore: false }));
    host.handlePartial("list_recordings", () => [
      local("l-today", "Kickoff notes", day(0, 9)),
      // Nothing in it yet: not ready, so not shown.
      local("l-empty", "Empty draft", day(0, 10), { duration: 0 }),
      // Older than every call, but it is being recorded now.
      local("l-live", "Standup", day(5, 9), { duration: 0 }),
    ]);
    host.handle("toggle_favorite", () => null);
    render(<QuilloryWorkspace variant="home" activeLocalRecordingId="l-live" />);
    const section = await screen.findByRole("region", { name: "Recent recordings" });
    await waitFor(() => expect(within(section).getAllByRole("listitem")).toHaveLength(18));
    const rows = within(section).getAllByRole("listitem");
    expect(rows[0]!.textContent).toContain("Standup");
    expect(rows[0]!.textContent).toContain("Recording now");
    expect(rows[1]!.textContent).toContain("Kickoff notes");
    expect(section.textContent).not.toContain("Empty draft");
    // Grouped by day, newest day first, the active one counting as today.
    expect(within(section).getAllByRole("heading").map((h) => h.textContent)).toEqual(["Today", expect.any(String)]);

    const kickoff = rows[1]!;
    fireEvent.click(within(kickoff).getByRole("button", { name: "Add to favorites" }));
    await waitFor(() => expect(host.calls).toContainEqual({ cmd: "toggle_favorite", args: { id: "l-today" } }));
    expect(within(kickoff).getByRole("button", { name: "Ask" })).toBeTruthy();
    fireEvent.click(within(kickoff).getByRole("button", { name: "Select" }));
    expect(within(screen.getByTestId("bulk-bar")).getByRole("button", { name: "1 selected" })).toBeTruthy();
  });

  it("shows placeholders until the local list answers, then its rows", async () => {
    const host = signedInWorkspaceHost();
    let answer!: (rows: PartialReply<RecordingRow>[]) => void;
    host.handlePartial("list_recordings", () => new Promise((resolve) => (answer = resolve)));
    render(<QuilloryWorkspace variant="home" />);
    expect(await screen.findByRole("list", { name: "Loading recent recordings" })).toBeTruthy();
    answer([local("l1", "Kickoff notes", day(0, 9))]);
    expect(await screen.findByText("Kickoff notes")).toBeTruthy();
    expect(screen.queryByRole("list", { name: "Loading recent recordings" })).toBeNull();
  });

  it("a library that cannot be listed says why once, and is not shown as empty", async () => {
    const host = signedInWorkspaceHost();
    const unopened = "Your library could not be opened: its file is damaged, is not a library file, or cannot be read.";
    host.handlePartial("list_recordings", () => {
      throw new Error(unopened);
    });
    render(<QuilloryWorkspace variant="home" />);
    expect(await screen.findByText("Unable to load recordings")).toBeTruthy();
    expect(screen.getAllByText(unopened)).toHaveLength(1);
    expect(screen.queryByText("No recordings yet")).toBeNull();
    expect(toasts.error).not.toHaveBeenCalled();
  });

  it("when there are none, offers to start a recording, not while one runs", async () => {
    signedInWorkspaceHost();
    const meeting = vi.fn();
    const { rerender } = render(<QuilloryWorkspace variant="home" recordHandlers={{ meeting }} />);
    const start = await screen.findByRole("button", { name: "Start recording" });
    expect(screen.getByText("Start a local recording or sign in to pull in your Quillory history.")).toBeTruthy();
    fireEvent.click(start);
    expect(meeting).toHaveBeenCalledTimes(1);
    rerender(<QuilloryWorkspace variant="home" recordHandlers={{ meeting }} recordingActive />);
    expect((screen.getByRole("button", { name: "Start recording" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("Home's empty calendar", () => {
  it.each([
    [700, true],
    [639, false],
  ])("at a column %i pixels wide shows the muted sample day: %s", async (width, shown) => {
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(width);
    signedInWorkspaceHost();
    render(<QuilloryWorkspace variant="home" />);
    expect(await screen.findByText("Your calendar is clear")).toBeTruthy();
    const sample = screen.queryByTestId("calendar-sample");
    expect(sample !== null).toBe(shown);
    if (sample) {
      expect(sample.getAttribute("aria-hidden")).toBe("true");
      expect([...sample.querySelectorAll("li")].map((li) => li.textContent)).toEqual(["Teamwide morning alignment9:00 AM → 10:00 AM", "RecurringProject progress preview10:00 AM → 11:00 AM", "Quarterly strategy update2:30 PM → 3:30 PM"]);
    }
  });
});
