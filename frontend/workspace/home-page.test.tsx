import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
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
